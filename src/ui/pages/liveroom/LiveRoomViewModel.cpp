#include "LiveRoomViewModel.h"

#include "LivePrintNotice.h"
#include "OverseasRoomAddViewModel.h"
#include "core/CoroutineLambda.h"

#include "api/UserFacingErrorMapper.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppQuitPreparation.h"
#include "app/AppToastCenter.h"
#include "app/UnsavedWork.h"
#include "core/AppCancellation.h"
#include "core/AppText.h"
#include "live/LiveRoomState.h"
#include "models/LiveType.h"
#include "live/config/LivePrintSettingsMapping.h"
#include "platform/InterfaceLanguage.h"
#include "platform/UserDefaults.h"
#include "services/DomainServices.h"
#include "live/wiring/LiveRoomRuntime.h"
#include "ui/pages/history/LivePrintHistoryWindowViewModel.h"
#include "ui/shell/AppShellController.h"

#include <QDateTime>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <utility>

const QString LiveRoomViewModel::noLiveCommentsText = QStringLiteral("开始直播后显示实时弹幕");
const QString LiveRoomViewModel::emptyLiveCommentsText = QStringLiteral("暂无弹幕");
const QString LiveRoomViewModel::missingPrinterNotice = QStringLiteral("未连接打印机，自动打印任务将在本机暂停");
const QString LiveRoomViewModel::historyTitle = QStringLiteral("打印记录");
const QString LiveRoomViewModel::historyStorageFailedTitle = QStringLiteral("打印记录：部分记录保存失败");
const QString LiveRoomViewModel::historyPausedNotice =
    QStringLiteral("打印已暂停：打印记录暂时无法保存。恢复保存后将自动继续打印。");
// The database may still take the orders; only a crash before it does would lose their names.
const QString LiveRoomViewModel::historyJournalFailingNotice = QStringLiteral(
    "新订单暂时无法记入本机日志（磁盘空间可能不足）：此时若程序意外退出，下次启动可能列不出这些订单。请清理磁盘空间。");
// Freeing disk space would not help a folder that refuses writes.
const QString LiveRoomViewModel::historyJournalNotWritableNotice = QStringLiteral(
    "新订单暂时无法记入本机日志（打印记录文件夹无法写入）：此时若程序意外退出，下次启动可能列不出这些订单。请检查该文件夹的访问权限，以及所在磁盘是否为只读。");
// A full disk holds the records and has filled the room the journal kept: nothing traces new orders.
const QString LiveRoomViewModel::historyPausedUntracedNotice = QStringLiteral(
    "打印已暂停：磁盘已满，打印记录暂时无法保存，本机日志预留的空间也已用完，此后接入的订单不再记下：此时若程序意外退出，下次启动将列不出这些订单。请清理磁盘空间，恢复保存后将自动继续打印。");
// The disk may have room: so many orders wait for the database that the journal alone would trace
// them, and its share of memory is used up.
const QString LiveRoomViewModel::historyPausedTooManyUntracedNotice = QStringLiteral(
    "打印已暂停：打印记录暂时无法保存，等待保存的订单太多，本机日志也记不下了，此后接入的订单不再记下：此时若程序意外退出，下次启动将列不出这些订单。恢复保存后将自动继续打印。");
// The journal may still name the waiting orders at the next start: only the pause itself would go unsaid.
const QString LiveRoomViewModel::historyPausedUnmarkedNotice = QStringLiteral(
    "打印已暂停：打印记录暂时无法保存，连暂停这一情况也无法记下：此时若程序意外退出，下次启动将无法提示打印曾经暂停。恢复保存后将自动继续打印。");
// A link in the history file's place is never written through, and no retry gets past it.
const QString LiveRoomViewModel::historyPausedLinkedNotice = QStringLiteral(
    "打印已暂停：打印记录文件已被替换为链接，为安全起见不会写入，打印不会自行恢复。请删除打印记录文件夹中的这个链接，删除后将自动继续打印。");
