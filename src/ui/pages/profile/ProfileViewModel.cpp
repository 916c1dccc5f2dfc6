/*
 * Drives the account page: it loads the signed-in user's profile, picks the tab to show, starts
 * the updater and builds the texts and addresses the view binds to. A change of app state, page
 * activation or update service ends in activationChanged, which cancels the run in progress and,
 * on an active page, applies a requested section and detaches runActivation. The first load and a
 * manual refresh both pass through load, which fills m_profile, hands a snapshot to the app state
 * and turns failures into toasts. The coroutines that touch members after an await hold a QPointer
 * to this object and test it first, since the page may be gone by then.
 */
#include "ProfileViewModel.h"

#include "api/ClientConfiguration.h"
#include "api/UserFacingErrorMapper.h"
#include "app/AppToastCenter.h"
#include "app/Localization.h"
#include "core/AppCancellation.h"
#include "core/AppToastPolicy.h"
#include "core/DetachedTask.h"
#include "platform/BundleInfo.h"
#include "services/DomainServices.h"
#include "updates/AppUpdateService.h"

#include <QDate>
#include <QDesktopServices>
#include <QTextBoundaryFinder>

// These strings get their values at run time, and m_activeTab copies overviewTab when an object is
// built. A ProfileViewModel must therefore not be created during the static initialisation of
// another source file.
const QString ProfileViewModel::overviewTab = QStringLiteral("overview");
const QString ProfileViewModel::aboutTab = QStringLiteral("about");
const QString ProfileViewModel::refreshedMessage = QStringLiteral("账号信息已刷新");

namespace {
const QString kNone = QStringLiteral("-");
const QString kDevelopmentVersion = QStringLiteral("开发版");
const QString kServicePath = QStringLiteral("legal/service/");
const QString kPrivacyPath = QStringLiteral("legal/privacy/");

// A section other than about lands on the overview tab, so a new section needs its own case here
// and an entry in tabs().
QString tabKey(AppProfileSection section)
{
    return section == AppProfileSection::about ? ProfileViewModel::aboutTab : ProfileViewModel::overviewTab;
}
} // namespace

ProfileViewModel::ProfileViewModel(QObject *parent) : QObject(parent)
{
    // Empty hooks are replaced by the defaults here, so the hooks can be called without a null
    // test from the start.
    setHooks({});
    // The placeholder name is shown in the interface language, and follows it.
    connect(&AppLocalization::shared(), &AppLocalization::codeChanged, this, &ProfileViewModel::profileChanged);
}

ProfileViewModel::~ProfileViewModel()
{
    // runActivation holds a copy of this token, so a load still waiting is told to stop when the
    // page object goes away.
    m_activation.cancel();
}

// Replaces the whole set: a hook left empty goes back to its default, even if an earlier call had
// set it.
void ProfileViewModel::setHooks(Hooks hooks)
{
    if (!hooks.toast)
        hooks.toast = [](QString text, QString kind) { AppToastCenter::shared().show(text, kind); };
    if (!hooks.openUrl)
        hooks.openUrl = [](QUrl url) { return QDesktopServices::openUrl(url); };
    if (!hooks.infoDictionary)
        hooks.infoDictionary = [] { return BundleInfo::infoDictionary(); };
    m_hooks = std::move(hooks);
}

void ProfileViewModel::setAppState(AppState *state)
{
    if (m_appState == state)
        return;
    // Without this, session changes of the previous state would go on emitting profileChanged
    // here.
    if (m_appState)
        disconnect(m_appState, nullptr, this, nullptr);
    m_appState = state;
    if (state)
        connect(state, &AppState::sessionChanged, this, &ProfileViewModel::profileChanged);
    Q_EMIT appStateChanged();
    Q_EMIT profileChanged();
    // Restarts the activation: runActivation gives up when there is no app state, so a state that
    // arrives after the page became active gets its load from here.
    activationChanged();
}

