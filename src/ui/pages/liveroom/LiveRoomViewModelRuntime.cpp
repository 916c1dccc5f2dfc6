// The page's side of the live: it hosts the live room runtime over the signed-in account, its
// own rooms and configuration, and mirrors the runtime's state into its lists.

#include "LiveRoomViewModel.h"
#include "LivePrintNotice.h"

#include "LivePrinterCardModel.h"
#include "app/AppConfirmationCenter.h"
#include "app/Localization.h"
#include "app/AppQuitPreparation.h"
#include "app/AppToastCenter.h"
#include "live/LiveRoomState.h"
#include "live/wiring/LiveRoomRuntime.h"
#include "printing/history/LivePrintHistoryModels.h"
#include "ui/pages/history/LivePrintHistoryWindow.h"
#include "ui/shell/AppShellController.h"

#include <QGuiApplication>
#include <QStyleHints>

class LiveRoomViewModel::RuntimeHost : public LiveRoomHost {
public:
    explicit RuntimeHost(LiveRoomViewModel &page) : m_page(page) {}

    QString currentUserId() const override { return app() ? app()->currentUserId() : QString(); }
    QString token() const override { return app() ? app()->token() : QString(); }
    qint64 accountRevision() const override { return app() ? app()->accountRevision() : 0; }
    APIClient makeAPIClient() const override { return app() ? app()->makeAPIClient() : APIClient(QUrl()); }
    void registerLogoutPreparation(const QUuid &id, std::function<QCoro::Task<>()> handler) override
    {
        AccountLogoutPreparationRegistry::shared().handlers.insert(id, std::move(handler));
    }
    void removeLogoutPreparation(const QUuid &id) override
    {
        AccountLogoutPreparationRegistry::shared().handlers.remove(id);
    }

    void showToast(const QString &text) override { m_page.showToast(text); }
    void errorTextChanged(const QString &text) override { m_page.setError(text); }
    void presentConfirmation(const QString &title, const QString &message, const QString &confirmTitle,
                             const QString &icon) override
    {
        AppConfirmationCenter::shared().present(title, message, confirmTitle, icon, AppConfirmationTone::primary,
                                                [] {});
    }
    void askToConfirm(const QString &title, const QString &message, const QString &confirmTitle, const QString &icon,
                      std::function<void()> onConfirm) override
    {
        AppConfirmationCenter::shared().present(title, message, confirmTitle, icon, AppConfirmationTone::primary,
                                                std::move(onConfirm));
    }
    LiveFollowedQuestion askToConfirmFollowing(const QString &title, const QString &message,
                                               const QString &confirmTitle, const QString &icon,
                                               std::function<void()> onConfirm) override
    {
        // The live's following question is the one about its waiting orders, which its
        // confirmation leaves unprinted: destructive, so never the answer of a bare Return.
        const QUuid id = AppConfirmationCenter::shared().present(title, message, confirmTitle, icon,
                                                                 AppConfirmationTone::destructive, std::move(onConfirm));
        return {[id, message](const QString &retitled) { AppConfirmationCenter::shared().revise(id, retitled, message); },
                [id] {
                    AppConfirmationCenter &center = AppConfirmationCenter::shared();
                    if (center.request() && center.request()->id == id)
                        center.confirm();
                }};
    }
    void setUpdateBusy(bool, const QString &) override { updateAppUpdateBusinessGate(); }
    void recordPrintDiagnostics(const QString &, const QString &) override {}
    QString interfaceText(const QString &catalogText) const override { return L10n::tr(catalogText); }

    QList<RoomListItem> rooms() const override { return m_page.rooms(); }
    void setRooms(const QList<RoomListItem> &rooms) override { m_page.m_roomsController->setRooms(rooms); }
    std::optional<RoomListItem> selectedRoom() const override { return m_page.selectedRoom(); }
    void setSelectedRoom(const std::optional<RoomListItem> &room) override
    {
        m_page.m_roomsController->setSelectedRoom(room);
    }
    void setHasLoaded(bool loaded) override { m_page.m_roomsController->setHasLoaded(loaded); }
    void setDeferredRoomSelectionId(const QString &roomId) override
    {
        m_page.m_roomsController->setDeferredRoomSelectionId(roomId);
    }
    void applyDeferredRoomSelectionIfPossible() override { m_page.applyDeferredRoomSelectionIfPossible(); }
    void updateAppUpdateBusinessGate() override
    {
        if (m_page.m_busyGate)
            m_page.m_busyGate->update();
    }
    void dismissAddRoom() override { m_page.m_roomsController->dismissAddRoom(); }
    void renewLoadGenerations() override
    {
        m_page.m_roomsController->renewLoadGeneration();
        m_page.m_configuration->invalidateRunningLoads();
    }