const QString LiveRoomViewModel::historyEndedNotice = QStringLiteral(
    "直播已结束：打印记录暂时无法保存，等待打印的订单已全部取消，不会再打印。");
const QString LiveRoomViewModel::historyEndedUnmarkedNotice = QStringLiteral(
    "直播已结束：打印记录暂时无法保存，等待打印的订单已全部取消，不会再打印。连这一情况也无法记下：此时若程序意外退出，下次启动将无法提示。");
// The history could not be opened at this start, the disk being full: the window names what it can read.
const QString LiveRoomViewModel::historyDiskFullNotice = QStringLiteral(
    "磁盘已满，打印记录无法打开，之前运行留下的订单结果也无法记下。请释放磁盘空间；打开打印记录可查看能读到的订单。");
const QString LiveRoomViewModel::signOutLiveTitle = QStringLiteral("直播仍在进行");
const QString LiveRoomViewModel::signOutLiveMessage = QStringLiteral("退出登录将结束直播“{0}”。");
const QString LiveRoomViewModel::signOutWaitingMessage =
    QStringLiteral("还有 {0} 单等待打印，退出登录后这些订单不会再打印，并记为未打印。");
// While records cannot be written the note "not printed" may never reach the file: nothing is promised.
const QString LiveRoomViewModel::signOutWaitingUnsavedMessage = QStringLiteral(
    "还有 {0} 单等待打印。打印记录现在无法保存：退出登录后这些订单不会再打印，也可能不会记为未打印，请先记下这些订单。");
const QString LiveRoomViewModel::signOutLiveConfirm = QStringLiteral("结束直播并退出登录");
const QString LiveRoomViewModel::historyStalledRunNotice = QStringLiteral(
    "自上次查看打印记录以来，有运行在打印记录无法保存时结束（{0}）；这期间收到的评论没有打印。");
const QString LiveRoomViewModel::historyStalledRunUnknownTimeNotice = QStringLiteral(
    "自上次查看打印记录以来，有运行在打印记录无法保存时结束；该次运行的打印记录可能不完整。");

// View model

// The configuration reads the account and the selection through the page.
class LiveRoomViewModel::ConfigurationHost : public LiveRoomPrintConfigurationHost {
public:
    explicit ConfigurationHost(LiveRoomViewModel &page) : m_page(page) {}
    QString currentUserId() const override
    {
        return m_page.m_appState ? m_page.m_appState->currentUserId() : QString();
    }
    qint64 accountRevision() const override { return m_page.m_appState ? m_page.m_appState->accountRevision() : 0; }
    APIClient makeAPIClient() const override
    {
        return m_page.m_appState ? m_page.m_appState->makeAPIClient() : APIClient(QUrl());
    }
    std::optional<RoomListItem> selectedRoom() const override { return m_page.selectedRoom(); }
    void setErrorText(const QString &text) override { m_page.setError(text); }
    void showToast(const QString &text) override { m_page.showToast(text); }
    void openSettings(LiveSettingsDestination destination) override
    {
        if (m_page.m_appState) {
            if (destination == LiveSettingsDestination::tagTemplates)
                m_page.m_appState->setPendingSettingsDestination(
                    AppSettingsDestination{AppSettingsDestination::TagTemplates{}});
            else
                m_page.m_appState->setPendingSettingsDestination(
                    AppSettingsDestination{AppSettingsDestination::CommentTemplates{}});
        }
        Q_EMIT m_page.settingsRequested();
    }

private:
    LiveRoomViewModel &m_page;
};

