/*
 * Decides which settings tab is shown and when the settings data and the order label editor are
 * read, while the data itself stays with the two models. Requests come from clicks on the strip,
 * from destinations left in the application state, and from changes of activation, account or
 * user. Many of them finish in a later turn of the event loop, when the screen may be gone, hidden
 * or used by someone else, so a QPointer, a generation id or a cancellation token is checked
 * first. A tab click or a refresh asks before it drops unsaved edits.
 */
#include "SettingsScreen.h"

#include "core/CoroutineLambda.h"
#include "core/DetachedTask.h"
#include "platform/UserDefaults.h"
#include "printing/orderlabel/OrderLabelLocalStore.h"
#include "ui/pages/orderlabel/OrderLabelShopSessions.h"

#include <QTimer>

SettingsScreen::SettingsScreen(QObject *parent)
    : SettingsScreen(OrderLabelEditorOperations::application(), parent)
{
}

SettingsScreen::SettingsScreen(OrderLabelEditorOperations editorOperations, QObject *parent)
    : QObject(parent), m_model(new SettingsViewModel(this)),
      m_editor(std::make_unique<OrderLabelEditorModel>(OrderLabelLocalStore(UserDefaults::standard()),
                                                       std::move(editorOperations), OrderLabelShopSessions::application()))
{
    onRoomConfigurationInvalidated = coroutineLambda([this](RoomConfigurationInvalidation invalidation) -> QCoro::Task<void> {
        if (m_appState) {
            // get_if gives null when the invalidation holds something other than a room id, and
            // the change is then announced with an empty string.
            const QString *room = std::get_if<QString>(&invalidation.value);
            m_appState->notifyRoomConfigurationChanged(room ? *room : QString());
        }
        co_return;
    });
    connect(m_model, &SettingsViewModel::stateChanged, this, &SettingsScreen::screenChanged);
    connect(m_editor.get(), &OrderLabelEditorModel::activityChanged, this, [this] {
        const bool busy = m_editor->isBusy();
        // Only the step from busy to idle counts. applyPendingSettingsDestination leaves a
        // destination untaken while the order label editor is busy, and this is its retry.
        if (m_editorWasBusy && !busy)
            applyPendingSettingsDestination();
        m_editorWasBusy = busy;
        Q_EMIT screenChanged();
    });
    appeared();
}

// A run still waiting in runActivation holds a copy of this token, so cancelling it here tells
// that run to stop.
SettingsScreen::~SettingsScreen() { m_activation.cancel(); }

void SettingsScreen::setAppState(AppState *state)
{
    if (m_appState == state)
        return;
    // The old state is disconnected first, otherwise two states would call the same handlers after
    // an exchange.
    if (m_appState)
        disconnect(m_appState, nullptr, this, nullptr);
    m_appState = state;
    m_model->setAppState(state);
    if (state) {
        // These two values are the baseline for revisionsChanged and sessionChanged. Left at 0 and
        // empty, they could make the first signal look like an account change and force a needless
        // reload.
        m_seenAccountRevision = state->accountRevision();
        m_seenUserId = state->currentUserId();
        connect(state, &AppState::revisionsChanged, this, &SettingsScreen::revisionsChanged);
        connect(state, &AppState::sessionChanged, this, &SettingsScreen::sessionChanged);
        // Another page asked for a place while this screen is already shown.
        connect(state, &AppState::pendingSettingsDestinationChanged, this,
                &SettingsScreen::applyPendingSettingsDestination);
    }
    Q_EMIT appStateChanged();
}

void SettingsScreen::setPageActivation(PageActivationState *activation)
{
    if (m_pageActivation == activation)
        return;
    if (m_pageActivation)
        disconnect(m_pageActivation, nullptr, this, nullptr);
    m_pageActivation = activation;
    if (activation) {
        connect(activation, &PageActivationState::isActiveChanged, this, &SettingsScreen::activationChanged);
        // Chosen again while shown, the page reads everything again as the refresh button does,
        // asking first about what that would drop.
        connect(activation, &PageActivationState::reactivationRevisionChanged, this, [this] {
            if (isActive())
                reloadAskingFirst();
        });
    }
    Q_EMIT pageActivationChanged();
    // The new activation may already be active and would then send no change signal, so its state
    // is looked at once here.
    activationChanged();
}