    bool isLoadingRoomTemplate() const override { return m_page.m_configuration->isLoadingRoomTemplate(); }
    QString roomPrintConfigLoadError() const override { return m_page.m_configuration->roomPrintConfigLoadError(); }
    void loadPrintPreferences(const QString &roomId) override { m_page.m_preferences->loadPrintPreferences(roomId); }
    QCoro::Task<bool> loadRoomPrintConfig(QString roomId) override
    {
        QPointer<LiveRoomPrintConfiguration> configuration(m_page.m_configuration);
        auto load = configuration->loadRoomPrintConfig(roomId);
        co_return co_await std::move(load);
    }
    void flashCurrentTagTemplateCard() override { m_page.m_configuration->flashCurrentTagTemplateCard(); }

private:
    AppState *app() const { return m_page.m_appState.data(); }
    LiveRoomViewModel &m_page;
};

namespace {
LiveCommentRow rowOf(const LiveComment &comment, const LiveRoomState &state)
{
    LiveCommentRow row;
    row.id = comment.id;
    row.user = comment.user;
    row.content = comment.content;
    row.orderNumber = comment.orderNumber;
    row.fansStatus = comment.fansStatus;
    row.blackLevel = comment.blackLevel;
    row.isMyBlack = comment.isMyBlack;
    row.checked = comment.checked;
    row.isWaiting = comment.isWaiting;
    row.printed = comment.printed;
    row.printFailed = comment.printFailed;
    row.printUnknown = comment.printUnknown;
    row.blockedKeyword = comment.blockedKeyword;
    row.blackBgShow = comment.blackBgShow;
    // As the engine decides an automatic candidate: with no rule group only plain numbers count.
    row.passedWithoutFormat = state.isAutomatic() && !state.settings.bidModeEnabled &&
                              state.printConfig().configRuleList.isEmpty() && !comment.blockedKeyword &&
                              !state.rules().isPrintableAutoCandidate(comment, false);
    return row;
}

// The comment's latest history event as the row shows it; empty when it has none.
LiveCommentListModel::HistoryMark rowHistoryState(const LivePrintHistoryController &history, const QString &commentId)
{
    const auto found = history.states().constFind(commentId);
    if (found == history.states().constEnd())
        return {};
    return {LivePrintHistoryKinds::kind(*found), found->message};
}

void setHistoryMark(LiveCommentRow &row, const LiveCommentListModel::HistoryMark &mark)
{
    row.historyState = mark.state;
    row.historyMessage = mark.message;
}

QCoro::Task<void> leaveWindowBeforeQuit(QPointer<LiveRoomViewModel> page)
{
    if (!page || !page->runtime())
        co_return;
    const bool running = !page->liveRecordId().isEmpty();
    auto leaving = page->runtime()->leaveWindow();
    co_await std::move(leaving);
    if (running)
        AppQuitPreparation::shared().noteEnded(QStringLiteral("the running live"));
}
} // namespace

LiveRoomViewModel::LiveRoomViewModel(const LiveRoomRuntimeParts &parts, QObject *parent) : LiveRoomViewModel(parent)
{
    makeRuntime(parts);
}

void LiveRoomViewModel::useApplicationRuntime() { makeRuntime({}); }

void LiveRoomViewModel::choosePrintMode(LivePrint::Mode mode)
{
    if (mode == LivePrintMode::Manual && printMode() == LivePrintMode::Automatic && m_runtime) {
        m_runtime->requestLeavingAutomatic();
        return;
    }
    m_preferences->choosePrintMode(mode);
}

