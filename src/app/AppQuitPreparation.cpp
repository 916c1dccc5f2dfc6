/*
 * Takes the application from a wish to quit to its end, in two separately called stages.
 * requestQuit() puts the unsaved-work question, then the registered ones, and runs the quit
 * callback once they have agreed; a round number keeps answers to older requests from counting.
 * runBeforeQuit() runs the ordinary handlers together, logs the quit, then runs the final
 * handlers, each group under its own limit, while QuitProgress reports the seconds left.
 */
#include "AppQuitPreparation.h"

#include "AppConfirmationCenter.h"
#include "Localization.h"
#include "UnsavedWork.h"
#include "api/AppDiagnostics.h"
#include "core/AppText.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <memory>

const QString AppQuitPreparation::unsavedTitle = QStringLiteral("有未保存的修改");
const QString AppQuitPreparation::unsavedConfirm = QStringLiteral("放弃修改");
const QString AppQuitPreparation::savingText = QStringLiteral("正在保存并退出，最多再等 {0} 秒。");
const QString AppQuitPreparation::quittingText = QStringLiteral("正在退出…");

QString AppQuitPreparation::causeName(Cause cause)
{
    switch (cause) {
    case Cause::quitCommand: return QStringLiteral("the Quit command (Ctrl+Q)");
    case Cause::closeKey: return QStringLiteral("the close key (Ctrl+W)");
    case Cause::windowClose: return QStringLiteral("the main window's close");
    case Cause::signal: return QStringLiteral("a termination signal");
    case Cause::update: return QStringLiteral("an update");
    case Cause::unknown: break;
    }
    return QStringLiteral("the application itself");
}

AppQuitPreparation &AppQuitPreparation::shared()
{
    static AppQuitPreparation preparation;
    return preparation;
}