// The room list reads the account and the live through the page; the page follows its changes.
class LiveRoomViewModel::ListHost : public LiveRoomListHost {
public:
    explicit ListHost(LiveRoomViewModel &page) : m_page(page) {}
    AppState *appState() const override { return m_page.m_appState.data(); }
    const LiveRoomState *liveState() const override { return m_page.m_liveRoomState.data(); }
    void showToast(const QString &text) override { m_page.showToast(text); }
    void setErrorText(const QString &text) override { m_page.setError(text); }
    void roomLeft(bool tabSwitch) override
    {
        m_page.m_comments->clear();
        if (tabSwitch)
            m_page.resetTabLiveState();
        else
            m_page.resetRoomLiveState();
    }
    void resetLiveRounds() override { m_page.resetLiveRounds(); }
    void clearPlatformBroadcastStatus() override { m_page.clearPlatformBroadcastStatus(); }
    void roomsChanged() override { Q_EMIT m_page.roomsChanged(); }
    void roomListRefreshed() override { m_page.roomListRefreshed(); }
    QCoro::Task<void> finishLive() override { return m_page.finishLive(); }
    void loadPrintPreferences(const QString &roomId) override
    {
        m_page.m_preferences->loadPrintPreferencesForSelection(roomId);
    }
    QCoro::Task<void> loadRoomPrintConfig(QString roomId) override
    {
        QPointer<LiveRoomPrintConfiguration> configuration(m_page.m_configuration);
        auto load = configuration->loadRoomPrintConfig(roomId);
        co_await std::move(load);
    }
    void resetRoomPrintConfigState() override { m_page.m_configuration->resetRoomPrintConfigState(); }

private:
    LiveRoomViewModel &m_page;
};

// The preferences reach the running live's engine; before the live's runtime exists there is
// nothing to reset. Fan badges follow the selected room.
class LiveRoomViewModel::RoundControl : public LivePrintRoundControl {
public:
    explicit RoundControl(LiveRoomViewModel &page) : m_page(page) {}
    bool lightPrioritySupported() const override { return LiveType::hasFanBadges(m_page.selectedLiveType()); }
    void clearRepeatFilter() override { withEngine(&LiveDecisionEngine::clearRepeatFilter); }
    void clearBidRound() override { withEngine(&LiveDecisionEngine::clearBidRound); }
    void endNineGridRound() override { withEngine(&LiveDecisionEngine::endNineGridRound); }
    void clearLastUniqueKey() override { withEngine(&LiveDecisionEngine::clearLastUniqueKey); }
    void releaseLightPriorityDelays() override { withEngine(&LiveDecisionEngine::releaseLightPriorityDelays); }
    bool restartBidRoundIfRunning(qint64 seconds) override
    {
        return m_page.m_runtime && m_page.m_runtime->engine().restartBidRoundIfRunning(seconds);
    }
    bool restartNineGridRoundIfRunning(qint64 seconds) override
    {
        return m_page.m_runtime && m_page.m_runtime->engine().restartNineGridRoundIfRunning(seconds);
    }
    void resetForManualPrinting() override { withEngine(&LiveDecisionEngine::resetForManualPrinting); }

private:
    void withEngine(void (LiveDecisionEngine::*step)()) const
    {
        if (m_page.m_runtime)
            (m_page.m_runtime->engine().*step)();
    }
    LiveRoomViewModel &m_page;
};

LiveRoomViewModel::LiveRoomViewModel(QObject *parent)
    : QObject(parent), m_listHost(std::make_unique<ListHost>(*this)),
      m_roundControl(std::make_unique<RoundControl>(*this)),
      m_roomsController(new LiveRoomListController(*m_listHost, this)),
      m_comments(new LiveCommentListModel(this)),
      m_configurationHost(std::make_unique<ConfigurationHost>(*this)),
      m_configuration(new LiveRoomPrintConfiguration(*m_configurationHost, this)),
      m_preferences(new LivePrintPreferencesController(
          UserDefaults::standard(),
          [this] { return m_appState ? m_appState->currentUserId() : QString(); }, m_roundControl.get(), this)),
      m_activation(new LiveRoomActivation(activationActions(), this))
{
    // The page's list shows a busy live's comments a few times a second, not one frame each.
    m_comments->setPublishInterval(LiveCommentListModel::pagePublishInterval);
    connect(m_roomsController, &LiveRoomListController::hoveredRoomKeyChanged, this,
            &LiveRoomViewModel::hoveredRoomKeyChanged);
    connect(m_roomsController, &LiveRoomListController::roomSwitched, this, &LiveRoomViewModel::roomSwitched);
    // The font size is the preferences' own; the print mode reaches the live's state from there.
    connect(m_preferences, &LivePrintPreferencesController::preferencesChanged, this,
            &LiveRoomViewModel::printStateChanged);
}

