/*
 * Lets a live session run with no network, printer or real time: the controller is wired to a
 * page, a capture, an engine, a history and a clock that answer from public fields and record what
 * they were asked. A test sets the fields, drives the controller, then reads the counters, lists
 * and log lines. Comments enter through the handler the controller gave the capture on connecting,
 * and the engine double passes them on to the shared room state. Waits end when the test moves the
 * clock and lets the event loop run, because the wake-up is queued.
 */
#pragma once

// Doubles of the live session's neighbours: the page, a scripted capture, the engine, the print
// history and a clock that only moves when a test moves it.

#include "live/session/LiveSessionController.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimeZone>
#include <coroutine>
#include <vector>

// A sleep parks its coroutine in a list, and a tick resumes the whole list so that each sleeper
// compares the time with its own deadline. After sleep(5000), advance(3000) wakes the sleeper only
// for it to park again; a further advance(2000) reaches the deadline and the sleep answers true.
class ManualSessionClock : public QObject, public LiveSessionClock {
    Q_OBJECT
public:
    QDateTime current = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
    // Every sleep ends at once with the time moved on by its length.
    bool autoAdvance = false;
    // Lengths of the sleeps in the order asked for, noted in both modes and before any
    // cancellation is looked at.
    QList<qint64> requested;
    // Sleeps now parked on the manual clock; those under autoAdvance are not counted. Wait for
    // this to rise before calling advance, or the sleep starts after the move and takes its
    // deadline from the later time.
    int sleeping = 0;

    ManualSessionClock()
    {
        // Queued, so sleepers resume from the event loop and not inside the call to advance. A
        // test has to let the loop run before it sees their effect.
        connect(this, &ManualSessionClock::ticked, this, &ManualSessionClock::resumeWaiting, Qt::QueuedConnection);
    }
    // The waits still open end, cancelled, before the clock goes: nothing stays suspended on a
    // clock that is gone (their owners went first and are told so by their guards).
    ~ManualSessionClock() override
    {
        // Set before resuming: it ends the loop in sleep, so a woken coroutine leaves with false
        // instead of parking again, which would keep this loop from finishing. The call is direct
        // because queued ticks no longer reach an object being destroyed.
        m_ending = true;
        while (!m_waiting.empty())
            resumeWaiting();
    }

    QDateTime now() const override { return current; }
    QCoro::Task<bool> sleep(qint64 milliseconds, CancellationToken token) override
    {
        requested.append(milliseconds);
        // The deadline is fixed once, from the time at the call, so extra ticks neither shorten
        // nor lengthen the sleep.
        const QDateTime deadline = current.addMSecs(milliseconds);
        if (autoAdvance) {
            current = deadline;
            // A zero timer still gives up one turn of the event loop, so a caller that sleeps in a
            // loop cannot starve other events, and a cancellation made in that turn is seen below.
            QTimer turn;
            turn.setSingleShot(true);
            turn.start(0);
            co_await qCoro(&turn).waitForTimeout();
            co_return !token.isCancelled();
        }
        ++sleeping;
        // Cancelling moves no time, so it needs a tick of its own to make the loop below look at
        // the token. It is posted to the clock, which keeps the sleeper from resuming inside the
        // canceller's call.
        const auto registration = token.onCancel(
            [this] { QMetaObject::invokeMethod(this, [this] { Q_EMIT ticked(); }, Qt::QueuedConnection); });
        while (!m_ending && !token.isCancelled() && current < deadline)
            co_await Tick{this};
        --sleeping;
        co_return !m_ending && !token.isCancelled();
    }
    void advance(qint64 milliseconds)
    {
        // Time moves at once, while the sleepers hear of it later; two moves in a row may
        // therefore be seen by them as one.
        current = current.addMSecs(milliseconds);
        Q_EMIT ticked();
    }

Q_SIGNALS:
    void ticked();

private:
    // Suspends without exception and leaves its handle with the clock. The condition is tested by
    // the loop in sleep, not here.
    struct Tick {
        ManualSessionClock *clock;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { clock->m_waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };
    // The list is swapped out before the walk because a resumed sleeper may append itself again;
    // appending to the vector being walked would invalidate the iteration. Those that park anew
    // wait for the next tick.
    void resumeWaiting()
    {
        // Each looks at the time again and may wait anew.
        for (const std::coroutine_handle<> handle : std::exchange(m_waiting, {}))
            handle.resume();
    }
    std::vector<std::coroutine_handle<>> m_waiting;
    bool m_ending = false;
};

// The signed-in account, its toasts and the room list, as both the session's page and the live
// room's host hand them out.
template <class Port>
class SignedInShellDouble : public Port {
public:
    // The client is copied out by makeAPIClient, while the account is described by the separate
    // fields below; changing one does not update the others.
    explicit SignedInShellDouble(APIClient client) : client(std::move(client)) {}

