// The account centre: its rules as tables, its view model against the back-end double (first load,
// refresh, late answers, section requests), the about tab through the update feed double, and the
// page drawn in every language.

#include "fakes/FakeBackend.h"
#include "support/ChineseFixtures.h"
#include "support/LayoutFit.h"
#include "support/TaskWait.h"
#include "support/UpdateServiceHarness.h"
#include "ui/MemoryTokenStore.h"

#include "app/AppState.h"
#include "app/Localization.h"
#include "models/AccountModels.h"
#include "platform/BundleInfo.h"
#include "platform/UserDefaults.h"
#include "ui/CatalogTranslator.h"
#include "ui/pages/profile/ProfileViewModel.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"

using namespace Qt::StringLiterals;

namespace tst_profile {

namespace {
// Requests are counted and answers scripted under this path, so it must match what the page asks
// for.
const QByteArray kProfilePath = "/app/user/getProfile";

// Wraps a user object as a successful answer with an empty room list, so a test row spells out
// just the user fields it is about.
HttpResponse profileAnswer(const QJsonObject &user)
{
    return FakeBackend::ok(QJsonObject{{u"user"_s, user}, {u"rooms"_s, QJsonArray()}});
}

// Searches breadth first from `root`, which must not be null, and returns the first object with
// the name, or null when there is none.
QObject *findNamed(QObject *root, const QString &name)
{
    QList<QObject *> pending{root};
    while (!pending.isEmpty()) {
        QObject *object = pending.takeFirst();
        if (object->objectName() == name)
            return object;
        // Both trees are followed: an item's visual parent need not be its QObject parent, so
        // children() alone could miss items of the page. An item in both trees is visited twice,
        // which does no harm.
        pending.append(object->children());
        if (auto *item = qobject_cast<QQuickItem *>(object))
            for (QQuickItem *child : item->childItems())
                pending.append(child);
    }
    return nullptr;
}

// A picture wider than high, so the avatar shows its cropped middle.
QByteArray pictureBytes()
{
    // At 80 pixels the picture is also higher than the 52 the page test allows at a device ratio
    // of 1, so a picture decoded at its own size would show there.
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

// The tests share one backend double and one signed-in application state; the page and its
// activation are made anew where a test needs them. A test that changes the signed-in profile has
// to put it back, since later tests compare with the fixture's name.
class TestProfile : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    FakeBackend m_backend;
    // Members are destroyed in reverse order, so the page goes first, then the activation, then
    // this. That order matters because the page is given plain pointers to both.
    std::unique_ptr<AppState> m_app;
    std::unique_ptr<PageActivationState> m_activation;
    std::unique_ptr<ProfileViewModel> m_page;
    QStringList m_toasts; // "kind:text"
    QList<QUrl> m_opened;

    // Replaces the previous page and empties the records. The new page is wired but not active, so
    // it asks for nothing until the test calls setActive(true).
    ProfileViewModel &makePage(AppUpdateService *updates = nullptr)
    {
        m_toasts.clear();
        m_opened.clear();
        m_page = std::make_unique<ProfileViewModel>();
        ProfileViewModel::Hooks hooks;
        // Recorded instead of shown, kind first: a failure message ends up as its kind, a colon
        // and the words, which lets a test check the words without naming the kind.
        hooks.toast = [this](QString text, QString kind) { m_toasts.append(kind + u':' + text); };
        // Returning true reports the address as opened, though no browser is started.
        hooks.openUrl = [this](QUrl url) {
            m_opened.append(url);
            return true;
        };
        m_page->setHooks(hooks);
        m_page->setAppState(m_app.get());
        m_page->setUpdateService(updates);
        m_activation = std::make_unique<PageActivationState>();
        m_page->setPageActivation(m_activation.get());
        return *m_page;
    }
    // A page that has made its first load.
    void loadedPage(AppUpdateService *updates = nullptr)
    {
        // hasLoaded() turns true after a failed load as well, which failedFirstLoadIsNotRepeated()
        // relies on. A timeout here returns from this helper only, and the test goes on, marked as
        // failed.
        makePage(updates);
        m_activation->setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->hasLoaded(), 10000);
    }
    // The routed page as the route host makes it, with the given updater.
    std::unique_ptr<QObject> createPage(QQmlEngine &engine, NavigationState &navigation, PageActivationState &activation,
                                        AppUpdateService &service)
    {
        // A component that is not ready has its errors printed and then creates nothing, so the
        // caller gets null and must check for it.
        QQmlComponent component(&engine, QUrl(u"qrc:/Nimbrel/pages/profile/ProfileView.qml"_s));
        if (!component.isReady())
            qWarning() << component.errorString();
        // Initial properties are in place before the page's creation completes, so its bindings do
        // not first run without them. The caller owns the result, and must keep the engine and the
        // objects passed here alive longer than the page.
        return std::unique_ptr<QObject>(component.createWithInitialProperties(
            {{u"appState"_s, QVariant::fromValue(m_app.get())},
             {u"navigationState"_s, QVariant::fromValue(&navigation)},
             {u"activation"_s, QVariant::fromValue(&activation)},
             {u"updateService"_s, QVariant::fromValue<QObject *>(&service)}}));
    }
    QString pictureURL(const QString &name) const
    {
        return QString::fromLatin1(m_backend.baseAddress()) + u"/pictures/"_s + name;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The fixture's own names, and the update feed's release notes (the publisher's own text),
        // drawn on the English page.
        ChineseFixtures::allowOnEnglishPages({u"演"_s, u"修复打印队列偶发卡住的问题"_s, u"优化直播间切换速度"_s});
        QVERIFY(m_home.isValid());
        // Comes before the application state is made, so that settings are read from and written
        // to the temporary folder and not the user's own.
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        QVERIFY(m_backend.start());
        // One picture exists and any other name under the prefix is a 404, which the "missing" row
        // of avatarFallbacks relies on.
        m_backend.routePrefix("/pictures/", [](const HttpRecordedRequest &request) {
            HttpResponse response;
            if (!request.path.endsWith("/avatar.png")) {
                response.status = 404;
                return response;
            }
            response.headers = {{"Content-Type", "image/png"}};
            response.body = pictureBytes();
            return response;
        });
        // Set before the application state is made, so that the sign-in below reaches the double.
        qputenv("NIMBREL_API_BASE_URL", m_backend.baseURL().toString().toUtf8());
        // A value from the developer's own environment would break legalLinks(), which starts with
        // no website configured.
        qunsetenv("NIMBREL_WEBSITE_BASE_URL");
        m_app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>());
        waitForTask(m_app->loginWithAccount(u"demo"_s, u"demo1234"_s));
        // The scripted profiles carry this same id, apart from the late answer of another account.
        QCOMPARE(m_app->currentUserId(), u"10001"_s);
    }