LiveRoomActivationActions LiveRoomViewModel::activationActions()
{
    LiveRoomActivationActions actions;
    actions.waitForFirstInteractiveFrame = [this](qint64 nanoseconds, CancellationToken cancellation) {
        return waitForFirstInteractiveFrame(nanoseconds, cancellation);
    };
    actions.loadPrintPreferences = [this](const QString &roomId) { m_preferences->loadPrintPreferences(roomId); };
    // The followed printer card lists the printers.
    actions.refreshPrinters = coroutineLambda([this]() -> QCoro::Task<void> {
        const QPointer<LivePrinterCardModel> card = m_printerCard;
        if (card) {
            auto listing = card->refreshPrinters();
            co_await std::move(listing);
        }
    });
    actions.flushPendingComments = [] {}; // the live session moves its hidden comments itself
    actions.loadRooms = [this](bool force, CancellationToken cancellation) { return loadRooms(force, cancellation); };
    actions.applyPendingLiveRoomSelection = coroutineLambda([this]() -> QCoro::Task<void> {
        applyPendingLiveRoomSelection();
        co_return;
    });
    actions.loadRoomPrintConfig = coroutineLambda([this](QString roomId) -> QCoro::Task<bool> {
        QPointer<LiveRoomPrintConfiguration> configuration(m_configuration);
        auto load = configuration->loadRoomPrintConfig(roomId);
        const bool applied = co_await std::move(load);
        co_return applied;
    });
    actions.hasLoaded = [this] { return hasLoaded(); };
    actions.selectedRoomId = [this]() -> std::optional<QString> {
        return selectedRoom() ? selectedRoom()->id : std::nullopt;
    };
    return actions;
}

QString LiveRoomViewModel::selectedLiveType() const
{
    return m_roomsController->selectedLiveType();
}

void LiveRoomViewModel::setLiveRoomState(LiveRoomState *state)
{
    if (m_liveRoomState == state)
        return;
    m_busyGate.reset();
    if (m_liveRoomState)
        disconnect(m_liveRoomState, nullptr, this, nullptr);
    m_liveRoomState = state;
    if (state) {
        connect(state, &LiveRoomState::sessionChanged, this, &LiveRoomViewModel::liveSessionChanged);
        connect(state, &LiveRoomState::printModeChanged, this, &LiveRoomViewModel::printStateChanged);
        connect(state, &LiveRoomState::printerChanged, this, &LiveRoomViewModel::printStateChanged);
        m_busyGate = std::make_unique<LiveRoomBusyGate>(*state, [this] { return isStarting() || isFinishingTerminal(); });
        // The engine reads the preferences from the state: now and after every change.
        followPrintPreferences(*state, *m_preferences);
    }
    Q_EMIT liveRoomStateChanged();
    Q_EMIT printStateChanged();
    liveSessionChanged();
}

void LiveRoomViewModel::liveSessionChanged()
{
    // The list's marks follow a new record or room only; everything else reads the state.
    const QString marked = liveRecordId() + u'\n' + activeRoomId();
    if (marked != m_markedLive) {
        m_markedLive = marked;
        refreshRoomList();
    }
    // The session changes with every comment; what the views read of it here rarely does.
    const QString shown = QString::fromUtf16(isStarting() ? u"1\n" : u"0\n") + marked + u'\n' + commentsEmptyText();
    if (shown != m_shownLiveState) {
        m_shownLiveState = shown;
        Q_EMIT liveStateChanged();
    }
    const QString record = liveRecordId();
    if (record != m_noticeLiveRecord) {
        const bool ended = record.isEmpty() && (m_liveEnded || !m_noticeLiveRecord.isEmpty());
        m_noticeLiveRecord = record;
        if (ended != m_liveEnded) {
            m_liveEnded = ended;
            Q_EMIT printStateChanged();
        }
    }
    if (m_busyGate)
        m_busyGate->update();
    if (!isStarting() && !isFinishingTerminal())
        applyDeferredRoomSelectionIfPossible();
}