void LiveRoomViewModel::makeRuntime(const LiveRoomRuntimeParts &parts)
{
    if (m_runtime)
        return;
    m_runtimeHost = std::make_shared<RuntimeHost>(*this);
    m_runtime = std::make_unique<LiveRoomRuntime>(*m_runtimeHost, parts);
    LiveRoomState &state = m_runtime->state();
    LivePrintHistoryWindow::install(m_runtime->history());
    connect(&state, &LiveRoomState::commentsChanged, this, &LiveRoomViewModel::syncComments);
    connect(&m_runtime->history(), &LivePrintHistoryController::statesChanged, this,
            &LiveRoomViewModel::syncHistoryStates);
    connect(m_runtime.get(), &LiveRoomRuntime::leavingAutomaticConfirmed, this, [this] {
        if (m_preferences)
            m_preferences->choosePrintMode(LivePrintMode::Manual);
    });
    connect(&m_runtime->history(), &LivePrintHistoryController::storageFailedChanged, this,
            &LiveRoomViewModel::printStateChanged);
    connect(&m_runtime->history(), &LivePrintHistoryController::storageNoticeChanged, this,
            &LiveRoomViewModel::printStateChanged);
    // The home page tells the notice too: a stall matters wherever the merchant looks.
    connect(this, &LiveRoomViewModel::printStateChanged, this, [this] {
        LivePrintNotice::shared().publish(this, historyNotice(), historyNoticeTime());
    });
    // The room's rules, mapping and tag template decide and shape every print of the live.
    state.setPrintConfig(&m_configuration->state());
    setLiveRoomState(&state);
    m_runtime->roomSelected(selectedRoom());
    // Quitting takes the page out of the window: a running live is finished first.
    AppQuitPreparation::shared().add(m_quitPreparationId,
                                     [page = QPointer<LiveRoomViewModel>(this)] { return leaveWindowBeforeQuit(page); });
    // ...and orders still waiting to print are not dropped without the merchant's word.
    AppQuitPreparation::shared().addQuestion(m_quitPreparationId, [page = QPointer<LiveRoomViewModel>(this)](
                                                                      std::function<void()> proceed) {
        if (page && page->runtime())
            page->runtime()->confirmQuitting(std::move(proceed));
        else
            proceed();
    });
    // Signing out ends the live too: the merchant hears which one, and what it leaves unprinted.
    AccountLogoutPreparationRegistry::shared().questions.add(
        m_quitPreparationId, [page = QPointer<LiveRoomViewModel>(this)](std::function<void()> proceed) {
            if (page)
                page->askBeforeSigningOut(std::move(proceed));
            else
                proceed();
        });
    AppShellController::setSignOutAskedByPage(m_quitPreparationId, [page = QPointer<LiveRoomViewModel>(this)] {
        return page && page->asksAloneBeforeSigningOut();
    });
    m_runtime->setPageActive(m_pageActive);
    if (m_pageActive)
        m_runtime->pageAppeared();
}

void LiveRoomViewModel::syncComments()
{
    const LiveRoomState &state = m_runtime->state();
    const QList<LiveComment> &comments = state.comments;
    if (comments.isEmpty()) {
        if (m_comments->count() > 0)
            m_comments->clear();
        m_syncedCommentStamp = state.lastCommentStamp();
        return;
    }
    const LivePrintHistoryController &history = m_runtime->history();
    // Only what changed since the last pass: a new comment is one row insert, a changed one a row
    // update. Comments written into the list directly carry no stamp and are always compared.
    for (const LiveComment &comment : comments) {
        const quint64 stamp = comment.listStamp.value;
        if (stamp != 0 && stamp <= m_syncedCommentStamp)
            continue;
        LiveCommentRow row = rowOf(comment, state);
        const std::optional<LiveCommentRow> listed = m_comments->row(comment.id);
        if (listed)
            setHistoryMark(row, {listed->historyState, listed->historyMessage});
        else
            setHistoryMark(row, rowHistoryState(history, comment.id));
        m_comments->append(row); // an update when listed
        keepShown(comment, row);
    }
    // Let go of the comments the list no longer shows, now and then rather than at every trim:
    // the list holds at most its limit plus the held-back allowance of settled rows.
    if (m_shownComments.size() > 2 * (qsizetype(m_comments->settledLimit()) + LiveCommentListModel::heldAllowance))
        m_shownComments.removeIf(
            [this](QHash<QString, LiveComment>::iterator entry) { return !m_comments->row(entry.key()); });
    m_syncedCommentStamp = state.lastCommentStamp();
    // Both lists drop their oldest settled comments alike (the list later, while the merchant is
    // at it). They part when the live re-lists a comment the list had already let go of (a reprint
    // of an old row): then the list lets go of what the live no longer holds and takes what it
    // misses, in place. A reset would move every row under the merchant's pointer.
    if (m_comments->count() - m_comments->heldBack() != comments.size()) {
        QSet<QString> ids;
        ids.reserve(comments.size());
        for (const LiveComment &comment : comments)
            ids.insert(comment.id);
        m_comments->keepOnly(ids);
        for (const LiveComment &comment : comments) {
            if (m_comments->row(comment.id))
                continue;
            LiveCommentRow row = rowOf(comment, state);
            setHistoryMark(row, rowHistoryState(history, comment.id));
            m_comments->append(row);
            keepShown(comment, row);
        }
    }
}

void LiveRoomViewModel::syncHistoryStates()
{
    const LivePrintHistoryController &history = m_runtime->history();
    m_comments->refreshHistoryStates([&history](const QString &id) { return rowHistoryState(history, id); });
}

