// The update prompt drawn over a window of the smallest size, with a release the update service
// really found, downloaded and verified: its texts in each language, and pictures for a person.
#include "app/Localization.h"
#include "support/ChineseFixtures.h"
#include "support/LayoutFit.h"
#include "support/TaskWait.h"
#include "support/UpdateServiceHarness.h"
#include "ui/CatalogTranslator.h"
#include "app/WindowGeometry.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QtTest>

namespace tst_updateprompt {

namespace {
QObject *findNamed(QObject *root, const QString &name)
{
    QList<QObject *> pending{root};
    while (!pending.isEmpty()) {
        QObject *object = pending.takeFirst();
        if (object->objectName() == name)
            return object;
        pending.append(object->children());
        if (auto *item = qobject_cast<QQuickItem *>(object))
            for (QQuickItem *child : item->childItems())
                pending.append(child);
    }
    return nullptr;
}

// The prompt overlay over `service`, its texts following the language.
struct PromptOverlay {
    QQmlEngine engine;
    QQmlComponent component{&engine};
    std::unique_ptr<QObject> object;

    explicit PromptOverlay(AppUpdateService &service)
    {
        // The import path comes with the translation, so it goes in before the overlay loads.
        CatalogTranslator::installLiveTranslation(engine);
        component.loadUrl(QUrl(u"qrc:/Nimbrel/shell/AppUpdatePromptOverlay.qml"_qs));
        object.reset(component.createWithInitialProperties({{u"service"_qs, QVariant::fromValue<QObject *>(&service)}}));
    }
    QQuickItem *overlay() const { return qobject_cast<QQuickItem *>(object.get()); }
};

// Covers a window of the smallest size with `overlay` and shows it.
void showInSmallestWindow(QQuickWindow &window, QQuickItem *overlay)
{
    window.resize(WindowGeometry::minimumSize);
    overlay->setParentItem(window.contentItem());
    overlay->setSize(window.size());
    window.show();
}
} // namespace

class UpdatePromptTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