std::optional<RoomListItem> LiveRoomViewModel::liveRoom() const
{
    return m_liveRoomState ? m_liveRoomState->liveRoom : std::nullopt;
}

LiveRoomState &LiveRoomViewModel::writableLiveState()
{
    if (!m_liveRoomState) {
        m_ownLiveState = std::make_unique<LiveRoomState>();
        setLiveRoomState(m_ownLiveState.get());
    }
    return *m_liveRoomState;
}

void LiveRoomViewModel::setLiveState(const QString &liveRecordId, const QString &activeRoomId)
{
    LiveRoomState &live = writableLiveState();
    live.liveRecordId = liveRecordId;
    live.liveRoom.reset();
    if (!activeRoomId.isEmpty()) {
        RoomListItem room;
        room.id = activeRoomId;
        for (const RoomListItem &listed : rooms()) {
            if (listed.id == room.id)
                room = listed;
        }
        live.liveRoom = room;
    }
    live.notifyChanged();
}

void LiveRoomViewModel::setLiveOperation(bool isStarting, bool isFinishingTerminal)
{
    LiveRoomState &live = writableLiveState();
    live.isStarting = isStarting;
    live.isFinishingTerminal = isFinishingTerminal;
    live.notifyChanged();
}

LiveRoomViewModel::~LiveRoomViewModel()
{
    // The loads under way must not reach back into a page that is gone.
    m_busyGate.reset();
    AppQuitPreparation::shared().remove(m_quitPreparationId);
    AccountLogoutPreparationRegistry::shared().questions.remove(m_quitPreparationId);
    AppShellController::forgetSignOutAskedByPage(m_quitPreparationId);
    LivePrintNotice::shared().withdraw(this);
    // Closing the live while the runtime goes records its waiting orders as cancelled; the
    // signals that brings must not reach this page, whose runtime pointer is already empty then.
    if (m_runtime) {
        disconnect(&m_runtime->history(), nullptr, this, nullptr);
        disconnect(&m_runtime->state(), nullptr, this, nullptr);
        disconnect(m_runtime.get(), nullptr, this, nullptr);
    }
    m_runtime.reset();
    m_configuration->invalidateRunningLoads();
    delete m_configuration;
    m_configuration = nullptr;
}

void LiveRoomViewModel::setAppState(AppState *state)
{
    if (m_appState == state)
        return;
    if (m_appState)
        disconnect(m_appState, nullptr, this, nullptr);
    m_appState = state;
    followCurrentUser();
    if (m_appState) {
        // Only later changes count: the values the page starts from are its first drawing.
        m_seenAccountRevision = m_appState->accountRevision();
        m_seenRoomListRevision = m_appState->roomListRevision();
        m_seenRoomConfigurationRevision = m_appState->roomConfigurationRevision();
        m_seenLiveRoomSelectionRevision = m_appState->liveRoomSelectionRevision();
        connect(m_appState, &AppState::revisionsChanged, this, &LiveRoomViewModel::handleRevisionsChanged);
    }
    Q_EMIT appStateChanged();
}

void LiveRoomViewModel::handleRevisionsChanged()
{
    QPointer<LiveRoomViewModel> self(this);
    const auto changed = [](qint64 &seen, qint64 now) { return std::exchange(seen, now) != now; };
    if (m_appState && changed(m_seenAccountRevision, m_appState->accountRevision()))
        handleAccountRevisionChange();
    // Before the first load the others are left to that load: it reads the current rooms, the
    // current configuration and the pending selection itself.
    if (self && m_appState && changed(m_seenRoomListRevision, m_appState->roomListRevision()) && hasLoaded()) {
        auto task = handleRoomListInvalidation(m_appState->lastDeletedRoomId);
        Q_UNUSED(task);
    }
    if (self && m_appState && changed(m_seenRoomConfigurationRevision, m_appState->roomConfigurationRevision()))
        handleRoomConfigurationChange();
    if (self && m_appState && changed(m_seenLiveRoomSelectionRevision, m_appState->liveRoomSelectionRevision()) &&
        hasLoaded())
        applyPendingLiveRoomSelection();
}