QVariantList SettingsScreen::stripTabs() const
{
    QVariantList tabs;
    for (SettingsTab tab : SettingsTabs::stripTabs()) {
        tabs.append(QVariantMap{{QStringLiteral("raw"), SettingsTabs::rawValue(tab)},
                                {QStringLiteral("title"), SettingsTabs::title(tab)},
                                {QStringLiteral("symbol"), SettingsTabs::symbol(tab)}});
    }
    return tabs;
}

// On the order label tab only the editor's state counts, on the other tabs only the view model's.
// A configuration change under way holds the refresh back just as a load does.
bool SettingsScreen::canRefresh() const
{
    if (m_model->activeTab() == SettingsTab::orderTag)
        return !m_editor->isBusy() && !m_editor->isLoading();
    return !m_model->isLoading() && !m_model->isLoadingRoomSetting() && !m_model->isConfigurationMutationInFlight();
}

void SettingsScreen::appeared()
{
    // The model gets a wrapper, not a copy of the callback, so a callback assigned to the screen
    // later is the one that runs. Calling this again only installs the same wrapper anew.
    m_model->onRoomConfigurationInvalidated = [this](RoomConfigurationInvalidation invalidation) {
        return onRoomConfigurationInvalidated(std::move(invalidation));
    };
    applyPendingSettingsDestination();
}

void SettingsScreen::selectSettingsTab(const QString &raw)
{
    if (const auto tab = SettingsTabs::fromRawValue(raw))
        selectSettingsTab(*tab);
}

// A tab that can hold unsaved work passes the switch on as a callback, and the tab changes only
// once that callback runs. Choosing the tab already shown returns at once, so it neither asks nor
// reloads.
void SettingsScreen::selectSettingsTab(SettingsTab tab)
{
    if (tab == m_model->activeTab())
        return;
    if (m_model->activeTab() == SettingsTab::orderTag) {
        QPointer<SettingsScreen> self(this);
        m_editor->requestLeave([self, tab] {
            if (self)
                self->activateSettingsTab(tab);
        });
        return;
    }
    if (m_model->activeTab() == SettingsTab::commentFormat) {
        // Another tab reloads the rule when it comes back: its unsaved rows would be gone.
        QPointer<SettingsScreen> self(this);
        m_model->commentEditor()->askToDiscard([self, tab] {
            if (self)
                self->activateSettingsTab(tab);
        });
        return;
    }
    if (m_model->activeTab() == SettingsTab::tag) {
        // The same for the tag template: coming back opens the first template anew.
        QPointer<SettingsScreen> self(this);
        m_model->tagEditor()->askToDiscard([self, tab] {
            if (self)
                self->activateSettingsTab(tab);
        });
        return;
    }
    if (m_model->activeTab() == SettingsTab::blacklist && m_model->hasUnsavedBlacklist()) {
        // A mode or level chosen and not saved is asked about, not dropped or kept unseen.
        QPointer<SettingsScreen> self(this);
        SettingsViewModel::askToDiscard([self, tab] {
            if (!self)
                return;
            // Discarding waits for the callback, so until then both the unsaved choice and the tab
            // stay as they are.
            self->m_model->discardBlacklistChanges();
            self->activateSettingsTab(tab);
        });
        return;
    }
    activateSettingsTab(tab);
}