void ProfileViewModel::setPageActivation(PageActivationState *activation)
{
    if (!m_pageActivation.follow(activation))
        return;
    if (activation) {
        // Asking for the shown page again brings a new section request with it.
        connect(activation, &PageActivationState::reactivationRevisionChanged, this,
                &ProfileViewModel::applyRequestedProfileSection);
    }
    Q_EMIT pageActivationChanged();
    activationChanged();
}

void ProfileViewModel::setUpdateService(AppUpdateService *service)
{
    if (m_updateService == service)
        return;
    m_updateService = service;
    Q_EMIT updateServiceChanged();
    // On an active page this starts the new service's checks at once instead of at the next visit.
    // It also cancels a first load in progress and begins it again.
    activationChanged();
}

bool ProfileViewModel::isActive() const { return m_pageActivation.isActive(); }

void ProfileViewModel::setActiveTab(const QString &key)
{
    if (m_activeTab == key)
        return;
    m_activeTab = key;
    Q_EMIT activeTabChanged();
}

QVariantList ProfileViewModel::tabs()
{
    return {QVariantMap{{QStringLiteral("key"), overviewTab}, {QStringLiteral("label"), QStringLiteral("账号概览")}},
            QVariantMap{{QStringLiteral("key"), aboutTab}, {QStringLiteral("label"), QStringLiteral("关于nimbrel")}}};
}

// ---- activation ----

// Each activation starts the updater's checks and re-reads its busy state; only the first one
// that is not cut short loads the profile. Leaving the page cancels a load still running.
void ProfileViewModel::activationChanged()
{
    // Cancel comes before the replacement; the other way round, the running coroutine would keep a
    // token that nothing here could reach any more.
    m_activation.cancel();
    m_activation = CancellationToken();
    if (!isActive())
        return;
    applyRequestedProfileSection();
    detach(runActivation());
}

QCoro::Task<void> ProfileViewModel::runActivation()
{
    QPointer<ProfileViewModel> self(this);
    // Copied because m_activation is replaced by the next activation. After an await, the member
    // could be a fresh token that says nothing about this run.
    const CancellationToken token = m_activation;
    if (m_updateService) {
        m_updateService->startAutomaticChecks(automaticCheckDelaySeconds);
        m_updateService->refreshBusyState();
    }
    if (m_hasLoaded || !m_appState)
        co_return;
    // Waits at most 120 ms (120'000'000 ns) for the page's first frame. A false answer ends the
    // run with m_hasLoaded still unset, so the next activation tries again.
    auto waiting = m_pageActivation.state()->waitForFirstInteractiveFrame(firstFrameWaitNs, token);
    const bool ready = co_await std::move(waiting);
    if (!self || !ready || token.isCancelled())
        co_return;
    auto loading = loadProfile(token);
    co_await std::move(loading);
    if (!self || token.isCancelled())
        co_return;
    // Also reached after a failure that load has reported, because loadProfile drops the result.
    // Later activations then do not ask again; refreshProfile does.
    m_hasLoaded = true;
    Q_EMIT stateChanged();
}

void ProfileViewModel::applyRequestedProfileSection()
{
    if (!m_appState)
        return;
    // Each request is applied once, told apart by its revision. With revision 3 applied, the user
    // may switch tabs freely and further calls change nothing; revision 4 moves the tab again. The
    // applied revision starts at 0, so a state still at 0 counts as having no request.
    const qint64 revision = m_appState->profileSectionRequestRevision;
    if (revision == m_appliedSectionRevision)
        return;
    m_appliedSectionRevision = revision;
    setActiveTab(tabKey(m_appState->requestedProfileSection));
}

// ---- loading ----

QCoro::Task<void> ProfileViewModel::loadProfile(CancellationToken cancellation)
{
    auto loading = load(std::move(cancellation));
    co_await std::move(loading);
}