    void init()
    {
        // Most expected texts are Chinese, so each test starts in that language whatever the one
        // before left behind.
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        // Clears the sign-in's requests and those of earlier tests, so that request counts start
        // from zero.
        m_backend.clearRequests();
    }

    void cleanup()
    {
        // The page goes before the activation it was given a pointer to.
        m_page.reset();
        m_activation.reset();
    }

    // ---- rules ----

    void avatarAddresses_data()
    {
        // An absent head is a case of its own, distinct from a blank one, hence the optional. An
        // empty "loaded" means that the address is refused.
        QTest::addColumn<std::optional<QString>>("head");
        QTest::addColumn<QString>("loaded");
        const auto text = [](const QString &value) { return std::optional<QString>(value); };
        QTest::newRow("absent") << std::optional<QString>() << QString();
        QTest::newRow("blank") << text(u" \n "_s) << QString();
        QTest::newRow("trimmed") << text(u"  https://cdn.example.com/a.png\n"_s) << u"https://cdn.example.com/a.png"_s;
        QTest::newRow("http") << text(u"http://cdn.example.com/b.jpg"_s) << u"http://cdn.example.com/b.jpg"_s;
        // The scheme is matched without regard to case and comes back in lower case.
        QTest::newRow("upper scheme") << text(u"HTTPS://cdn.example.com/c.png"_s) << u"https://cdn.example.com/c.png"_s;
        QTest::newRow("file") << text(u"file:///etc/passwd"_s) << QString();
        QTest::newRow("resource") << text(u"qrc:/Nimbrel/Main.qml"_s) << QString();
        QTest::newRow("data") << text(u"data:image/png;base64,AAAA"_s) << QString();
        QTest::newRow("relative") << text(u"/upload/a.png"_s) << QString();
        // A web scheme is not enough: an address without a host is refused too.
        QTest::newRow("no host") << text(u"https:///a.png"_s) << QString();
        QTest::newRow("not an address") << text(u"http://exa mple.com/a b"_s) << QString();
    }
    void avatarAddresses()
    {
        QFETCH(std::optional<QString>, head);
        QFETCH(QString, loaded);
        // A refused address comes back as no value, which is turned into the empty string of the
        // table.
        const auto url = ProfileViewModel::avatarURL(head);
        QCOMPARE(url ? url->toString() : QString(), loaded);
    }