namespace {
// Parameters are taken by value because the coroutine can outlive runAll(): after a timeout it
// still owns its handler, counter and flags, and the QPointer reads null once the loop is gone. A
// handler that throws is marked as ended like one that returned.
QCoro::Task<void> runAndCount(AppQuitPreparation::Handler handler, std::shared_ptr<int> running,
                              std::shared_ptr<QList<bool>> ended, qsizetype index, QPointer<QEventLoop> loop)
{
    try {
        auto task = handler();
        co_await std::move(task);
    } catch (...) {
        // A handler reports its own failures; quitting goes on.
    }
    (*ended)[index] = true;
    if (--*running == 0 && loop)
        loop->quit();
}

// Says, once the wait lasts, that quitting saves and how long it may still take: a quit that
// stayed silent for seconds read as a hang.
class QuitProgress {
public:
    using Clock = std::chrono::steady_clock;
    QuitProgress(AppQuitPreparation::ProgressView view, Clock::time_point deadline)
        : m_view(std::move(view)), m_deadline(deadline)
    {
        // Without a view the timer never starts, so m_shown stays false and the destructor is
        // silent too.
        if (!m_view)
            return;
        QObject::connect(&m_timer, &QTimer::timeout, [this] { show(); });
        m_timer.start(AppQuitPreparation::progressAfter);
    }
    // The last line stays until the process is gone: closing the note here left seconds of an
    // application that seemed to have ended already.
    ~QuitProgress()
    {
        if (!m_shown)
            return;
        m_view(L10n::tr(AppQuitPreparation::quittingText));
        // Drawn now: no event loop runs again in a process that is ending.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    QuitProgress(const QuitProgress &) = delete;
    QuitProgress &operator=(const QuitProgress &) = delete;
    // Only moves the deadline earlier. With the default limits it starts 15 s ahead; if the first
    // handlers end after 2 s, the final ones get 5 s and the deadline becomes 7 s.
    void setDeadline(Clock::time_point deadline) { m_deadline = std::min(m_deadline, deadline); }

private:
    void show()
    {
        m_timer.setInterval(std::chrono::seconds(1));
        // Rounded up and shown as at least 1: 14.7 s left reads as 15, and a passed deadline still
        // reads as 1.
        const auto left = std::chrono::ceil<std::chrono::seconds>(std::max(m_deadline - Clock::now(), Clock::duration{}));
        m_shown = true;
        m_view(AppText::fill(L10n::tr(AppQuitPreparation::savingText),
                             {QString::number(std::max<qint64>(1, qint64(left.count())))}));
    }

    AppQuitPreparation::ProgressView m_view;
    Clock::time_point m_deadline;
    QTimer m_timer;
    bool m_shown = false;
};
} // namespace

bool AppQuitPreparation::runBeforeQuit(std::chrono::milliseconds limit, std::chrono::milliseconds finalLimit)
{
    // Copied: a handler may remove itself (or others) while it runs.
    const QList<Final> finals = m_finalHandlers.values();
    QList<Handler> finalHandlers;
    // Same order as finals, so index i in the result below finds the matching givenUp.
    for (const Final &final : finals)
        finalHandlers.append(final.handler);
    QuitProgress progress(m_progressView, QuitProgress::Clock::now() + limit + finalLimit);
    const bool first = !runAll(m_handlers.values(), limit).contains(false);
    // A termination signal that was received outranks the cause requestQuit() recorded.
    const Cause cause = TerminationSignals::received() > 0 ? Cause::signal : m_cause;
    AppDiagnostics::record(QStringLiteral("Quitting, asked by %1; %2")
                               .arg(causeName(cause), m_ended.isEmpty() ? QStringLiteral("no live was running")
                                                                        : QStringLiteral("ended: ") + m_ended.join(u", ")),
                           QStringLiteral("app"), QStringLiteral("quit"), AppDiagnostics::Level::Info);
    m_ended.clear();
    progress.setDeadline(QuitProgress::Clock::now() + finalLimit);
    const QList<bool> ended = runAll(finalHandlers, finalLimit);
    for (qsizetype i = 0; i < ended.size(); ++i) {
        if (!ended.at(i) && finals.at(i).givenUp)
            finals.at(i).givenUp();
    }
    return first && !ended.contains(false);
}

QList<bool> AppQuitPreparation::runAll(const QList<Handler> &handlers, std::chrono::milliseconds limit)
{
    auto ended = std::make_shared<QList<bool>>(handlers.size(), false);
    if (handlers.isEmpty())
        return *ended;
    QEventLoop loop;
    // Set to the full count before any handler starts: of three handlers, the first ending at once
    // leaves 2, so only the last one reaches zero.
    auto running = std::make_shared<int>(int(handlers.size()));
    for (qsizetype i = 0; i < handlers.size(); ++i) {
        auto task = runAndCount(handlers.at(i), running, ended, i, &loop);
        Q_UNUSED(task);
    }
    // Handlers may all have ended without suspending. quit() has no effect on a loop that is not
    // running yet, so exec() would then sit out the whole limit.
    if (*running > 0) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (*running > 0) {
        AppDiagnostics::record(QStringLiteral("%1 quit preparation(s) still running after %2 ms")
                                   .arg(*running)
                                   .arg(limit.count()),
                               QStringLiteral("app"), QStringLiteral("quit"), AppDiagnostics::Level::Error);
    }
    return *ended;
}

void AppQuitPreparation::requestQuit(Cause cause, std::function<void()> quit)
{
    m_cause = cause;
    // exit, not quit: quit first asks every window to close, and one that only hides itself (a
    // seller centre's page) refuses, which left the process running without its main window.
    if (!quit)
        quit = [] { QCoreApplication::exit(0); };
    if (m_quitAgreed) {
        quit();
        return;
    }
    const quint64 round = ++m_round;
    // ask() does this too, but only after the unsaved-work question is confirmed; until then an
    // older question still open could agree to its own quit.
    m_questions.forgetAnswers();
    // Every page's unsaved work in one question, before the others.
    const QString loss = UnsavedWork::shared().lossText();
    if (loss.isEmpty()) {
        askQuestions(std::move(quit));
        return;
    }
    AppConfirmationCenter::shared().present(unsavedTitle, loss, unsavedConfirm, QStringLiteral("exclamationmark"),
                                            AppConfirmationTone::destructive, [this, round, quit = std::move(quit)]() mutable {
                                                // The card can outlast its request, since a newer
                                                // one that finds no unsaved work presents nothing
                                                // over it. Its answer then carries an old round and
                                                // is dropped.
                                                if (round == m_round)
                                                    askQuestions(std::move(quit));
                                            });
}

void AppQuitPreparation::askQuestions(std::function<void()> quit)
{
    m_questions.ask([this, quit = std::move(quit)] {
        // Set before quit() runs, so that code it triggers already sees isQuitAgreed() as true.
        m_quitAgreed = true;
        quit();
    });
}