void SettingsScreen::activateSettingsTab(SettingsTab tab)
{
    // The order label tab is closed in this build.
    if (tab == SettingsTab::orderTag)
        return;
    // Each call replaces the generation, so only the newest request survives. Choosing tag and
    // then sort in one turn queues two timers: the first finds sort's generation and returns, the
    // second activates sort. Hiding the page or changing the user also replaces it, which drops a
    // queued switch.
    const QUuid generation = QUuid::createUuid();
    m_tabActivationGeneration = generation;
    const QString user = m_appState ? m_appState->currentUserId() : QString();
    QPointer<SettingsScreen> self(this);
    // Runs on a later turn, so a quicker second click supersedes this one.
    QTimer::singleShot(0, this, [self, generation, user, tab] {
        // The user is compared as well as the generation, so a tab asked for under one account is
        // not opened under the next, even if sessionChanged has not run yet.
        if (!self || self->m_tabActivationGeneration != generation || !self->isActive() ||
            (self->m_appState ? self->m_appState->currentUserId() : QString()) != user)
            return;
        detach(self->m_model->activateTab(tab));
        Q_EMIT self->screenChanged();
    });
}

QCoro::Task<void> SettingsScreen::activateOrderTemplateManagement()
{
    if (m_model->activeTab() == SettingsTab::orderTag && isActive() && m_appState) {
        auto activation = m_editor->activateManagement(m_appState->currentUserId(), m_appState->makeAPIClient());
        co_await std::move(activation);
        co_return;
    }
    // Reached when another tab is active, the page is hidden or there is no application state. The
    // editor's work is invalidated, and an order label tab that is still active gives way to the
    // tag tab.
    m_editor->invalidate();
    if (m_model->activeTab() == SettingsTab::orderTag)
        m_model->setActiveTab(SettingsTab::tag);
}

// Several events call this: appearing, activation, the editor becoming idle and the state's own
// signal. It must therefore do nothing when no destination waits, and a hidden page leaves the
// destination for its next activation.
void SettingsScreen::applyPendingSettingsDestination()
{
    if (!isActive() || !m_appState || !m_appState->pendingSettingsDestination())
        return;
    // This check has to come before the destination is taken, because a destination already taken
    // could not be retried.
    if (m_model->activeTab() == SettingsTab::orderTag && m_editor->isBusy())
        return;
    const AppSettingsDestination destination = *m_appState->takePendingSettingsDestination();
    const bool orderTemplates = std::holds_alternative<AppSettingsDestination::OrderTemplates>(destination.value);
    if (orderTemplates || m_model->activeTab() != SettingsTab::orderTag) {
        applyDestination(destination);
        return;
    }
    QPointer<SettingsScreen> self(this);
    m_editor->requestLeave([self, destination] {
        if (self)
            self->applyDestination(destination);
    });
}

void SettingsScreen::applyDestination(const AppSettingsDestination &destination)
{
    if (std::holds_alternative<AppSettingsDestination::TagTemplates>(destination.value) ||
        std::holds_alternative<AppSettingsDestination::OrderTemplates>(destination.value)) {
        // Order label destinations land on the tag tab too, since activateSettingsTab refuses the
        // order label tab.
        activateSettingsTab(SettingsTab::tag);
        return;
    }
    if (std::holds_alternative<AppSettingsDestination::CommentTemplates>(destination.value)) {
        activateSettingsTab(SettingsTab::commentFormat);
        return;
    }
    // std::get throws std::bad_variant_access if the variant holds anything but a room here, so a
    // new kind of destination needs its own branch above.
    const auto &room = std::get<AppSettingsDestination::Room>(destination.value);
    m_model->setActiveTab(SettingsTab::room);
    // An empty room id only opens the tab and leaves an id that is already pending untouched.
    if (!room.roomId.isEmpty())
        m_model->pendingRoomSelectionId = room.roomId;
    Q_EMIT screenChanged();
    QPointer<SettingsScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            detach(self->takeRoomDestination());
    });
}

QCoro::Task<void> SettingsScreen::takeRoomDestination()
{
    SettingsViewModel *model = m_model;
    // Before the first load has finished, or while a load runs, the id simply stays pending.
    if (model->pendingRoomSelectionId.isEmpty() || !model->hasLoaded() || model->isLoading())
        co_return;
    const QString pending = model->pendingRoomSelectionId;
    const bool listed = std::any_of(model->rooms().begin(), model->rooms().end(),
                                    [&pending](const RoomListItem &room) { return room.id == pending; });
    if (listed) {
        auto consume = model->consumePendingRoomSelectionIfNeeded();
        co_await std::move(consume);
    } else {
        // A room the list does not know yet: read everything again; the load takes the room over.
        auto load = model->load(true);
        co_await std::move(load);
    }
}