    void versionTexts_data()
    {
        // Variants, so that a row can tell a missing key (an invalid variant) from an empty text
        // and from a value that is not text.
        QTest::addColumn<QVariant>("version");
        QTest::addColumn<QVariant>("build");
        QTest::addColumn<QString>("text");
        QTest::newRow("both") << QVariant(u"1.4.0"_s) << QVariant(u"120"_s) << u"1.4.0 (120)"_s;
        // A build equal to the version is not repeated in brackets.
        QTest::newRow("same") << QVariant(u"1.4.0"_s) << QVariant(u"1.4.0"_s) << u"1.4.0"_s;
        QTest::newRow("empty build") << QVariant(u"1.4.0"_s) << QVariant(u""_s) << u"1.4.0"_s;
        QTest::newRow("no build") << QVariant(u"1.4.0"_s) << QVariant() << u"1.4.0"_s;
        QTest::newRow("build only") << QVariant() << QVariant(u"120"_s) << u"120"_s;
        QTest::newRow("empty version") << QVariant(u""_s) << QVariant(u"120"_s) << u"120"_s;
        // Values that are not text count as missing, so this row ends with the same words as
        // "neither".
        QTest::newRow("numbers") << QVariant(1.4) << QVariant(120) << u"开发版"_s;
        QTest::newRow("neither") << QVariant() << QVariant() << u"开发版"_s;
    }
    void versionTexts()
    {
        QFETCH(QVariant, version);
        QFETCH(QVariant, build);
        QFETCH(QString, text);
        QVariantMap info;
        // An invalid variant leaves the key out of the map altogether; inserting it would test a
        // present but empty value.
        if (version.isValid())
            info.insert(BundleInfo::versionKey, version);
        if (build.isValid())
            info.insert(BundleInfo::buildKey, build);
        QCOMPARE(ProfileViewModel::versionText(info), text);
    }

    void initialsAndLinks()
    {
        QCOMPARE(ProfileViewModel::firstCharacter(u"演示商家"_s), u"演"_s);
        // One character as the reader sees it, not one QChar: the emoji takes two UTF-16 units,
        // and the "e" below keeps its combining accent.
        QCOMPARE(ProfileViewModel::firstCharacter(u"😀shop"_s), u"😀"_s);
        QCOMPARE(ProfileViewModel::firstCharacter(u"e\u0301clair"_s), u"e\u0301"_s);
        QCOMPARE(ProfileViewModel::firstCharacter(QString()), QString());
        QCOMPARE(ProfileViewModel::legalUrl(QUrl(u"https://example.com/site"_s), u"legal/service/"_s),
                 QUrl(u"https://example.com/site/legal/service/"_s));
        QCOMPARE(ProfileViewModel::legalUrl(QUrl(u"https://example.com/"_s), u"legal/privacy/"_s),
                 QUrl(u"https://example.com/legal/privacy/"_s));
    }

    // ---- the view model against the double ----

    void initialState()
    {
        // Made by hand and not through makePage(), to see the state before hooks, application
        // state or activation are set.
        ProfileViewModel page;
        QCOMPARE(page.activeTab(), u"overview"_s);
        QVERIFY(!page.profile());
        QVERIFY(!page.hasLoaded());
        QVERIFY(!page.isRefreshing());
        QCOMPARE(page.appliedProfileSectionRequestRevision(), 0);
        QCOMPARE(ProfileViewModel::tabs().size(), 2);
        QCOMPARE(ProfileViewModel::tabs().at(1).toMap().value(u"label"_s).toString(), u"关于nimbrel"_s);
        // Without a profile the name comes from the application state; account and phone are "-".
        page.setAppState(m_app.get());
        QCOMPARE(page.displayName(), m_app->profileName());
        QCOMPARE(page.accountName(), u"-"_s);
        QCOMPARE(page.boundPhone(), u"-"_s);
        QVERIFY(page.avatarSource().isEmpty());
    }