// Asks the server for the profile and settles the outcome here. False covers a success as well as
// the silent ends: no app state, a cancellation, or an answer for an account no longer signed in.
QCoro::Task<bool> ProfileViewModel::load(CancellationToken cancellation)
{
    if (!m_appState)
        co_return false;
    QPointer<ProfileViewModel> self(this);
    // The answer belongs to the account signed in now; after a sign-out or a switch it is dropped.
    const qint64 revision = m_appState->accountRevision();
    const APIClient client = m_appState->makeAPIClient();
    std::optional<ProfileResponse> answer;
    // The exception is kept rather than handled in the catch, so that the account test below runs
    // before an error is shown too. A failure that belongs to the previous account stays silent.
    std::exception_ptr failure;
    try {
        auto asking = client.request<ProfileResponse>(QStringLiteral("/app/user/getProfile"), QStringLiteral("POST"),
                                                      std::nullopt, {}, cancellation);
        answer = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !m_appState || m_appState->accountRevision() != revision)
        co_return false;
    if (answer) {
        // m_profile is filled first, so code that reads this object while the snapshot is applied
        // sees the new answer. The snapshot is taken from m_profile because answer has been moved
        // from.
        m_profile = std::move(answer);
        m_appState->applyProfileSnapshot(*m_profile);
        Q_EMIT profileChanged();
        setMessage(QString());
        co_return false;
    }
    if (AppCancellation::isCancellation(failure))
        co_return false;
    setMessage(UserFacingErrorMapper::message(failure, AppToastCenter::genericFailureText));
    co_return true;
}

// One refresh runs at a time; a second call during it returns at once. It uses a token that is not
// tied to the activation, so leaving the page does not cancel it.
QCoro::Task<void> ProfileViewModel::refreshProfile()
{
    if (m_isRefreshing)
        co_return;
    QPointer<ProfileViewModel> self(this);
    m_isRefreshing = true;
    Q_EMIT stateChanged();
    auto loading = load(CancellationToken::none());
    const bool failed = co_await std::move(loading);
    if (!self)
        co_return;
    // A failure has been shown already; a success or a silent end is confirmed (a word the toast
    // policy keeps quiet about).
    if (!failed)
        setMessage(refreshedMessage);
    m_isRefreshing = false;
    Q_EMIT stateChanged();
}

void ProfileViewModel::startRefresh() { detach(refreshProfile()); }

// A pending notice becomes a toast of the kind its words call for, then the field is empty again.
void ProfileViewModel::setMessage(const QString &text)
{
    m_message = text;
    if (m_message.isEmpty())
        return;
    // A text for which the policy gives no kind is dropped without a toast.
    if (const auto kind = AppToastPolicy::automaticKind(m_message))
        m_hooks.toast(m_message, AppToastPolicy::toString(*kind));
    m_message.clear();
}

// ---- derived values ----

QString ProfileViewModel::displayName() const
{
    // The loaded profile wins over the name held by the session, and the placeholder remains when
    // neither is there. Only a name equal to the placeholder is translated; other names are shown
    // as they are.
    QString name = UserProfile::placeholderName;
    if (m_profile && m_profile->user)
        name = m_profile->user->displayName();
    else if (m_appState && !m_appState->profileName().isEmpty())
        name = m_appState->profileName();
    return name == UserProfile::placeholderName ? L10n::tr(name) : name;
}

QString ProfileViewModel::avatarInitial() const { return firstCharacter(displayName()); }

QString ProfileViewModel::accountName() const
{
    // Only a missing username falls back to the dash; one that is present but empty is returned as
    // it is.
    if (m_profile && m_profile->user && m_profile->user->username)
        return *m_profile->user->username;
    return kNone;
}

QString ProfileViewModel::boundPhone() const
{
    if (m_profile && m_profile->user && m_profile->user->phone)
        return *m_profile->user->phone;
    return kNone;
}

QUrl ProfileViewModel::avatarSource() const
{
    if (!m_profile || !m_profile->user)
        return {};
    return avatarURL(m_profile->user->head).value_or(QUrl());
}