void LiveRoomViewModel::handleAccountRevisionChange()
{
    // Another account: what the old one loaded is dropped, and the next selection loads afresh.
    m_roomsController->renewLoadGeneration();
    m_configuration->invalidateRunningLoads();
    m_preferences->forgetLastLoad();
    // The connection closes and the live state clears; the live record is not finished here
    // (the logout preparation does that before a sign-out). The history follows the account.
    if (m_runtime) {
        m_runtime->accountChanged();
        LiveRoomState &live = m_runtime->state();
        // Comments held back while hidden belong to the old account too.
        if (!live.comments.isEmpty() || !live.pendingComments.isEmpty()) {
            live.comments.clear();
            live.pendingComments.clear();
            Q_EMIT live.commentsChanged();
        }
    }
    m_roomsController->resetForAccountChange();
    m_comments->clear();
    refreshRoomList();
    Q_EMIT accountReset();
    m_activation->accountChanged(m_pageActive, m_appState ? m_appState->currentUserId().trimmed() : QString());
}

QVariantList LiveRoomViewModel::platforms()
{
    QVariantList list;
    for (const PlatformCatalog &entry : PlatformCatalog::platforms())
        list.append(QVariantMap{{QStringLiteral("label"), entry.label}, {QStringLiteral("value"), entry.liveType}});
    return list;
}

QVariantList LiveRoomViewModel::manualPrintModes()
{
    QVariantList list;
    for (const ManualPrintModeText &mode : ManualPrintModeText::all())
        list.append(QVariantMap{{QStringLiteral("value"), mode.mode},
                                {QStringLiteral("title"), mode.title},
                                {QStringLiteral("description"), mode.description}});
    return list;
}

LiveRoomViewModel::RoomListContent LiveRoomViewModel::roomListContent() const
{
    if (isLoadingRooms())
        return Loading;
    if (roomCount() > 0)
        return Rooms;
    if (rooms().isEmpty() && roomLoadFailed())
        return Failed;
    if (rooms().isEmpty() && hasLoadedRoomsSuccessfully())
        return EmptyAccount;
    return NothingShown;
}

QString LiveRoomViewModel::commentsEmptyText() const
{
    return liveRecordId().isEmpty() ? noLiveCommentsText : emptyLiveCommentsText;
}

void LiveRoomViewModel::setConnectedPrinter(const QString &id, const QString &name)
{
    writableLiveState().setConnectedPrinter(id, name);
}

bool LiveRoomViewModel::showsMissingPrinterNotice() const
{
    return printMode() == LivePrintMode::Automatic && connectedPrinterName().isEmpty();
}

bool LiveRoomViewModel::historyStorageFailed() const { return m_runtime && m_runtime->history().storageFailed(); }

QString LiveRoomViewModel::historyButtonToolTip() const
{
    return historyStorageFailed() ? historyStorageFailedTitle : historyTitle;
}

QString LiveRoomViewModel::historyNotice() const
{
    if (!m_runtime)
        return {};
    const LivePrintHistoryController &history = m_runtime->history();
    if (history.writesStalled()) {
        // Ending the live cancelled every order that waited: nothing is left to resume.
        if (m_liveEnded && liveRecordId().isEmpty())
            return history.stallUnmarked() ? historyEndedUnmarkedNotice : historyEndedNotice;
        if (history.databaseLinked())
            return historyPausedLinkedNotice;
        if (history.journalRoomUsedUp())
            return historyPausedUntracedNotice;
        if (history.journalFailing() && history.store().isUntracedPastHeldLimit(history.account()))
            return historyPausedTooManyUntracedNotice;
        return history.stallUnmarked() ? historyPausedUnmarkedNotice : historyPausedNotice;
    }
    if (history.fullDisk())
        return historyDiskFullNotice;
    if (history.journalFailing())
        return history.journalFailure() == LivePrintHistoryStore::JournalFailure::notWritable
            ? historyJournalNotWritableNotice
            : historyJournalFailingNotice;
    const auto ended = history.stalledRuns();
    if (!ended)
        return {};
    // The history window's note, each run with its own span.
    return LivePrintHistoryWindowViewModel::stalledRunsKey(*ended);
}

