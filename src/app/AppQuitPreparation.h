#pragma once

#include "AppQuestionSequence.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QList>
#include <QStringList>
#include <QUuid>
#include <chrono>
#include <functional>

// Work that must end before the application quits, such as finishing a running live on the
// service. Quitting waits for it, up to a limit, so a slow network cannot keep the app open.
// UI thread only.
class AppQuitPreparation {
public:
    using Handler = std::function<QCoro::Task<void>()>;
    static constexpr std::chrono::milliseconds defaultLimit{10'000};

    static AppQuitPreparation &shared();

    // The question naming the pages' unsaved work (`UnsavedWork`), asked before any other.
    static const QString unsavedTitle;
    static const QString unsavedConfirm;

    static constexpr std::chrono::milliseconds defaultFinalLimit{5'000};

    // Registering again under the same id replaces the earlier handler.
    void add(const QUuid &id, Handler handler) { m_handlers.insert(id, std::move(handler)); }
    // A handler that runs once every other one has ended (or was given up), such as writing the
    // records the others may still have made; `givenUp` runs when quitting stops waiting for it.
    void addFinal(const QUuid &id, Handler handler, std::function<void()> givenUp = {})
    {
        m_finalHandlers.insert(id, {std::move(handler), std::move(givenUp)});
    }
    // While quitting waits longer than `progressAfter`, `view` is told that it saves and the
    // seconds it may still take (again every second), then `quittingText` once the wait ended: the
    // process still has its windows and services to close, and says so until it is gone.
    using ProgressView = std::function<void(const QString &text)>;
    void setProgressView(ProgressView view) { m_progressView = std::move(view); }
    static constexpr std::chrono::milliseconds progressAfter{300};
    static const QString savingText;
    static const QString quittingText;
    // What asked the application to quit, named in the client log's line about the quit.
    enum class Cause { unknown, quitCommand, closeKey, windowClose, signal, update };
    static QString causeName(Cause cause);
    // A question quitting asks before anything ends, such as whether orders still waiting may go
    // unprinted. It calls `proceed` when quitting may go on (at once when there is nothing to
    // ask); a merchant who declines leaves it uncalled and the application stays.
    using Question = AppQuestionSequence::Question;
    // Asked in the order added; adding again under the same id replaces the question in place.
    void addQuestion(const QUuid &id, Question question) { m_questions.add(id, std::move(question)); }
    void remove(const QUuid &id)
    {
        m_handlers.remove(id);
        m_finalHandlers.remove(id);
        m_questions.remove(id);
    }
    bool contains(const QUuid &id) const
    {
        return m_handlers.contains(id) || m_finalHandlers.contains(id) || m_questions.contains(id);
    }

    // Asks about the pages' unsaved work, then the questions one after another; once every one has agreed, quitting is agreed and
    // `quit` runs (when empty, QCoreApplication::exit: no window can refuse an agreed quit). Each request asks afresh; an answer
    // to an earlier request's question (declined, replaced or left open) agrees to nothing.
    void requestQuit(std::function<void()> quit = {}) { requestQuit(Cause::unknown, std::move(quit)); }
    void requestQuit(Cause cause, std::function<void()> quit = {});
    // A preparation says what it ended (a running live), for the quit's line in the client log.
    void noteEnded(const QString &what) { m_ended.append(what); }
    // What asked for the latest quit.
    Cause cause() const { return m_cause; }
    // Whether the questions agreed: a window closing before that asks them instead of closing.
    bool isQuitAgreed() const { return m_quitAgreed; }

    // Starts every handler at once and returns when all have ended or `limit` has passed, then
    // does the same with the final handlers and `finalLimit`, running the event loop meanwhile.
    // Returns whether all ended in time.
    // Once the first handlers ended, the client log says what asked for the quit and what was
    // ended, so that no end of the application is a mystery.
    bool runBeforeQuit(std::chrono::milliseconds limit = defaultLimit,
                       std::chrono::milliseconds finalLimit = defaultFinalLimit);

private:
    struct Final {
        Handler handler;
        std::function<void()> givenUp;
    };
    // Which of the handlers ended in time.
    static QList<bool> runAll(const QList<Handler> &handlers, std::chrono::milliseconds limit);
    void askQuestions(std::function<void()> quit);

    AppQuestionSequence m_questions;
    bool m_quitAgreed = false;
    quint64 m_round = 0;
    Cause m_cause = Cause::unknown;
    QStringList m_ended;

    QHash<QUuid, Handler> m_handlers;
    QHash<QUuid, Final> m_finalHandlers;
    ProgressView m_progressView;
};
