// The capture console's Facebook tab against the Facebook site and gateway doubles with Debian's
// chromium: the account's own lives are discovered after the sign-in, one is connected (display
// only, with the "历史/回复" badge on history), both modes are drawn in every language with no
// text leaving its box, and the local sign-out deletes the login.
#include "FacebookCompactWriter.h"
#include "FakeFacebookGateway.h"
#include "FakeFacebookSite.h"
#include "TestCertificates.h"
#include "app/Localization.h"
#include "capture/LocalLiveTestModel.h"
#include "capture/facebook/FacebookBrowserProfile.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "support/LayoutFit.h"
#include "ui/CatalogTranslator.h"
#include "support/BrowserLimits.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"

namespace tst_capture_facebook_panel {

namespace {
// Walks the real QML console page through one long scenario against local doubles. The setup
// starts the doubles and points the profile folder and environment at them; the test then takes a
// single model through discovery, a chosen live, a pasted link and the sign-out. The stages depend
// on their order, since each uses the sign-in, the gate or the comments left by the one before.
// Layout faults of both modes are gathered on the way and judged only at the end.
const QString ownLive = QStringLiteral("4000000001");
// Owned by the Page, not the account, so finding it proves that the discovery also reads managed
// Pages.
const QString pageLive = QStringLiteral("4000000002");

// The number sets the comment's id, author, name and text: 2 gives author 7002 and "want 2".
// Callers take a fresh number for each comment of a connection, so no two are alike.
FacebookCompactWriter::Comment viewer(int number, qint64 createdTime, const QString &video)
{
    FacebookCompactWriter::Comment comment;
    comment.video = video;
    comment.number = QString::number(number);
    comment.authorID = QString::number(7000 + number);
    comment.name = QStringLiteral("Viewer ") + QString::number(number);
    comment.text = QStringLiteral("want ") + QString::number(number);
    comment.createdTime = createdTime;
    return comment;
}
} // namespace

class TestCaptureFacebookPanel : public QObject {
    Q_OBJECT

    FakeFacebookSite m_site;
    // Sends the comments, while m_site serves the pages. Both are members so that they outlast
    // every browser the test starts.
    FakeFacebookGateway m_gateway;
    // Takes the place of the application support directory, so the login made here never touches a
    // real profile.
    QTemporaryDir m_data;
    QTemporaryDir m_tools;