bool LiveRoomViewModel::asksAloneBeforeSigningOut() const
{
    return m_runtime && !m_runtime->state().liveRecordId.isEmpty();
}

void LiveRoomViewModel::askBeforeSigningOut(std::function<void()> proceed)
{
    if (!asksAloneBeforeSigningOut()) {
        proceed();
        return;
    }
    const LiveRoomState &live = m_runtime->state();
    const std::optional<RoomListItem> &room = live.liveRoom ? live.liveRoom : live.selectedRoom;
    // The room's own name stays as written; the placeholder of a nameless room is translated.
    QString name = room ? room->displayName() : RoomListItem().displayName();
    if (room && !room->isNameless())
        name = AppText::verbatim(name);
    const QString named = AppText::fill(signOutLiveMessage, {name});
    // `shown`: the waiting count the message names, none when 0.
    const auto compose = [page = QPointer<LiveRoomViewModel>(this), named](qsizetype shown) {
        QString message = named;
        if (!page || !page->m_runtime)
            return message;
        if (shown > 0) {
            const QString &text = page->m_runtime->history().writesStalled() ? signOutWaitingUnsavedMessage
                                                                             : signOutWaitingMessage;
            message += u'\n' + AppText::fill(text, {QString::number(shown)});
        }
        // The shell asks nothing of its own while a live runs: this question says all of it.
        message += u'\n' + AppShellController::logoutMessage;
        if (const QString loss = UnsavedWork::shared().lossText(); !loss.isEmpty())
            message += u'\n' + loss;
        return message;
    };
    const auto waiting = [page = QPointer<LiveRoomViewModel>(this)]() -> qsizetype {
        return page && page->m_runtime ? page->m_runtime->engine().waitingOrderCount() : 0;
    };
    // While orders may wait, the card keeps room for the waiting line (with a count wider than any
    // likely one), so the line coming and going as the count passes 0 moves no button.
    const auto reserved = [page = QPointer<LiveRoomViewModel>(this), compose, waiting] {
        const bool mayWait = page && page->m_runtime
                             && (page->m_runtime->state().printMode() == LivePrintMode::Automatic || waiting() > 0);
        return mayWait ? compose(std::max<qsizetype>(waiting(), 1000)) : QString();
    };
    AppConfirmationCenter &center = AppConfirmationCenter::shared();
    const QUuid question = center.present(signOutLiveTitle, compose(waiting()), signOutLiveConfirm,
                                          QStringLiteral("exclamationmark"), AppConfirmationTone::destructive,
                                          std::move(proceed));
    center.reserveRoomFor(question, reserved());
    // The count follows the live while the question is open.
    auto following = std::make_shared<QMetaObject::Connection>();
    *following = connect(&m_runtime->engine(), &LiveDecisionEngine::waitingOrderCountChanged, this,
                         [question, compose, waiting, reserved, following] {
                             AppConfirmationCenter &center = AppConfirmationCenter::shared();
                             if (!center.reserveRoomFor(question, reserved())
                                 || !center.revise(question, signOutLiveTitle, compose(waiting())))
                                 QObject::disconnect(*following);
                         });
}

QString LiveRoomViewModel::historyNoticeTime() const
{
    const auto ended = m_runtime ? m_runtime->history().stalledRuns() : std::nullopt;
    if (!ended || historyNotice() == historyDiskFullNotice)
        return {};
    // The dates sit inside a translated sentence: they speak the interface language, not the system's.
    return LivePrintHistoryWindowViewModel::stalledRunsSpans(*ended);
}

