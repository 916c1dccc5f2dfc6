#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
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

    static constexpr std::chrono::milliseconds defaultFinalLimit{5'000};

    // Registering again under the same id replaces the earlier handler.
    void add(const QUuid &id, Handler handler) { m_handlers.insert(id, std::move(handler)); }
    // A handler that runs once every other one has ended (or was given up), such as writing the
    // records the others may still have made.
    void addFinal(const QUuid &id, Handler handler) { m_finalHandlers.insert(id, std::move(handler)); }
    void remove(const QUuid &id)
    {
        m_handlers.remove(id);
        m_finalHandlers.remove(id);
    }
    bool contains(const QUuid &id) const { return m_handlers.contains(id) || m_finalHandlers.contains(id); }

    // Starts every handler at once and returns when all have ended or `limit` has passed, then
    // does the same with the final handlers and `finalLimit`, running the event loop meanwhile.
    // Returns whether all ended in time.
    bool runBeforeQuit(std::chrono::milliseconds limit = defaultLimit,
                       std::chrono::milliseconds finalLimit = defaultFinalLimit);

private:
    static bool runAll(const QList<Handler> &handlers, std::chrono::milliseconds limit);

    QHash<QUuid, Handler> m_handlers;
    QHash<QUuid, Handler> m_finalHandlers;
};