    // Expects a connected model subscribed to `video`, because each language needs a comment to
    // arrive. Faults are returned rather than asserted: QVERIFY cannot be used in a function that
    // returns a value, and one run then names every language at fault. `number` is advanced for
    // the caller; starting from 2, the first comment sent is 3.
    QStringList drawEveryLanguage(QQuickWindow &window, QQuickItem *panel, LocalLiveTestModel *facebook,
                                  const QString &name, const QString &video, int &number)
    {
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + QStringLiteral("/fit");
        QDir().mkpath(folder);
        QStringList faults;
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            // A retranslated label keeps its old width until its text changes: draw after the
            // next comment has arrived.
            const int before = facebook->total();
            m_gateway.send(FacebookCompactWriter::commentPacket(
                {viewer(++number, QDateTime::currentSecsSinceEpoch() + 1, video)}));
            // The total was read before the send, so only an arrival after it ends the wait. A
            // time-out is noted as a fault and the language is drawn all the same.
            if (!QTest::qWaitFor([&] { return facebook->total() > before; }, scaledWaitMs(BrowserLimits::patientMs)))
                faults.append(code + QStringLiteral(": no comment arrived"));
            // The model's states and the discovery's summary are shown in the chosen language.
            for (const auto &[line, source] : {std::pair{"statusLine", facebook->status()}, std::pair{"activityLine", facebook->activity()}}) {
                auto *item = panel->findChild<QQuickItem *>(QLatin1String(line));
                // The model keeps its texts in Chinese and the page translates them, so a label
                // equal to the model's text was not translated. Chinese itself is left out, as
                // there the two are meant to be equal.
                if (code != u"zh-Hans" && item && !source.isEmpty() && item->property("text").toString() == source)
                    faults.append(code + QStringLiteral(": shown untranslated: ") + source);
            }
            // Grabbing renders the window, so the sizes checked below belong to this language's
            // layout.
            const QImage picture = window.grabWindow();
            picture.save(folder + QStringLiteral("/capture-facebook-panel-%1-%2.png").arg(name, code));
            for (const char *part : {"facebookMode", "facebookMyLives", "commentList"}) {
                auto *item = panel->findChild<QQuickItem *>(QLatin1String(part));
                // One list of parts serves both modes; a part the current mode does not show has
                // no layout to judge.
                if (!item || !item->isVisible())
                    continue;
                for (const QString &fault : LayoutFit::faults(item))
                    faults.append(code + QStringLiteral(": ") + fault);
            }
        }
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        return faults;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(BrowserLimits::hasDisplay(), BrowserLimits::noDisplayText);
        QVERIFY(m_site.start());
        QVERIFY(m_gateway.start());
        m_site.setGatewayEndpoint(m_gateway.endpoint());
        m_site.setAccount(QStringLiteral("1001"), QStringLiteral("Ann Seller"), 2500);
        // One managed Page and one live for each owner give the two rooms and the "1 个可管理主页" that
        // the test expects.
        m_site.addIdentity({QStringLiteral("20001"), QStringLiteral("Shoe Shop"), {}});
        m_site.setManagedPages({QStringLiteral("20001")});
        m_site.addVideo({ownLive, QStringLiteral("1001"), QStringLiteral("Sale"), FakeFacebookVideo::State::live, true});
        m_site.addVideo({pageLive, QStringLiteral("20001"), QStringLiteral("Shoes"), FakeFacebookVideo::State::live, true});
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_data.path());
        // The setting is built from the running doubles, so they are started first, and it must be
        // in the environment before the page creates its model.
        qputenv("NIMBREL_FACEBOOK_HOSTS", m_site.hostsSetting(m_gateway.host()).toUtf8());
        qputenv("NIMBREL_TEST_CA_FILE", TestCertificates::authorityFile().toUtf8());
        qputenv("NIMBREL_BROWSER", FakeFacebookSite::writeBrowserWrapper(m_tools.path()).toUtf8());
        BrowserLimits::allowSlowBrowsers();
        FacebookBrowserProfile::setAccount(QStringLiteral("console-user"));
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        // Rooms or input saved by an earlier run would otherwise come back into the panel.
        for (const char *key : {"local-live-rooms-Facebook", "local-live-input-Facebook"})
            UserDefaults::standard().remove(QString::fromLatin1(key));
    }

    void tabDiscoversConnectsAndLogsOut()
    {
        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Nimbrel/LocalLiveTestView.qml")));
        std::unique_ptr<QObject> object(component.create());
        auto *view = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(view, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(1180, 980);
        // This sets only the visual parent: `object` still owns the view. Declared last, the
        // window is destroyed first and lets go of the view, which is then deleted before its
        // engine.
        view->setParentItem(window.contentItem());
        view->setSize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *tabs = view->findChild<QObject *>(QStringLiteral("consoleTabs"));
        // The panel must be on the tab in front, or its parts would count as hidden and go
        // unchecked.
        if (tabs)
            tabs->setProperty("currentIndex", 1);

        auto *testConsole = view->property("testConsole").value<QObject *>();
        auto *facebook = qobject_cast<LocalLiveTestModel *>(testConsole->property("facebook").value<QObject *>());
        QVERIFY(facebook);
        QVERIFY(facebook->available());
        QQuickItem *panel = view->findChild<QQuickItem *>(QStringLiteral("panel-Facebook"));
        QVERIFY(panel);

        // My lives: the discovery waits for the sign-in, then lists the account's and its Page's lives.
        facebook->setFacebookMyLive(true);
        facebook->facebookModeChanged();
        QVERIFY(!facebook->canConnect());
        facebook->discoverFacebook();
        // Must hold as soon as the call returns: otherwise the wait below could pass before the
        // discovery had begun.
        QVERIFY(facebook->checking());
        QTRY_VERIFY_WITH_TIMEOUT(!facebook->checking(), BrowserLimits::patientMs);
        QVERIFY2(!facebook->hasError(), qPrintable(facebook->errorText()));
        QCOMPARE(facebook->facebookRooms().size(), 2);
        // The account's own live is selected without a click, which is why connecting is possible
        // right after the discovery.
        QCOMPARE(facebook->selectedFacebookID(), ownLive);
        QCOMPARE(facebook->status(), QStringLiteral("请选择要连接的个人或主页直播。"));
        QCOMPARE(facebook->activity(), QStringLiteral("Facebook 登录已保存在本机 · 已识别 1 个可管理主页"));
        QVERIFY(facebook->canConnect());
        // The discovery's summary, a filled-in template, is shown whole in every language.
        QStringList untranslated;
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            auto *line = panel->findChild<QQuickItem *>(QStringLiteral("activityLine"));
            QVERIFY(line);
            // Same comparison as in drawEveryLanguage, made before connecting, while the line
            // still holds the discovery's summary.
            if (code != u"zh-Hans" && line->property("text").toString() == facebook->activity())
                untranslated << code;
        }
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(u' ')));

        // The chosen live is confirmed again in the browser, then its comments are shown.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Set before connecting, because the gateway sends it upon the subscription. Being ten
        // minutes old, the comment counts as history and makes initial() 1.
        m_gateway.setPacketsOnSubscribe(
            {FacebookCompactWriter::commentPacket({viewer(1, now - 600, ownLive)}, std::nullopt, true)});
        facebook->perform(true);
        QTRY_VERIFY2_WITH_TIMEOUT(facebook->connected(),
                                  qPrintable(facebook->status() + u' ' + facebook->errorText()), 90000);
        // Sent only once connected, so it is a new comment: the total reaches 2 while initial()
        // stays 1.
        m_gateway.send(FacebookCompactWriter::commentPacket({viewer(2, QDateTime::currentSecsSinceEpoch() + 1, ownLive)}));
        QTRY_VERIFY2_WITH_TIMEOUT(facebook->total() >= 2,
                                  qPrintable(facebook->status() + u' ' + facebook->errorText() + u' ' +
                                             QString::number(facebook->total())), 90000);
        QVERIFY(facebook->connected());
        QCOMPARE(facebook->initial(), 1);
        int number = 2;
        QStringList faults = drawEveryLanguage(window, panel, facebook, QStringLiteral("mine"), ownLive, number);

        // A pasted link: the same live through the typed address.
        facebook->setFacebookMyLive(false);
        facebook->facebookModeChanged();
        // The next connection needs a browser of its own, so the one from the first mode must have
        // released the gate.
        QTRY_VERIFY_WITH_TIMEOUT(!FacebookBrowserGate::isTaken(), BrowserLimits::patientMs);
        facebook->setInput(m_site.watchURL(ownLive));
        m_gateway.setPacketsOnSubscribe(
            {FacebookCompactWriter::commentPacket({viewer(50, QDateTime::currentSecsSinceEpoch() - 600, ownLive)}, std::nullopt, true)});
        facebook->perform(true);
        QTRY_VERIFY_WITH_TIMEOUT(facebook->connected() && facebook->total() >= 1, BrowserLimits::patientMs);
        // The next comments start at 101, clear of number 50 sent on the subscription.
        number = 100;
        faults += drawEveryLanguage(window, panel, facebook, QStringLiteral("link"), ownLive, number);

        // The sign-out deletes this account's browser folder once no browser is owned.
        facebook->stop();
        // The login cannot be cleared while a browser holds the gate, and stop() does not wait for
        // its release.
        QTRY_VERIFY_WITH_TIMEOUT(!FacebookBrowserGate::isTaken(), BrowserLimits::patientMs);
        facebook->logoutFacebook();
        QVERIFY2(!facebook->hasError(), qPrintable(facebook->errorText()));
        QCOMPARE(facebook->status(), QStringLiteral("Facebook 已退出本机登录。"));
        // Checked without waiting: the folder has to be gone by the time logoutFacebook() returns.
        QVERIFY(!QFileInfo::exists(*FacebookBrowserProfile::root() + QStringLiteral("/Browser")));
        // Left to the end so that a label that is too wide does not keep the sign-out from being
        // tested.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

NIMBREL_PAGE_TEST_MAIN(TestCaptureFacebookPanel)

} // namespace tst_capture_facebook_panel

#include "tst_capture_facebook_panel.moc"