// Only a web address is loaded: a file, data or resource address from the server shows the initial.
std::optional<QUrl> ProfileViewModel::avatarURL(const std::optional<QString> &head)
{
    if (!head)
        return std::nullopt;
    const QString trimmed = head->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Strict parsing refuses malformed text instead of repairing it. A relative address such as
    // "img/a.png" parses but has no scheme, so it is refused as well.
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// The first character as the reader sees it: a surrogate pair or a combined sign stays whole.
QString ProfileViewModel::firstCharacter(const QString &text)
{
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The boundary is counted in UTF-16 units: for "e", a combining accent and "a" it is 2, so
    // both first units are kept. If no boundary is found, one unit is taken.
    const qsizetype end = finder.toNextBoundary();
    return text.left(end > 0 ? end : 1);
}

// Version 1.2 with build 34 gives "1.2 (34)"; a build equal to the version is left out. A build
// alone is shown bare, and with neither the development label is used.
QString ProfileViewModel::versionText(const QVariantMap &info)
{
    const QString version = BundleInfo::stringValue(info, BundleInfo::versionKey).value_or(QString());
    const QString build = BundleInfo::stringValue(info, BundleInfo::buildKey).value_or(QString());
    if (!version.isEmpty()) {
        if (!build.isEmpty() && build != version)
            return version + QStringLiteral(" (") + build + u')';
        return version;
    }
    return build.isEmpty() ? kDevelopmentVersion : build;
}

// The property is CONSTANT, so a dictionary hook set after the view has read it does not update
// the text shown.
QString ProfileViewModel::appVersion() const { return versionText(m_hooks.infoDictionary()); }

// ---- about ----

QCoro::Task<void> ProfileViewModel::performUpdateAction()
{
    // Held in a local QPointer, and no member is used after the awaits, so this coroutine needs no
    // test of the view model itself.
    QPointer<AppUpdateService> service = m_updateService;
    if (!service)
        co_return;
    // The package on disk decides, not the button's title.
    if (!service->downloadedPackagePath()) {
        auto checking = service->checkAndDownload(true);
        co_await std::move(checking);
    } else {
        auto opening = service->openDownloadedInstaller();
        co_await std::move(opening);
    }
}

void ProfileViewModel::startUpdateAction() { detach(performUpdateAction()); }

void ProfileViewModel::snooze()
{
    if (m_updateService)
        m_updateService->snooze();
}

QUrl ProfileViewModel::legalUrl(const QUrl &websiteBase, const QString &path)
{
    QUrl base = websiteBase;
    // resolved() replaces what follows the last slash of the base path. From "/shop",
    // "legal/service/" would give "/legal/service/"; with the slash added it gives
    // "/shop/legal/service/".
    if (!base.path().endsWith(u'/'))
        base.setPath(base.path() + u'/');
    return base.resolved(QUrl(path));
}

bool ProfileViewModel::legalLinksEnabled() const
{
    return ClientConfiguration::isConfigured(ClientConfiguration::websiteBaseURL());
}

// Both addresses are built without asking whether a website is configured; openLegal makes that
// test before it opens one.
QUrl ProfileViewModel::serviceUrl() const { return legalUrl(ClientConfiguration::websiteBaseURL(), kServicePath); }
QUrl ProfileViewModel::privacyUrl() const { return legalUrl(ClientConfiguration::websiteBaseURL(), kPrivacyPath); }

void ProfileViewModel::openLegal(const QUrl &url)
{
    if (legalLinksEnabled())
        m_hooks.openUrl(url);
}

void ProfileViewModel::openServiceAgreement() { openLegal(serviceUrl()); }
void ProfileViewModel::openPrivacyPolicy() { openLegal(privacyUrl()); }

QString ProfileViewModel::smallPrint() const
{
    // The year is read on each call, and arg() with a plain %1 writes it without digit grouping.
    return QStringLiteral("© %1 nimbrel").arg(QDate::currentDate().year());
}
