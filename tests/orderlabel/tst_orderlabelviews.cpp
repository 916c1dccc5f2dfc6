// The template picker drawn headless to PNG files under the build folder, for a person to look
// at: a failed list synchronisation over the cached cards, a stale binding and an unusable card.

#include "OrderLabelEditorFixture.h"

#include "OrderLabelTemplatePickerModel.h"
#include "app/Localization.h"
#include "ui/CatalogTranslator.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(NimbrelPlugin)

namespace {
const QString kUser = QStringLiteral("demo");

} // namespace

class TestOrderLabelViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        UserDefaults::standard().useFileForTesting(m_home.filePath(QStringLiteral("defaults.ini")));
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        QVERIFY(m_backend.start());
        m_client.emplace(signedInClient(m_backend));
    }

    void pickerWithSyncBannerAndStaleWarning_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh-Hans") << "zh-Hans";
        QTest::newRow("en") << "en";
    }
    void pickerWithSyncBannerAndStaleWarning()
    {
        QFETCH(QString, language);
        AppLocalization::shared().setCode(language);
        OrderLabelLocalStore store(UserDefaults::standard());
        store.saveTemplates({{QStringLiteral("t1"), QStringLiteral("日常发货 60×40"), layoutText(rowsLayout(60000, 40000)), 3, std::nullopt},
                             {QStringLiteral("t2"), QStringLiteral("大件 100×150"), layoutText(rowsLayout(100000, 150000)), 1, std::nullopt},
                             {QStringLiteral("t3"), QStringLiteral("旧版本模板"), QStringLiteral("{not json"), 1, std::nullopt}},
                            kUser);
        OrderLabelOutputPreference bound;
        bound.templateID = QStringLiteral("deleted");
        store.saveShopOutput(bound, kUser, QStringLiteral("tiktok"), QStringLiteral("shop-1"));
        m_backend.script("/app/cvOrderPrintTemplate/list", FakeBackend::fail(500, QStringLiteral("服务繁忙，请稍后再试")));

        PrinterDoubles printers;
        OrderLabelEditorModel model(store, printers.operations(), StandInShopSessionRegistry::shared());
        waitForTask(model.activate(kUser, QStringLiteral("tiktok"), QStringLiteral("shop-1"), *m_client, std::nullopt));
        QVERIFY(model.syncError());
        OrderLabelTemplatePickerModel picker(model);
        picker.shown();
        picker.setHover(true, QStringLiteral("t2"));
        QVERIFY(picker.showsStaleWarning());

        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Nimbrel/pages/orderlabel/OrderLabelTemplatePickerView.qml")));
        QVERIFY2(!component.isError(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{QStringLiteral("picker"), QVariant::fromValue(&picker)}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(item);
        QQuickWindow window;
        window.setColor(QColor(236, 238, 241));
        window.resize(760, 600);
        item->setParentItem(window.contentItem());
        item->setPosition({20, 20});
        item->setSize({720, 560});
        QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 0, 20000);
        for (const char *name : {"orderPickerSyncBanner", "orderPickerStaleWarning", "orderPickerCard-t3", "orderPickerApply"})
            QVERIFY2(findItem(item, QString::fromLatin1(name)), name);
        QVERIFY(findItem(item, QStringLiteral("orderPickerSyncBanner"))->isVisible());
        QVERIFY(findItem(item, QStringLiteral("orderPickerStaleWarning"))->isVisible());
        QVERIFY(!findItem(item, QStringLiteral("orderPickerCard-t3"))->isEnabled());
        QVERIFY(!findItem(item, QStringLiteral("orderPickerApply"))->isEnabled());
        // The usable cards' thumbnails arrive off the UI thread.
        QTRY_VERIFY_WITH_TIMEOUT(thumbnailsShown(item) == 2, 20000);
        // grabWindow draws a fresh frame with the pictures in it.
        const QImage image = window.grabWindow();
        QVERIFY(!image.isNull());
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(image.save(folder + QStringLiteral("/orderlabel-picker-") + language + QStringLiteral(".png")));
    }

private:
    // Repeater delegates are visual children only, so the item tree is walked.
    static QQuickItem *findItem(QQuickItem *root, const QString &name)
    {
        if (root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }

    static int thumbnailsShown(QQuickItem *root)
    {
        int shown = QString::fromLatin1(root->metaObject()->className()) == QLatin1String("OrderLabelThumbnailItem")
                            && root->property("hasImage").toBool()
                        ? 1
                        : 0;
        for (QQuickItem *child : root->childItems())
            shown += thumbnailsShown(child);
        return shown;
    }

    QTemporaryDir m_home;
    FakeBackend m_backend;
    std::optional<APIClient> m_client;
};

QTEST_MAIN(TestOrderLabelViews)
#include "tst_orderlabelviews.moc"