void LiveRoomViewModel::roomListRefreshed()
{
    if (m_runtime) {
        const std::optional<RoomListItem> &live = m_runtime->state().selectedRoom;
        const std::optional<RoomListItem> &selected = selectedRoom();
        const bool same = live.has_value() == selected.has_value() && (!live || live->id == selected->id);
        if (!same)
            m_runtime->roomSelected(selected);
    }
    Q_EMIT roomsChanged();
    if (m_configuration)
        m_configuration->selectedRoomChanged();
}

void LiveRoomViewModel::showToast(const QString &text)
{
    AppToastCenter &toasts = AppToastCenter::shared();
    toasts.showAutomatic(text);
    if (!toasts.hasToast() || toasts.kind() != AppToastKind::error)
        return;
    m_lastErrorToastId = toasts.toastId();
    if (!m_followedFault.isEmpty())
        m_faultToastIds.insert(m_lastErrorToastId);
}

void LiveRoomViewModel::setError(const QString &text)
{
    // The same text reported again before it was cleared is the same error: one toast.
    if (m_errorText == text)
        return;
    m_errorText = text;
    if (text.isEmpty())
        return;
    AppToastCenter::shared().show(text, AppToastKind::error);
    // Cleared once the current turn is over, so that a later report of the same error shows again.
    QTimer::singleShot(0, this, [this, text] {
        if (m_errorText == text)
            m_errorText.clear();
    });
}

void LiveRoomViewModel::activate() { setPageActive(true); }

void LiveRoomViewModel::setPageActive(bool active)
{
    const bool wasActive = m_pageActive;
    m_pageActive = active;
    m_ownActivation->setActive(active);
    if (m_runtime) {
        if (active && !wasActive)
            m_runtime->pageAppeared();
        m_runtime->setPageActive(active);
    }
    if (!m_appState || m_appState->currentUserId().isEmpty())
        return;
    if (!wasActive || !hasLoaded())
        m_activation->activeChanged(active);
}

void LiveRoomViewModel::reloadRooms()
{
    auto task = loadRooms(true);
    Q_UNUSED(task);
}

void LiveRoomViewModel::addRoomPressed()
{
    if (m_addRoomSheetShown)
        return;
    m_addRoomSheetShown = true;
    Q_EMIT addRoomSheetShownChanged();
}

void LiveRoomViewModel::closeAddRoomSheet()
{
    if (!m_addRoomSheetShown)
        return;
    m_addRoomSheetShown = false;
    Q_EMIT addRoomSheetShownChanged();
}

void LiveRoomViewModel::attachAddRoomSheet(OverseasRoomAddViewModel *sheet)
{
    if (!sheet)
        return;
    QPointer<LiveRoomViewModel> self(this);
    // Not a coroutine itself: the sheet holding this handler may be gone before the reload ends.
    sheet->setOnSaved([self](QString roomId, QString liveType) {
        return self ? self->roomAdded(std::move(roomId), std::move(liveType)) : []() -> QCoro::Task<void> { co_return; }();
    });
    sheet->setOnCancel([self] {
        if (self)
            self->closeAddRoomSheet();
    });
}

QCoro::Task<void> LiveRoomViewModel::roomAdded(QString roomId, QString liveType)
{
    QPointer<LiveRoomViewModel> self(this);
    // The reload takes the request up: the tab follows the room's platform and the room is selected.
    if (m_appState)
        m_appState->requestLiveRoomSelection(roomId);
    auto loading = loadRooms(true);
    co_await std::move(loading);
    if (!self)
        co_return;
    if (selectedRoomId() != roomId.trimmed() && activeLiveType() != liveType)
        setLiveType(liveType);
    closeAddRoomSheet();
}

QString LiveRoomViewModel::settingsToolTip(const QString &displayName)
{
    static const QString pattern = QStringLiteral("打开“{0}”的直播间配置");
    return AppText::fill(pattern, {displayName});
}

QObject *LiveRoomViewModel::liveRoomStateObject() const { return m_liveRoomState.data(); }
