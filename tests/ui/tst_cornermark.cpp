// A selected card's corner mark is drawn where the card shows and nowhere else: a chip half
// scrolled out of its clipping area shows the mark's visible part inside the area, and nothing of
// it above. Under a display (xcb) the window draws through OpenGL, where a shape-drawn mark was
// lost to the clip.

#include "runner/TestRegistry.h"
#include "support/LayoutFit.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace Qt::StringLiterals;

namespace tst_cornermark {

namespace {
// The settings accent, as drawn (anti-aliased edges aside).
bool isAccent(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) > 80 && qGreen(pixel) < 170 && qBlue(pixel) < 90; }

int accentPixels(const QImage &image, const QRect &area)
{
    int found = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            found += isAccent(image.pixel(x, y)) ? 1 : 0;
    return found;
}
} // namespace

class TestCornerMark : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void markStaysInsideTheScrollingArea_data()
    {
        QTest::addColumn<QString>("card");
        QTest::newRow("comment format chip") << u"SettingsChip { width: 160; height: 44; text: \"1\"; selected: true; marked: true }"_s;
        QTest::newRow("tag template card") << u"SettingsTagTemplateCard { width: 176; selected: true }"_s;
    }
    void markStaysInsideTheScrollingArea()
    {
        QFETCH(QString, card);
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/"_s);
        QQmlComponent component(&engine);
        // The card's top 20 points are scrolled above the area's top edge (y 100).
        component.setData(("import QtQuick\nimport Nimbrel\nItem { width: 400; height: 300\n"
                           " Rectangle { anchors.fill: parent; color: \"white\" }\n"
                           " Flickable { x: 50; y: 100; width: 300; height: 150; clip: true; contentHeight: 600; contentY: 20\n  " +
                           card + "\n }\n}")
                              .toUtf8(),
                          QUrl(u"qrc:/Nimbrel/CornerMarkFixture.qml"_s));
        std::unique_ptr<QObject> object(component.create());
        auto *root = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(root, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(400, 300);
        root->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        QVERIFY(!image.isNull());
        // Nothing of the mark above the area; its lower part inside, at the card's corner.
        QCOMPARE(accentPixels(image, QRect(40, 60, 100, 40)), 0);
        QVERIFY(accentPixels(image, QRect(52, 101, 12, 8)) > 10);
    }
};

NIMBREL_PAGE_TEST_MAIN(TestCornerMark)

} // namespace tst_cornermark

#include "tst_cornermark.moc"
