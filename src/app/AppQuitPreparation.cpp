#include "AppQuitPreparation.h"

#include "AppConfirmationCenter.h"
#include "UnsavedWork.h"
#include "api/AppDiagnostics.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <memory>

const QString AppQuitPreparation::unsavedTitle = QStringLiteral("有未保存的修改");
const QString AppQuitPreparation::unsavedConfirm = QStringLiteral("放弃修改");

AppQuitPreparation &AppQuitPreparation::shared()
{
    static AppQuitPreparation preparation;
    return preparation;
}

namespace {
QCoro::Task<void> runAndCount(AppQuitPreparation::Handler handler, std::shared_ptr<int> running, QPointer<QEventLoop> loop)
{
    try {
        auto task = handler();
        co_await std::move(task);
    } catch (...) {
        // A handler reports its own failures; quitting goes on.
    }
    if (--*running == 0 && loop)
        loop->quit();
}
} // namespace

bool AppQuitPreparation::runBeforeQuit(std::chrono::milliseconds limit, std::chrono::milliseconds finalLimit)
{
    // Copied: a handler may remove itself (or others) while it runs.
    const bool first = runAll(m_handlers.values(), limit);
    const bool last = runAll(m_finalHandlers.values(), finalLimit);
    return first && last;
}

bool AppQuitPreparation::runAll(const QList<Handler> &handlers, std::chrono::milliseconds limit)
{
    if (handlers.isEmpty())
        return true;
    QEventLoop loop;
    auto running = std::make_shared<int>(int(handlers.size()));
    for (const Handler &handler : handlers) {
        auto task = runAndCount(handler, running, &loop);
        Q_UNUSED(task);
    }
    if (*running > 0) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (*running > 0) {
        AppDiagnostics::record(QStringLiteral("%1 quit preparation(s) still running after %2 ms")
                                   .arg(*running)
                                   .arg(limit.count()),
                               QStringLiteral("app"), QStringLiteral("quit"), AppDiagnostics::Level::Error);
        return false;
    }
    return true;
}

void AppQuitPreparation::requestQuit(std::function<void()> quit)
{
    // exit, not quit: quit first asks every window to close, and one that only hides itself (a
    // seller centre's page) refuses, which left the process running without its main window.
    if (!quit)
        quit = [] { QCoreApplication::exit(0); };
    if (m_quitAgreed) {
        quit();
        return;
    }
    const quint64 round = ++m_round;
    m_questions.forgetAnswers();
    // Every page's unsaved work in one question, before the others.
    const QString loss = UnsavedWork::shared().lossText();
    if (loss.isEmpty()) {
        askQuestions(std::move(quit));
        return;
    }
    AppConfirmationCenter::shared().present(unsavedTitle, loss, unsavedConfirm, QStringLiteral("exclamationmark"),
                                            AppConfirmationTone::destructive, [this, round, quit = std::move(quit)]() mutable {
                                                if (round == m_round)
                                                    askQuestions(std::move(quit));
                                            });
}

void AppQuitPreparation::askQuestions(std::function<void()> quit)
{
    m_questions.ask([this, quit = std::move(quit)] {
        m_quitAgreed = true;
        quit();
    });
}