    void firstLoadOncePerPage()
    {
        makePage();
        // Lets the event loop run, so that a request posted for later would have been sent before
        // the check.
        QTest::qWait(0);
        QVERIFY(m_backend.requestsTo(kProfilePath).isEmpty()); // never active: no request

        // Leaving before the first frame: no request, and the next activation loads.
        m_activation->setActive(true);
        m_activation->setActive(false);
        m_activation->setActive(true);
        QTRY_VERIFY(m_page->hasLoaded());
        // Two activations in a row led to a single request.
        QCOMPARE(m_backend.requestsTo(kProfilePath).size(), 1);
        QVERIFY(m_page->profile() && m_page->profile()->user);
        QCOMPARE(m_page->displayName(), u"演示商家"_s);
        QCOMPARE(m_page->avatarInitial(), u"演"_s);
        QVERIFY(m_toasts.isEmpty());

        // Later visits cost nothing.
        m_activation->setActive(false);
        m_activation->setActive(true);
        // As above, the loop runs while the page is active, so a repeated load would show in the
        // count.
        QTest::qWait(0);
        m_activation->setActive(false);
        QCOMPARE(m_backend.requestsTo(kProfilePath).size(), 1);
    }

    void profileFields_data()
    {
        QTest::addColumn<QJsonObject>("user");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("phone");
        // The name is the first non-empty one of nickname, username and phone, and the placeholder
        // when all are missing; the rows take these away one by one.
        QTest::newRow("nickname") << QJsonObject{{u"id"_s, u"10001"_s}, {u"nickname"_s, u"小店"_s}, {u"username"_s, u"shop"_s},
                                                 {u"phone"_s, u"13800138000"_s}}
                                  << u"小店"_s << u"shop"_s << u"13800138000"_s;
        QTest::newRow("empty nickname") << QJsonObject{{u"id"_s, u"10001"_s}, {u"nickname"_s, u""_s}, {u"username"_s, u"shop"_s}}
                                        << u"shop"_s << u"shop"_s << u"-"_s;
        // An empty username is passed over for the name, but the account line shows it as it is;
        // "-" stands for a missing field.
        QTest::newRow("empty username") << QJsonObject{{u"id"_s, u"10001"_s}, {u"username"_s, u""_s}, {u"phone"_s, u"139"_s}}
                                        << u"139"_s << u""_s << u"139"_s;
        QTest::newRow("nothing") << QJsonObject{{u"id"_s, u"10001"_s}} << u"nimbrel用户"_s << u"-"_s << u"-"_s;
    }
    void profileFields()
    {
        QFETCH(QJsonObject, user);
        QFETCH(QString, name);
        QFETCH(QString, account);
        QFETCH(QString, phone);
        // Scripted before the page is activated, since the activation sends the request that takes
        // this answer.
        m_backend.script(kProfilePath, profileAnswer(user));
        loadedPage();
        // The placeholder is shown in the interface language; the application keeps it as it is.
        const QString shown = name == UserProfile::placeholderName ? L10n::tr(name) : name;
        QCOMPARE(m_page->displayName(), shown);
        QCOMPARE(m_page->accountName(), account);
        QCOMPARE(m_page->boundPhone(), phone);
        // left(1) is enough because each name in the table starts with a character of one UTF-16
        // unit. An emoji would need firstCharacter().
        QCOMPARE(m_page->avatarInitial(), shown.left(1));
        QCOMPARE(m_app->profileName(), name); // the whole application takes it
        // The application state is shared by the tests, and it now carries this row's name.
        waitForTask(m_app->loginWithAccount(u"demo"_s, u"demo1234"_s)); // back to the fixture's profile
    }