    APIClient client;
    QString userId = QStringLiteral("10001");
    QString tokenText = QStringLiteral("token");
    // Nothing in the double moves this on. A test that stands for a change of account sets it
    // along with userId and tokenText.
    qint64 revision = 1;
    // Handlers are kept by id and not run here, so a test can call one itself to play a logout.
    // Registering the same id again replaces the earlier handler.
    QHash<QUuid, std::function<QCoro::Task<>()>> logoutHandlers;
    QStringList toasts;
    QString errorText;
    QList<RoomListItem> roomList;
    std::optional<RoomListItem> selected;
    bool hasLoaded = true;
    int gateUpdates = 0;

    QString currentUserId() const override { return userId; }
    QString token() const override { return tokenText; }
    qint64 accountRevision() const override { return revision; }
    APIClient makeAPIClient() const override { return client; }
    void registerLogoutPreparation(const QUuid &id, std::function<QCoro::Task<>()> handler) override
    {
        logoutHandlers.insert(id, std::move(handler));
    }
    void removeLogoutPreparation(const QUuid &id) override { logoutHandlers.remove(id); }
    void showToast(const QString &text) override { toasts.append(text); }
    QList<RoomListItem> rooms() const override { return roomList; }
    void setRooms(const QList<RoomListItem> &rooms) override { roomList = rooms; }
    std::optional<RoomListItem> selectedRoom() const override { return selected; }
    void setSelectedRoom(const std::optional<RoomListItem> &room) override { selected = room; }
    void setHasLoaded(bool loaded) override { hasLoaded = loaded; }
    void updateAppUpdateBusinessGate() override { ++gateUpdates; }
};

// Adds the page's own side to the signed-in shell: requests become counts or lists, and questions
// are answered from fields the test may change midway.
class FakePage : public SignedInShellDouble<LiveSessionPage> {
public:
    using SignedInShellDouble::SignedInShellDouble;

    bool active = true;
    QString deferredRoomId;
    int deferredApplications = 0;
    int addRoomDismissals = 0;
    int generationRenewals = 0;
    LivePrintMode mode = LivePrintMode::Manual;
    bool loadingTemplate = false;
    bool configLoaded = true;
    QString loadError;
    QStringList preferenceLoads;
    int configLoads = 0;
    int flashes = 0;

    bool isPageActive() const override { return active; }
    void setErrorText(const QString &text) override { errorText = text; }
    void setDeferredRoomSelectionId(const QString &roomId) override { deferredRoomId = roomId; }
    // Counted only; neither deferredRoomId nor the selected room changes.
    void applyDeferredRoomSelectionIfPossible() override { ++deferredApplications; }
    void dismissAddRoom() override { ++addRoomDismissals; }
    void renewLoadGenerations() override { ++generationRenewals; }
    LivePrintMode printMode() const override { return mode; }
    bool isLoadingRoomTemplate() const override { return loadingTemplate; }
    QString roomPrintConfigLoadError() const override { return loadError; }
    void loadPrintPreferences(const QString &roomId) override { preferenceLoads.append(roomId); }
    QCoro::Task<bool> loadRoomPrintConfig(QString) override
    {
        ++configLoads;
        co_return configLoaded;
    }
    void flashCurrentTagTemplateCard() override { ++flashes; }
};

class CountingConnection : public CommentConnection {
public:
    // Each call counts, repeated ones too, so a test can tell a single cancel from a double one.
    int cancels = 0;
    QString platformKey() const override { return QStringLiteral("tiktok"); }
    void cancel() override { ++cancels; }
};

// Stands in for the capture core: prepares any room, reports the scripted statuses while it
// connects and hands back a connection that counts its cancels.
class ScriptedCapture : public QObject, public LiveCaptureCoordinator {
    Q_OBJECT
public:
    std::optional<CommentAdapterError::Kind> prepareError;
    QString resolvedAvatar;
    // While set, the call stops after its counter has risen, so a test can wait for the count and
    // then call release. The flag stays set, and the next call is held as well.
    bool holdPrepare = false;
    bool holdConnect = false;
    QList<CommentStatus> statusesWhileConnecting{CommentStatus::connecting, CommentStatus::living};
    std::optional<QString> connectError;
    int prepares = 0;
    int connects = 0;
    CommentEventHandler handler;
    // Handlers of all connects, oldest first, so a test can send a late event through a connection
    // that has since been replaced; `handler` is the newest.
    QList<CommentEventHandler> handlers;
    QList<std::shared_ptr<CountingConnection>> connections;