QCoro::Task<void> LiveRoomViewModel::startLive()
{
    if (!m_runtime || !selectedRoom() || isStarting() || isFinishingTerminal())
        co_return;
    auto starting = m_runtime->startLive(*selectedRoom());
    co_await std::move(starting);
}

QCoro::Task<void> LiveRoomViewModel::finishLive()
{
    if (!m_runtime || liveRecordId().isEmpty() || isFinishingTerminal())
        co_return;
    auto finishing = m_runtime->finishLive();
    co_await std::move(finishing);
}

void LiveRoomViewModel::askToFinishLive()
{
    if (!m_runtime || liveRecordId().isEmpty() || isFinishingTerminal())
        return;
    const QString live = liveRecordId();
    m_runtime->confirmEndingLive([page = QPointer<LiveRoomViewModel>(this), live] {
        // Answered for the live it was asked about only.
        if (page && page->liveRecordId() == live)
            auto task = page->finishLive();
    });
}

void LiveRoomViewModel::refreshSocket(bool automatic)
{
    if (m_runtime)
        m_runtime->refreshSocket(automatic);
}

void LiveRoomViewModel::commentPressed(const QString &commentId)
{
    m_pressedComment.reset();
    if (m_runtime)
        m_pressedComment = m_runtime->state().currentComment(commentId);
    if (!m_pressedComment)
        m_pressedComment = shownComment(commentId);
}

void LiveRoomViewModel::keepShown(const LiveComment &comment, const LiveCommentRow &row)
{
    // Only settled comments can leave the live before they leave the list; the others stay in
    // the live until they settle, so they need no copy here.
    if (row.isSettled())
        m_shownComments.insert(comment.id, comment);
    else
        m_shownComments.remove(comment.id);
}

std::optional<LiveComment> LiveRoomViewModel::shownComment(const QString &commentId) const
{
    const auto found = m_shownComments.constFind(commentId);
    if (found == m_shownComments.constEnd() || !m_comments->row(commentId))
        return std::nullopt;
    return *found;
}

bool LiveRoomViewModel::isRepeatedClick(const QString &commentId)
{
    // A double click is one print: the first may have ended (a kept label printed at once) before
    // the second arrives, so being in progress is not enough to tell them apart.
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    if (commentId == m_lastPrintedClickId && m_lastPrintedClick.isValid() && m_lastPrintedClick.elapsed() < interval)
        return true;
    m_lastPrintedClickId = commentId;
    m_lastPrintedClick.start();
    return false;
}

void LiveRoomViewModel::commentClicked(const QString &commentId)
{
    if (!m_runtime)
        return;
    std::optional<LiveComment> pressed;
    std::swap(pressed, m_pressedComment);
    if (isRepeatedClick(commentId))
        return;
    if (m_runtime->state().currentComment(commentId)) {
        m_runtime->manualPrint(commentId);
        return;
    }
    // A busy live keeps only its newest comments, also between press and release, while the list
    // holds still under the pointer: the comment the merchant pressed is still the one printed.
    if (!pressed || pressed->id != commentId)
        pressed = shownComment(commentId);
    if (pressed)
        auto task = m_runtime->engine().handleManualPrint(*pressed);
}

void LiveRoomViewModel::openHistory(const QString &commentId)
{
    if (m_runtime)
        m_runtime->history().openHistory(commentId, m_runtime->state().sortBatchId);
}

void LiveRoomViewModel::followPrinterFault()
{
    const QString fault = m_printerCard ? m_printerCard->printerFault() : QString();
    if (fault == m_followedFault)
        return;
    AppToastCenter &toasts = AppToastCenter::shared();
    if (m_followedFault.isEmpty()) {
        // The failed print's toast comes just before the printer's fault is known.
        if (!m_lastErrorToastId.isEmpty() && toasts.toastId() == m_lastErrorToastId)
            m_faultToastIds.insert(m_lastErrorToastId);
    } else if (fault.isEmpty()) {
        if (toasts.hasToast() && m_faultToastIds.contains(toasts.toastId()))
            toasts.dismiss();
        m_faultToastIds.clear();
    }
    m_followedFault = fault;
}

void LiveRoomViewModel::followPrinterCard(LivePrinterCardModel *card)
{
    // The card also lists the printers whenever the page loads or is shown again.
    m_printerCard = card;
    if (card)
        connect(card, &LivePrinterCardModel::printerStateChanged, this, &LiveRoomViewModel::followPrinterFault,
                Qt::UniqueConnection);
    if (card && m_runtime) {
        card->followInto(m_runtime->state());
        Q_EMIT printStateChanged();
    }
}