    void failedFirstLoadIsNotRepeated()
    {
        // The scripted answer serves one request: the refresh further down succeeds without a new
        // script.
        m_backend.script(kProfilePath, FakeBackend::fail(500, u"服务繁忙"_s));
        loadedPage();
        // Shown once, in the kind its words call for.
        QCOMPARE(m_toasts.size(), 1);
        QVERIFY2(m_toasts.first().endsWith(u":服务繁忙"_s), qPrintable(m_toasts.first()));
        QVERIFY(!m_page->profile());
        m_activation->setActive(false);
        m_activation->setActive(true);
        QTest::qWait(0);
        // A failed load still counts as the page's first, so coming back does not repeat it, or
        // its message, on each visit.
        QCOMPARE(m_backend.requestsTo(kProfilePath).size(), 1);

        // The button loads again; a success says nothing.
        m_toasts.clear();
        waitForTask(m_page->refreshProfile());
        QCOMPARE(m_backend.requestsTo(kProfilePath).size(), 2);
        QVERIFY(m_page->profile());
        QVERIFY(m_toasts.isEmpty());
        QVERIFY(!m_page->isRefreshing());
    }

    void oneRefreshAtATime()
    {
        loadedPage();
        m_backend.clearRequests();
        // The answer has to be outstanding while the second refresh is tried, or there would be
        // nothing to refuse it for.
        m_backend.scriptCall(kProfilePath, {{}, {}, 300});
        // The coroutine runs up to its first wait before the call returns, so isRefreshing() is
        // already true on the next line.
        auto first = m_page->refreshProfile();
        QVERIFY(m_page->isRefreshing());
        waitForTask(m_page->refreshProfile()); // refused at once
        // The refused call must not clear the flag, which belongs to the refresh still under way.
        QVERIFY(m_page->isRefreshing());
        waitForTask(std::move(first));
        QVERIFY(!m_page->isRefreshing());
        // Two calls, one request: the second was turned away and not queued for later.
        QCOMPARE(m_backend.requestsTo(kProfilePath).size(), 1);

        // A failed refresh shows its error and keeps the last profile.
        m_backend.script(kProfilePath, FakeBackend::fail(500, u"服务繁忙"_s));
        waitForTask(m_page->refreshProfile());
        QCOMPARE(m_toasts.size(), 1);
        QVERIFY(m_page->profile());
        QCOMPARE(m_page->displayName(), u"演示商家"_s);
    }

    // An answer that arrives after the account changed belongs to no one shown now.
    void lateAnswerAfterAccountChangeIsDropped()
    {
        makePage();
        // The page's answer is held until the sign-in has changed the account.
        std::function<void()> answerPage;
        // Its id and name appear nowhere else in the fixture, so any trace of this answer in the
        // page or the application would be plain to see.
        HttpResponse late = profileAnswer({{u"id"_s, u"77777"_s}, {u"nickname"_s, u"别的账号"_s}});
        // The double hands over a function that sends the answer. Keeping it lets the test choose
        // the moment, without timers.
        late.held = [&answerPage](std::function<void()> answerNow) { answerPage = std::move(answerNow); };
        m_backend.scriptCall(kProfilePath, {{}, late, 0});
        // Started directly and not by activation, so that the test holds the task and can wait for
        // its end.
        auto loading = m_page->loadProfile();
        // Waits until the request has reached the double. Signing in earlier would change the
        // order under test, and calling an empty std::function throws.
        QTRY_VERIFY(answerPage);
        QCOMPARE(m_backend.requestsTo(kProfilePath).size(), 1);
        // The same user signs in again, so the current id is 10001 before and after; comparing
        // that id alone would not show that a new sign-in took place.
        waitForTask(m_app->loginWithAccount(u"demo"_s, u"demo1234"_s));
        answerPage();
        waitForTask(std::move(loading));
        QCOMPARE(m_app->currentUserId(), u"10001"_s);
        QCOMPARE(m_app->profileName(), u"演示商家"_s);
        // The answer leaves no trace: the page has no profile, the application keeps its name, and
        // the user sees no message.
        QVERIFY(!m_page->profile());
        QVERIFY(m_toasts.isEmpty());
    }