    static CommentPreparedSession sessionFor(const RoomListItem &room)
    {
        CommentPreparedSession session;
        session.room = room;
        session.request.platformKey = CommentPlatformRegistry::clientPlatformKey(room.liveType);
        session.request.roomId = room.id;
        session.request.displayName = room.displayName();
        return session;
    }

    QCoro::Task<CommentPreparedSession> prepare(RoomListItem room, std::function<void()> onConfirmed) override
    {
        ++prepares;
        if (holdPrepare)
            co_await qCoro(this, &ScriptedCapture::released);
        // Thrown before onConfirmed, so a failed preparation never reports the room as confirmed.
        if (prepareError)
            throw CommentAdapterError(*prepareError, QStringLiteral("TikTok"));
        if (onConfirmed)
            onConfirmed();
        if (!resolvedAvatar.isEmpty())
            room.roomUrl = resolvedAvatar;
        co_return sessionFor(room);
    }

    QCoro::Task<std::shared_ptr<CommentConnection>>
    connectValidated(CommentPreparedSession, double, CommentEventHandler onEvent, CancellationToken) override
    {
        ++connects;
        if (holdConnect)
            co_await qCoro(this, &ScriptedCapture::released);
        handler = onEvent;
        handlers.append(onEvent);
        // Statuses go out before the error check and before the connection is returned. With the
        // defaults, a connect that fails has already reported connecting and living.
        for (CommentStatus status : statusesWhileConnecting)
            onEvent(statusEvent(status));
        if (connectError)
            throw CommentError(*connectError);
        auto connection = std::make_shared<CountingConnection>();
        connections.append(connection);
        co_return connection;
    }

    static CommentEvent statusEvent(CommentStatus status)
    {
        CommentEvent event;
        event.platform = QStringLiteral("tiktok");
        event.event = CommentEventKind::status;
        event.status = status;
        return event;
    }
    static CommentEvent chat(const QString &messageId, const QString &content, const QString &userId = QStringLiteral("viewer-1"))
    {
        CommentEvent event;
        event.platform = QStringLiteral("tiktok");
        event.event = CommentEventKind::chat;
        // An empty id leaves messageId unset, which gives a comment without an id.
        if (!messageId.isEmpty())
            event.messageId = messageId;
        event.content = content;
        event.userId = userId;
        event.userName = QStringLiteral("观众");
        event.roomId = QStringLiteral("tt-room-1");
        return event;
    }
    // Needs a connect that got past its hold, since the handler is set there.
    void deliver(const CommentEvent &event) { handler(event); }
    // Wakes whatever is held at this moment, prepare and connect alike; a release with nothing
    // waiting is not remembered.
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();
};

// For comments handed to the session directly: nothing is connected.
class NoCapture : public LiveCaptureCoordinator {
public:
    QCoro::Task<CommentPreparedSession> prepare(RoomListItem, std::function<void()>) override
    {
        // An empty session, and onConfirmed is not called.
        co_return CommentPreparedSession{};
    }
    QCoro::Task<std::shared_ptr<CommentConnection>> connectValidated(CommentPreparedSession, double,
                                                                     CommentEventHandler, CancellationToken) override
    {
        // A null connection, so this double suits only tests that do not rely on one.
        co_return std::shared_ptr<CommentConnection>();
    }
};

class FakeEngine : public LiveSessionEngine {
public:
    explicit FakeEngine(LiveRoomState &state) : state(state) {}
    LiveRoomState &state;
    QList<LiveComment> intaken;
    int candidateResets = 0, bidClears = 0, roundResets = 0, pendingClears = 0, workClears = 0, pipelineCancels = 0;
    QSet<QString> printing;
    bool paused = false;
    bool retrySucceeds = true;
    QStringList lightPriorityIds;