    void drawnWithAReadyRelease_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::newRow("zh-Hans") << u"zh-Hans"_qs << u"新版本 2.4.0（构建 118） 已下载"_qs;
        QTest::newRow("en") << u"en"_qs << u"Version 2.4.0 (build 118) downloaded"_qs;
        QTest::newRow("th") << u"th"_qs << QString();
    }

    void drawnWithAReadyRelease()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        UpdateServiceHarness h;
        // The publisher's own notes, written in Chinese: on an English page they are its text.
        const QString notes = u"修复打印队列偶发卡住的问题\n优化直播间切换速度\n新增 Shopee 直播间的评论筛选"_qs;
        ChineseFixtures::allowOnEnglishPages({notes});
        h.feed.setNewerRelease(u"2.4.0"_qs, u"118"_qs, notes,
                               FakeUpdateFeed::debianPackage(u"2.4.0"_qs, u"118"_qs, 8192));
        AppUpdateService &service = h.make();
        waitForTask(service.checkAndDownload(true));
        QCOMPARE(service.state(), AppUpdateService::State::ready);

        AppLocalization::shared().setCode(language);
        const PromptOverlay prompt(service);
        QVERIFY2(prompt.object, qPrintable(prompt.component.errorString()));
        QQuickItem *overlay = prompt.overlay();
        QQuickWindow window;
        window.setColor(QColor(0xf5, 0xf6, 0xf8));
        showInSmallestWindow(window, overlay);
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QObject *card = findNamed(overlay, u"updatePromptCard"_qs);
        QTRY_VERIFY(card && card->property("visible").toBool());
        const QString shownTitle = findNamed(overlay, u"updatePromptTitle"_qs)->property("text").toString();
        if (!title.isEmpty())
            QCOMPARE(shownTitle, title);
        else
            QVERIFY(!shownTitle.contains(u"已下载"_qs)); // translated, not the Chinese source
        QCOMPARE(findNamed(overlay, u"updatePromptNotes"_qs)->property("text").toString(),
                 service.currentPrompt()->release.releaseNotes);
        // The entry is over (fade and scale): the picture is for a person.
        QTRY_COMPARE(findNamed(overlay, u"updatePromptPresentation"_qs)->property("opacity").toDouble(), 1.0);
        QTRY_COMPARE(card->parent()->property("scale").toDouble(), 1.0);

        const QImage picture = window.grabWindow();
        QVERIFY(!picture.isNull());
        QVERIFY(QDir().mkpath(QStringLiteral(NIMBREL_SCREENSHOT_DIR)));
        QVERIFY(picture.save(QStringLiteral(NIMBREL_SCREENSHOT_DIR "/update-prompt-") + language + u".png"_qs));
        // In English the prompt's own texts hold no Chinese (the notes aside).
        if (language == u"en") {
            const QStringList left = LayoutFit::hanFaults(overlay);
            QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
        }

        // Snoozing withdraws the card; the service decides, the overlay follows.
        QMetaObject::invokeMethod(findNamed(overlay, u"updatePromptSnoozeButton"_qs), "clicked");
        QCOMPARE(service.state(), AppUpdateService::State::deferred);
        QTRY_VERIFY(!card->property("visible").toBool() || !findNamed(overlay, u"updatePromptPresentation"_qs)
                                                                 ->property("visible")
                                                                 .toBool());
        AppLocalization::shared().setCode(u"zh-Hans"_qs);
    }

    // Escape answers the prompt as it answers every other question: the way that changes nothing
    // now, "remind me in 12 hours"; the card goes and nothing is opened.
    void escapeRemindsLater()
    {
        UpdateServiceHarness h;
        h.feed.setNewerRelease(u"2.4.0"_qs, u"118"_qs, QString(), FakeUpdateFeed::debianPackage(u"2.4.0"_qs, u"118"_qs, 8192));
        AppUpdateService &service = h.make();
        waitForTask(service.checkAndDownload(true));
        QCOMPARE(service.state(), AppUpdateService::State::ready);
        const PromptOverlay prompt(service);
        QVERIFY2(prompt.object, qPrintable(prompt.component.errorString()));
        QQuickItem *overlay = prompt.overlay();
        QQuickWindow window;
        showInSmallestWindow(window, overlay);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *presentation = findNamed(overlay, u"updatePromptPresentation"_qs);
        QTRY_COMPARE(presentation->property("opacity").toDouble(), 1.0);
        // The prompt holds the keyboard as it shows.
        QTRY_VERIFY(overlay->hasActiveFocus());
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(service.state(), AppUpdateService::State::deferred);
        QVERIFY(!service.currentPrompt().has_value());
        QTRY_VERIFY(!presentation->property("visible").toBool());
        QVERIFY(h.opened.isEmpty());
    }

    // Where no program on the desktop opens the package, "Open Installer" says so in the prompt
    // itself, with the command that installs the downloaded file, in the merchant's language and
    // inside the card of the smallest window; the download stays for it.
    void saysWhatToDoWhenNothingOpensThePackage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << u"en"_qs;
        QTest::newRow("th") << u"th"_qs;
        QTest::newRow("my") << u"my"_qs;
    }
    void saysWhatToDoWhenNothingOpensThePackage()
    {
        QFETCH(QString, language);
        UpdateServiceHarness h;
        h.programForPackage = false;
        h.feed.setNewerRelease(u"2.4.0"_qs, u"118"_qs, QString(), FakeUpdateFeed::debianPackage(u"2.4.0"_qs, u"118"_qs, 8192));
        AppUpdateService &service = h.make();
        waitForTask(service.checkAndDownload(true));
        QCOMPARE(service.state(), AppUpdateService::State::ready);
        const QString package = service.downloadedPackagePath().value_or(QString());
        QVERIFY(!package.isEmpty());

        AppLocalization::shared().setCode(language);
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_qs); });
        const PromptOverlay prompt(service);
        QVERIFY2(prompt.object, qPrintable(prompt.component.errorString()));
        QQuickItem *overlay = prompt.overlay();
        QQuickWindow window;
        showInSmallestWindow(window, overlay);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *open = qobject_cast<QQuickItem *>(findNamed(overlay, u"updatePromptOpenButton"_qs));
        QVERIFY(open);
        QTRY_COMPARE(findNamed(overlay, u"updatePromptPresentation"_qs)->property("opacity").toDouble(), 1.0);
        auto *problem = qobject_cast<QQuickItem *>(findNamed(overlay, u"updatePromptProblem"_qs));
        QVERIFY(problem && !problem->isVisible());
        QTest::mouseClick(&window, Qt::LeftButton, {}, open->mapToScene(QPointF(open->width() / 2, open->height() / 2)).toPoint());
        QTRY_VERIFY(problem->isVisible());
        QCOMPARE(service.state(), AppUpdateService::State::failed);
        const QString said = problem->property("text").toString();
        QVERIFY2(said.contains(u"sudo apt install '"_qs + package + u'\''), qPrintable(said));
        QVERIFY2(said != service.statusText(), qPrintable(said)); // in the page's language, not the source
        QVERIFY(QFile::exists(package));
        QVERIFY(h.opened.isEmpty());
        QVERIFY(!window.grabWindow().isNull());
        const QStringList faults = LayoutFit::faults(overlay);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QVERIFY(QDir().mkpath(QStringLiteral(NIMBREL_SCREENSHOT_DIR)));
        QVERIFY(window.grabWindow().save(QStringLiteral(NIMBREL_SCREENSHOT_DIR "/update-prompt-no-opener-") + language + u".png"_qs));
    }
};

NIMBREL_TEST_MAIN(UpdatePromptTest)

} // namespace tst_updateprompt

#include "tst_updateprompt.moc"