    void sectionRequests()
    {
        // A request made before the page exists is applied when it first comes on screen.
        m_app->requestedProfileSection = AppProfileSection::about;
        // The revision marks a request as new, since the section alone cannot: asking for "about"
        // twice leaves the same value. The page remembers the revision it has applied.
        ++m_app->profileSectionRequestRevision;
        makePage();
        QCOMPARE(m_page->activeTab(), u"overview"_s);
        m_activation->setActive(true);
        // Checked without waiting: the tab is switched within setActive(), before the profile has
        // loaded.
        QCOMPARE(m_page->activeTab(), u"about"_s);
        QCOMPARE(m_page->appliedProfileSectionRequestRevision(), m_app->profileSectionRequestRevision);

        // Coming back without a new request keeps the user's tab.
        m_page->setActiveTab(u"overview"_s);
        // The revision has not moved since it was applied, so the old "about" request must not
        // override the user's choice.
        m_activation->setActive(false);
        m_activation->setActive(true);
        QCOMPARE(m_page->activeTab(), u"overview"_s);

        // The top bar's request while the page is shown: the route is asked for again.
        m_page->setActiveTab(u"about"_s);
        m_app->requestedProfileSection = AppProfileSection::overview;
        ++m_app->profileSectionRequestRevision;
        // The page is already on screen, so the new request is picked up through reactivate(),
        // without leaving and returning.
        m_activation->reactivate();
        QCOMPARE(m_page->activeTab(), u"overview"_s);
        // Lets the load begun by the first activation finish before cleanup() destroys the page.
        QTRY_VERIFY(m_page->hasLoaded());
    }

    // ---- the about tab through the feed double ----

    void aboutTabDrivesTheUpdater()
    {
        UpdateServiceHarness h;
        AppUpdateService &service = h.make();
        // The service is handed over before the activation, because activating is what starts the
        // automatic checks.
        loadedPage(&service);
        // Each activation starts the automatic checks and asks the gate again.
        QVERIFY(service.hasStartedAutomaticChecks());
        // value(0) gives 0 for an empty list, so a wait that was not requested fails the
        // comparison instead of stopping the program.
        QCOMPARE(h.sleeper.requested.value(0), 5.0);

        // Without a package the button checks (user initiated) and downloads.
        waitForTask(m_page->performUpdateAction());
        // One press went through both the check and the download.
        QCOMPARE(service.state(), AppUpdateService::State::ready);
        QVERIFY(service.downloadedPackagePath());
        QCOMPARE(service.actionTitle(), u"打开安装包"_s);

        // While a raw send holds the gate, opening waits; the status says why.
        h.busyRule = [] { return true; };
        waitForTask(m_page->performUpdateAction());
        // The package stays downloaded but unopened; the state, not an error, tells the user to
        // wait.
        QVERIFY(h.opened.isEmpty());
        QCOMPARE(service.state(), AppUpdateService::State::busy);

        // Deferred, the button still opens the package on disk.
        h.busyRule = [] { return false; };
        QVERIFY(service.canSnooze());
        m_page->snooze();
        QCOMPARE(service.state(), AppUpdateService::State::deferred);
        QCOMPARE(service.actionTitle(), u"打开安装包"_s);
        // The package is already on disk, so this press opens it, and `opened` gets its single
        // entry: the busy press before left none.
        waitForTask(m_page->performUpdateAction());
        QCOMPARE(h.opened.size(), 1);
        // The opener gets a private copy of the checked package.
        QCOMPARE(h.opened.first(), h.openedCopy());
    }

    void legalLinks()
    {
        makePage();
        // Not configured: both links are disabled and open nothing.
        QVERIFY(!m_page->legalLinksEnabled());
        m_page->openServiceAgreement();
        QVERIFY(m_opened.isEmpty());

        qputenv("NIMBREL_WEBSITE_BASE_URL", "https://www.example.com/site");
        // The same page object now has its links enabled, so the setting is read at the time of
        // the call and not kept from when the page was made.
        QVERIFY(m_page->legalLinksEnabled());
        m_page->openServiceAgreement();
        m_page->openPrivacyPolicy();
        // Cleared before the comparison, because a failed QCOMPARE returns at once and would leave
        // the variable set for the tests that follow.
        qunsetenv("NIMBREL_WEBSITE_BASE_URL");
        QCOMPARE(m_opened, QList<QUrl>({QUrl(u"https://www.example.com/site/legal/service/"_s),
                                        QUrl(u"https://www.example.com/site/legal/privacy/"_s)}));
        QVERIFY(m_page->smallPrint().contains(QString::number(QDate::currentDate().year())));
    }