    void intakeComment(LiveComment comment) override
    {
        // Recorded and also put into the room state, so both the hand-over and the visible
        // comments can be checked.
        intaken.append(comment);
        state.appendCommentForCurrentVisibility(comment);
    }
    bool isHistoryEligible(const LiveComment &comment) const override
    {
        // Stands in for the bid rules: content that parses as a number counts, so "12.5" is
        // eligible and "hello" or an empty text is not.
        bool ok = false;
        comment.content.toDouble(&ok);
        return ok;
    }
    void resetCandidateTracking() override { ++candidateResets; }
    void clearBidRound() override { ++bidClears; }
    // Hands the ids out once; a second call gets an empty list.
    QStringList removeAllLightPriority() override { return std::exchange(lightPriorityIds, {}); }
    void resetRounds() override { ++roundResets; }
    void clearPendingAutoPrints() override { ++pendingClears; }
    void clearPrintWork() override { ++workClears; }
    QSet<QString> printingCommentIds() const override { return printing; }
    bool autoStoragePaused() const override { return paused; }
    bool retryStorageAndResume() override
    {
        // A failed retry leaves the pause in place.
        if (retrySucceeds)
            paused = false;
        return retrySucceeds;
    }
    QCoro::Task<> cancelPendingPrints() override
    {
        ++pipelineCancels;
        co_return;
    }
};

// Records every history write as one line.
class FakeHistory : public LiveSessionHistory {
public:
    QStringList log;
    static QString ids(const QSet<QString> &set)
    {
        // A QSet has no stable order, so the ids are sorted to make the log line comparable: b and
        // a give "a,b".
        QStringList list(set.begin(), set.end());
        list.sort();
        return list.join(u',');
    }
    void configure(const QString &account) override { log.append(u"configure "_qs + account); }
    void cancelWaiting(const QString &batch, const QString &message, const QSet<QString> &excluding) override
    {
        log.append(u"cancelWaiting %1 %2 [%3]"_qs.arg(batch, message, ids(excluding)));
    }
    void markWaiting(const QString &reason, const QString &, const QSet<QString> &excluding) override
    {
        // The second argument is left out of the line, so a test cannot check it here.
        log.append(u"markWaiting %1 [%2]"_qs.arg(reason, ids(excluding)));
    }
    void endSession(const QString &batch) override { log.append(u"endSession "_qs + batch); }
    void cancelRecordIDs(const QStringList &ids, const QString &message) override
    {
        log.append(u"cancelRecordIDs %1 %2"_qs.arg(ids.join(u','), message));
    }
    qsizetype count(const QString &prefix) const
    {
        // Matches by prefix: "cancel" counts both cancelWaiting and cancelRecordIDs lines, so pass
        // the full word to tell them apart.
        return std::count_if(log.begin(), log.end(), [&](const QString &line) { return line.startsWith(prefix); });
    }
};

// The session controller over the doubles above, with the clock and the capture the caller needs.
template <class Clock, class Capture>
struct LiveSessionRig {
    explicit LiveSessionRig(APIClient client) : page(std::move(client)) {}
    // Member order matters: the clock comes first and the controller last, so the controller is
    // destroyed before the doubles it was given, and the clock ends leftover sleeps after all the
    // others are gone.
    Clock clock;
    FakePage page;
    Capture capture;
    QTemporaryDir printRoot;
    // Built from the folder above, which must therefore be declared earlier; it also outlives the
    // state.
    LiveRoomState state{printRoot.path()};
    FakeEngine engine{state};
    FakeHistory history;
    LiveSessionController controller{state, {page, capture, engine, history, clock}};
};
