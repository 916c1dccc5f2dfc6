// A selected card's corner mark is drawn where the card shows and nowhere else: a chip half
// scrolled out of its clipping area shows the mark's visible part inside the area, and nothing of
// it above. Under a display (xcb) the window draws through OpenGL, where a shape-drawn mark was
// lost to the clip. The order label canvas's grid, a shape too, shows there as well.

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

// The order label grid's faint grey over white.
bool isGridGrey(QRgb pixel)
{
    return qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel) && qRed(pixel) > 215 && qRed(pixel) < 250;
}

template <typename Test> int pixels(const QImage &image, const QRect &area, Test test)
{
    int found = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            found += test(image.pixel(x, y)) ? 1 : 0;
    return found;
}

int accentPixels(const QImage &image, const QRect &area) { return pixels(image, area, isAccent); }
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
        const QImage image = drawScrolled(card);
        QVERIFY(!image.isNull());
        // Nothing of the mark above the area; its lower part inside, at the card's corner.
        QCOMPARE(accentPixels(image, QRect(40, 60, 100, 40)), 0);
        QVERIFY(accentPixels(image, QRect(52, 101, 12, 8)) > 10);
    }

    // The order label canvas's dashed grid shows inside the scrolling stage, and nothing of it
    // outside: a stroke thinner than a pixel was never drawn through OpenGL.
    void orderLabelGridShows()
    {
        const QImage image = drawScrolled(u"OrderLabelGrid { width: 300; height: 600; verticalLines: [19, 57, 95]; "
                                          "horizontalLines: [19, 38, 57, 76, 95, 114] }"_s);
        QVERIFY(!image.isNull());
        QCOMPARE(pixels(image, QRect(40, 0, 320, 99), isGridGrey), 0);
        // Three vertical lines over 150 points and five horizontal ones over 300, dashed: two
        // points of every five drawn.
        QVERIFY(pixels(image, QRect(50, 100, 300, 150), isGridGrey) > 400);
    }

private:
    // `item` drawn inside a clipping area (x 50, y 100, 300 × 150) scrolled down by 20 points,
    // through OpenGL where a display is at hand; a null picture when it could not be made.
    static QImage drawScrolled(const QString &item)
    {
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/"_s);
        QQmlComponent component(&engine);
        component.setData(("import QtQuick\nimport Nimbrel\nItem { width: 400; height: 300\n"
                           " Rectangle { anchors.fill: parent; color: \"white\" }\n"
                           " Flickable { x: 50; y: 100; width: 300; height: 150; clip: true; contentHeight: 600; contentY: 20\n  " +
                           item + "\n }\n}")
                              .toUtf8(),
                          QUrl(u"qrc:/Nimbrel/CornerMarkFixture.qml"_s));
        std::unique_ptr<QObject> object(component.create());
        auto *root = qobject_cast<QQuickItem *>(object.get());
        if (!root) {
            qWarning().noquote() << component.errorString();
            return {};
        }
        QQuickWindow window;
        window.resize(400, 300);
        root->setParentItem(window.contentItem());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return {};
        return window.grabWindow().convertToFormat(QImage::Format_RGB32);
    }
};

NIMBREL_PAGE_TEST_MAIN(TestCornerMark)

} // namespace tst_cornermark

#include "tst_cornermark.moc"