    // An updater that may not check shows no release, no notes, no defer and a disabled button.
    void aboutTabOfAnUninstalledApplication()
    {
        UpdateServiceHarness h;
        // false makes an updater that may not check, which is the state of an application that was
        // not installed.
        AppUpdateService &service = h.make(false);
        // The style has to be chosen before any QML that imports Qt Quick Controls is loaded. A
        // fixed one keeps the page the same on each desktop.
        QQuickStyle::setStyle(u"Basic"_s);
        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        NavigationState navigation;
        PageActivationState activation;
        // Declared after the engine, the navigation and the activation, so it is destroyed before
        // them.
        std::unique_ptr<QObject> page = createPage(engine, navigation, activation, service);
        QVERIFY(page);
        auto *viewModel = page->property("viewModel").value<ProfileViewModel *>();
        QVERIFY(viewModel);
        // The tab is opened first because an item inside a hidden parent also reads as not
        // visible, whatever its own rule says. The page is not activated, so no profile is
        // requested.
        viewModel->setActiveTab(u"about"_s);
        QVERIFY(!findNamed(page.get(), u"profileUpdateButton"_s)->property("enabled").toBool());
        QVERIFY(!findNamed(page.get(), u"profileReleaseLine"_s)->property("visible").toBool());
        QVERIFY(!findNamed(page.get(), u"profileReleaseNotes"_s)->property("visible").toBool());
        QVERIFY(!findNamed(page.get(), u"profileSnoozeButton"_s)->property("visible").toBool());
        QVERIFY(!findNamed(page.get(), u"profileUpdateProgress"_s)->property("visible").toBool());
        QCOMPARE(findNamed(page.get(), u"profileUpdateButton"_s)->property("text").toString(), u"检查更新"_s);
    }

    // A picture the server does not have leaves the initial; a picture that is not on the web is never asked for.
    void avatarFallbacks_data()
    {
        QTest::addColumn<QString>("head");
        QTest::addColumn<int>("status");
        QTest::newRow("missing") << u"missing.png"_s << 3;      // Image.Error
        QTest::newRow("file") << u"file:///etc/hosts"_s << 0;  // Image.Null
    }
    void avatarFallbacks()
    {
        QFETCH(QString, head);
        QFETCH(int, status);
        // A head with a colon is a full address already; a bare name becomes a picture on the
        // double.
        const QString address = head.contains(u':') ? head : pictureURL(head);
        m_backend.script(kProfilePath, profileAnswer({{u"id"_s, u"10001"_s}, {u"nickname"_s, u"演示商家"_s},
                                                      {u"head"_s, address}}));
        UpdateServiceHarness h;
        AppUpdateService &service = h.make();
        QQuickStyle::setStyle(u"Basic"_s);
        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        NavigationState navigation;
        PageActivationState activation;
        std::unique_ptr<QObject> page = createPage(engine, navigation, activation, service);
        QVERIFY(page);
        auto *viewModel = page->property("viewModel").value<ProfileViewModel *>();
        QVERIFY(viewModel);
        activation.setActive(true);
        QTRY_VERIFY(viewModel->hasLoaded());
        QObject *avatar = findNamed(page.get(), u"profileAvatarImage"_s);
        // The picture loads in the background, so its status is waited for. The file row stays at
        // 0, since its address is not handed to the image.
        QTRY_COMPARE(avatar->property("status").toInt(), status);
        QVERIFY(!avatar->property("visible").toBool());
        QCOMPARE(viewModel->avatarInitial(), u"演"_s);
        for (const HttpRecordedRequest &request : m_backend.requests())
            QVERIFY(!request.path.startsWith("/etc"));
    }

    // ---- the page drawn ----

