// The capture console's Shopee panel with saved rooms, the room card and first-answer badges,
// reached by querying and connecting against the Shopee double with Debian's chromium, then drawn
// in every language: the pictures go under the build folder and no text may leave its box.
#include "FakeShopee.h"
#include "TestCertificates.h"
#include "app/Localization.h"
#include "core/AppText.h"
#include "capture/LocalLiveTestModel.h"
#include "capture/browser/HeadlessBrowser.h"
#include "capture/shopee/ShopeeLocalLiveReceiver.h"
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

#include <sys/stat.h>

namespace tst_capture_shopee_panel {

// Brings the real QML page into a state with every part worth drawing, then checks its texts and
// layout language by language. The setup points the browser, hosts and runtime folder at the
// double before the page exists. The test first saves one room without connecting, then connects
// to another by link, and the comments received there feed the counters and the list. Layout
// faults are collected over all languages and reported after the receiver has stopped and its
// browser profiles are gone.
class TestCaptureShopeePanel : public QObject {
    Q_OBJECT

    FakeShopee m_shopee;
    QTemporaryDir m_tools;
    // Serves as XDG_RUNTIME_DIR, where the browser profiles are made; the test's last wait watches
    // it for leftovers.
    QTemporaryDir m_runtime;

private slots:
    void initTestCase()
    {
        m_shopee.seedDemo();
        QVERIFY(m_shopee.start());
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        // The XDG specification wants this folder open to its owner alone, hence the mode 0700 set
        // just above.
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        qputenv("NIMBREL_SHOPEE_HOSTS", m_shopee.standIn().toUtf8());
        qputenv("NIMBREL_TEST_CA_FILE", TestCertificates::authorityFile().toUtf8());
        qputenv("NIMBREL_BROWSER", FakeShopee::writeBrowserWrapper(m_tools.path()).toUtf8());
        BrowserLimits::allowSlowBrowsers();
        // Changes the default for the whole process, so it comes before the page can create a
        // receiver.
        ShopeeLocalLiveReceiver::defaultTiming() = {300, 30'000};
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        // The console restores its saved rooms: start from none.
        for (const char *key : {"local-live-rooms-Shopee", "local-live-input-Shopee"})
            UserDefaults::standard().remove(QString::fromLatin1(key));
    }

    void panelDrawnInEveryLanguage()
    {
        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Nimbrel/LocalLiveTestView.qml")));
        std::unique_ptr<QObject> object(component.create());
        auto *view = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(view, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(1180, 980);
        view->setParentItem(window.contentItem());
        view->setSize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto *testConsole = view->property("testConsole").value<QObject *>();
        auto *shopee = qobject_cast<LocalLiveTestModel *>(testConsole->property("shopee").value<QObject *>());
        QVERIFY(shopee);
        shopee->setInput(u"uid:sg:880002"_qs);
        // With false the room is only looked up and saved, which the status confirms; true, used
        // below, goes on to connect.
        shopee->perform(false);
        // Waiting for the saved room as well as the end of the check keeps the wait from passing
        // before the query has had its effect.
        QTRY_VERIFY2_WITH_TIMEOUT(!shopee->checking() && shopee->savedRooms().size() == 1,
                                  qPrintable(shopee->status() + u" / "_qs + shopee->errorText()), BrowserLimits::patientMs);
        QCOMPARE(shopee->status(), u"房间已保存 · 直播中"_qs);
        shopee->setInput(LocalLiveTestConsole::exampleShopeeLink());
        shopee->perform(true);
        // Three comments with one of them initial leave at least two later ones, so both counters
        // have something to show.
        QTRY_VERIFY2_WITH_TIMEOUT(shopee->total() >= 3, qPrintable(shopee->status() + u" / "_qs + shopee->errorText()), BrowserLimits::patientMs);
        QVERIFY(shopee->connected());
        QCOMPARE(shopee->initial(), 1);
        // Connecting saves its room too: the one queried by uid plus the one from the link.
        QCOMPARE(shopee->savedRooms().size(), 2);

        QQuickItem *panel = view->findChild<QQuickItem *>(QStringLiteral("panel-Shopee"));
        QVERIFY(panel);
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + QStringLiteral("/fit");
        QVERIFY(QDir().mkpath(folder));
        QStringList faults;
        for (const QString &code : LocalizationCatalog::languages()) {
            // Drawn right after the switch: every retranslated label must take its new width at once.
            AppLocalization::shared().setCode(code);
            // No comment is awaited first, unlike in the Facebook panel's test, so a label that
            // kept its old width would show up here.
            const QImage picture = window.grabWindow();
            QVERIFY(picture.save(folder + QStringLiteral("/capture-shopee-panel-%1.png").arg(code)));
            // The room card, the comments with their badges and the counters row beside the button.
            auto *counters = panel->findChild<QQuickItem *>(QStringLiteral("totalCount"));
            auto *subsequent = panel->findChild<QQuickItem *>(QStringLiteral("subsequentCount"));
            QVERIFY(counters && subsequent);
            // Each counter is one sentence of the language, its number placed where that language puts it.
            const auto sentence = [&code](const char *pattern, int number) {
                // The Chinese pattern is the catalog key; the number goes in after translation.
                // With 3 comments, 1 of them initial, the Chinese texts are "共 3 条" and "后续 2 条".
                return AppText::fill(LocalizationCatalog::shared().text(QString::fromUtf8(pattern), code),
                                     {QString::number(number)});
            };
            // The expected number is read from the model now, since more than the three comments
            // awaited may have come.
            QCOMPARE(counters->property("text").toString(), sentence("共 {0} 条", shopee->total()));
            QCOMPARE(subsequent->property("text").toString(), sentence("后续 {0} 条", shopee->total() - shopee->initial()));
            // The counters' parent is measured as a whole, so a long sentence that pushes its
            // neighbours out of the row is found as well.
            for (QQuickItem *part : {panel->findChild<QQuickItem *>(QStringLiteral("roomCard")),
                                     panel->findChild<QQuickItem *>(QStringLiteral("commentList")), counters->parentItem()}) {
                QVERIFY(part);
                for (const QString &fault : LayoutFit::faults(part))
                    faults.append(code + QStringLiteral(": ") + fault);
            }
        }
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        shopee->stop();
        // The profile folders disappear only after the stop, so wait for them before m_runtime
        // itself is removed.
        QTRY_VERIFY_WITH_TIMEOUT(
            QDir(m_runtime.path()).entryList({HeadlessBrowser::profilePrefix() + u"*"_qs}, QDir::Dirs).isEmpty(), BrowserLimits::patientMs);
        // Judged after the stop and the wait, so layout faults alone never leave a browser
        // running.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

NIMBREL_PAGE_TEST_MAIN(TestCaptureShopeePanel)

} // namespace tst_capture_shopee_panel

#include "tst_capture_shopee_panel.moc"