void SettingsScreen::refresh()
{
    if (!canRefresh())
        return;
    if (m_model->activeTab() == SettingsTab::orderTag) {
        QPointer<OrderLabelEditorModel> editor(m_editor.get());
        // The editor is passed as a parameter, not captured: a coroutine copies its parameters
        // into its frame, while captures would die with the temporary lambda at the first
        // suspension. The pointer is tested again after the reload, because the editor may be
        // destroyed in between.
        detach([](QPointer<OrderLabelEditorModel> editor) -> QCoro::Task<void> {
            if (!editor)
                co_return;
            auto reload = editor->reload();
            co_await std::move(reload);
            if (!editor)
                co_return;
            auto printers = editor->refreshPrinters();
            co_await std::move(printers);
        }(editor));
        return;
    }
    reloadAskingFirst();
}

void SettingsScreen::reloadAskingFirst()
{
    // Reading everything again replaces what was edited and not saved: asked first, as leaving a tab.
    if (m_model->unsavedWorkDroppedByReload().isEmpty()) {
        detach(m_model->load(true));
        return;
    }
    QPointer<SettingsScreen> self(this);
    SettingsViewModel::askToDiscard([self] {
        // The question may stay open for a while, so the conditions are tested again when the
        // answer comes. The page may be hidden by then, or another load may be running.
        if (!self || !self->isActive() || !self->canRefresh())
            return;
        self->m_model->discardWorkDroppedByReload();
        detach(self->m_model->load(true));
    });
}

void SettingsScreen::activationChanged()
{
    m_activation.cancel();
    // The earlier run keeps the cancelled token and stops at its check; the new token belongs to
    // the run started below.
    m_activation = CancellationToken();
    if (!isActive()) {
        m_tabActivationGeneration = QUuid::createUuid();
        return;
    }
    // A destination left while the page was hidden is taken after the first frame.
    detach(runActivation());
}

QCoro::Task<void> SettingsScreen::runActivation()
{
    if (!isActive())
        co_return;
    QPointer<SettingsScreen> self(this);
    // activationChanged replaces the member while this run waits, so the run keeps its own copy.
    // Testing m_activation after the wait would read the newer run's token, and both runs would go
    // on to load.
    const CancellationToken token = m_activation;
    auto waiting = m_pageActivation->waitForFirstInteractiveFrame(firstFrameWaitNs, token);
    const bool ready = co_await std::move(waiting);
    if (!self || !ready || token.isCancelled())
        co_return;
    applyPendingSettingsDestination();
    if (m_model->activeTab() == SettingsTab::orderTag) {
        auto management = activateOrderTemplateManagement();
        co_await std::move(management);
        if (!self || token.isCancelled())
            co_return;
    }
    auto load = m_model->load(false);
    co_await std::move(load);
}

void SettingsScreen::revisionsChanged()
{
    if (!m_appState)
        return;
    const qint64 revision = m_appState->accountRevision();
    // std::exchange stores the new revision and returns the old one. With 3 seen and 4 now, an
    // active page reloads; a second signal at 4 compares 4 with 4 and does nothing.
    if (std::exchange(m_seenAccountRevision, revision) != revision && isActive())
        detach(m_model->load(true));
}

void SettingsScreen::sessionChanged()
{
    if (!m_appState)
        return;
    const QString user = m_appState->currentUserId();
    if (std::exchange(m_seenUserId, user) == user)
        return;
    // A queued tab switch and the editor's work belong to the former user, so both are invalidated
    // before the editor is set up for the new one.
    m_tabActivationGeneration = QUuid::createUuid();
    m_editor->invalidate();
    if (isActive() && m_model->activeTab() == SettingsTab::orderTag)
        detach(activateOrderTemplateManagement());
}