    void pageFitsInEveryLanguage_data()
    {
        QTest::addColumn<QString>("code");
        // One row for each language of the catalogue, so a new language is covered without a
        // change here and a failure names its language.
        for (const QString &code : LocalizationCatalog::languages())
            QTest::newRow(qPrintable(code)) << code;
    }
    void pageFitsInEveryLanguage()
    {
        // The shell makes the page when the merchant first opens it, in the language already chosen.
        QFETCH(QString, code);
        AppLocalization::shared().setCode(code);
        // Restores the language on every way out, including the early return of a failed check.
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_s); });
        UpdateServiceHarness h;
        // The second line of the notes gives the layout more than one line to fit, and the package
        // lets the updater get as far as "ready".
        h.feed.setNewerRelease(u"2.4.0"_s, u"118"_s, u"修复打印队列偶发卡住的问题\n优化直播间切换速度"_s,
                               FakeUpdateFeed::debianPackage(u"2.4.0"_s, u"118"_s, 8192));
        AppUpdateService &service = h.make();
        // Done before the page exists, so the about tab has its release, notes and buttons from
        // the first drawing.
        waitForTask(service.checkAndDownload(true));
        QCOMPARE(service.state(), AppUpdateService::State::ready);
        // The spaces before the picture's address are deliberate: avatarSource() below must equal
        // the address without them.
        m_backend.script(kProfilePath,
                         profileAnswer({{u"id"_s, u"10001"_s}, {u"nickname"_s, u"演示商家"_s}, {u"username"_s, u"demo"_s},
                                        {u"phone"_s, u"13800138000"_s}, {u"head"_s, QString(u"  "_s + pictureURL(u"avatar.png"_s))}}));

        QQuickStyle::setStyle(u"Basic"_s);
        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        NavigationState navigation;
        PageActivationState activation;
        std::unique_ptr<QObject> object = createPage(engine, navigation, activation, service);
        auto *page = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(page);
        auto *viewModel = page->property("viewModel").value<ProfileViewModel *>();
        QVERIFY(viewModel);
        QQuickWindow window;
        window.setColor(QColor(245, 246, 248));
        // Sized before it is shown: a window shown at 0 x 0 draws nothing worth checking.
        window.resize(ShellArea::page(ShellArea::smallestWindow));
        // This sets the visual parent only, which is enough to draw the page; `object` still owns
        // it.
        page->setParentItem(window.contentItem());
        // No layout stands above the page here, so it does not follow the window and needs its
        // size set at each resize.
        page->setSize(window.size());
        window.show();
        activation.setActive(true);
        QTRY_VERIFY(viewModel->hasLoaded());
        QCOMPARE(viewModel->avatarSource(), QUrl(pictureURL(u"avatar.png"_s)));
        QObject *avatar = findNamed(page, u"profileAvatarImage"_s);
        QVERIFY(avatar);
        QTRY_COMPARE(avatar->property("status").toInt(), 1); // Image.Ready
        // Decoded at the shown size, not at the picture's own.
        QVERIFY(avatar->property("implicitHeight").toReal() <= 52 * window.devicePixelRatio() + 0.5);

        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + u"/fit"_s;
        QVERIFY(QDir().mkpath(folder));
        // Collected over both tabs and both sizes and checked at the end, so that one run reports
        // them together and all pictures are saved first.
        QStringList faults;
        // "about" comes last because the checks after the loop need that tab open.
        for (const QString &tab : {u"overview"_s, u"about"_s}) {
            viewModel->setActiveTab(tab);
            for (const QSize size : {ShellArea::page(ShellArea::smallestWindow), ShellArea::page(ShellArea::defaultWindow)}) {
                window.resize(size);
                page->setSize(size);
                // Grabbing renders a frame at the new size, so the layout is up to date when
                // LayoutFit measures it.
                const QImage picture = window.grabWindow();
                // The name carries tab, size and language, so no picture of a run overwrites
                // another.
                QVERIFY(picture.save(folder + u"/profile-%1-%2x%3-%4.png"_s.arg(tab).arg(size.width())
                                                  .arg(size.height()).arg(code)));
                for (const QString &fault : LayoutFit::faults(page))
                    faults.append(u"%1 %2 %3x%4: %5"_s.arg(tab, code).arg(size.width()).arg(size.height()).arg(fault));
            }
        }
        // The about tab shows the found release and its notes, in the interface's words.
        QVERIFY(findNamed(page, u"profileReleaseNotes"_s)->property("visible").toBool());
        QVERIFY(findNamed(page, u"profileSnoozeButton"_s)->property("visible").toBool());
        // The exact words are written here for Chinese alone; the other languages are held to the
        // layout and visibility checks.
        if (code == u"zh-Hans"_s)
            QCOMPARE(findNamed(page, u"profileReleaseLine"_s)->property("text").toString(), u"最新版本 2.4.0（构建 118）"_s);
        // At most 30 faults are printed, to keep the message readable when a whole page is off.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 30).join(u'\n')));
    }
};

NIMBREL_PAGE_TEST_MAIN(TestProfile)

} // namespace tst_profile

#include "tst_profile.moc"
