// The live room's moving badges on a budget: the room avatar's breathing ring and the live
// badge's bars step a few times a second, only while they can be seen, and the ring follows its
// eased 0.68 s curve at every step. Drawn headless in real windows, without a QML warning.

#include "app/Localization.h"
#include "platform/UserDefaults.h"
#include "ui/CatalogTranslator.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include "support/QmlWarnings.h"
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace tst_livemotion {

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

// A view of the live room folder in its own window (shown and drawn once, or never shown).
struct Shown {
    std::unique_ptr<QQmlEngine> engine = std::make_unique<QQmlEngine>();
    std::unique_ptr<QQuickWindow> window = std::make_unique<QQuickWindow>();
    std::unique_ptr<QObject> object;
    QQuickItem *item() const { return qobject_cast<QQuickItem *>(object.get()); }
    bool clockRuns(const QString &name) const
    {
        QObject *clock = findNamed(object.get(), name);
        return clock && clock->property("running").toBool();
    }
};

std::unique_ptr<Shown> show(const QString &file, const QVariantMap &properties, bool showWindow)
{
    auto shown = std::make_unique<Shown>();
    CatalogTranslator::installLiveTranslation(*shown->engine);
    QQmlComponent component(shown->engine.get(), QUrl(u"qrc:/Nimbrel/pages/liveroom/"_s + file));
    shown->object.reset(component.createWithInitialProperties(properties));
    if (!shown->item()) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    shown->window->resize(120, 120);
    shown->item()->setParentItem(shown->window->contentItem());
    if (showWindow) {
        QSignalSpy frames(shown->window.get(), &QQuickWindow::frameSwapped);
        shown->window->show();
        if (!QTest::qWaitForWindowExposed(shown->window.get()) ||
            !QTest::qWaitFor([&frames] { return frames.count() > 0; }, scaledWaitMs(20000)))
            qWarning() << "the view's window never drew a frame";
    }
    return shown;
}
} // namespace

class LiveMotionTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        QQuickStyle::setStyle(u"Basic"_s);
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        QmlWarnings::previousHandler = qInstallMessageHandler(QmlWarnings::record);
    }

    void init() { QmlWarnings::captured.clear(); }
    void cleanup() { QVERIFY2(QmlWarnings::captured.isEmpty(), qPrintable(QmlWarnings::captured.join(u'\n'))); }
    void cleanupTestCase() { qInstallMessageHandler(QmlWarnings::previousHandler); }

    // The avatar's clock runs only for a live room, with motion allowed, on a shown window and a
    // visible item; the bars inside it never run a clock of their own.
    void avatarClockRunsOnlyWhenSeen_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<bool>("windowShown");
        QTest::addColumn<bool>("itemVisible");
        QTest::addColumn<bool>("runs");
        QTest::newRow("live on screen") << true << false << true << true << true;
        QTest::newRow("not live") << false << false << true << true << false;
        QTest::newRow("less motion") << true << true << true << true << false;
        QTest::newRow("page hidden") << true << false << true << false << false;
        QTest::newRow("window never shown") << true << false << false << true << false;
    }
    void avatarClockRunsOnlyWhenSeen()
    {
        QFETCH(bool, live);
        QFETCH(bool, reduceMotion);
        QFETCH(bool, windowShown);
        QFETCH(bool, itemVisible);
        QFETCH(bool, runs);
        auto shown = show(u"LiveRoomListAvatar.qml"_s,
                          {{u"name"_s, u"周末专场"_s}, {u"isLive"_s, live}, {u"reduceMotion"_s, reduceMotion}},
                          windowShown);
        QVERIFY(shown);
        shown->item()->setVisible(itemVisible);
        QCOMPARE(shown->clockRuns(u"pulseClock"_s), runs);
        QCOMPARE(shown->item()->property("pulsing").toBool(), runs);
        QVERIFY(!shown->clockRuns(u"barsClock"_s));
        // A live room's ring is there whether or not it breathes.
        QCOMPARE(findNamed(shown->item(), u"liveRing"_s)->property("visible").toBool(), live && itemVisible);
        // Shown again, or hidden again, the clock follows.
        shown->item()->setVisible(!itemVisible);
        QCOMPARE(shown->clockRuns(u"pulseClock"_s), live && !reduceMotion && windowShown && !itemVisible);
    }

    // A minimized or hidden window stops the clock too, and showing it again starts it.
    void avatarClockStopsWithTheWindow()
    {
        auto shown = show(u"LiveRoomListAvatar.qml"_s, {{u"isLive"_s, true}, {u"reduceMotion"_s, false}}, true);
        QVERIFY(shown);
        QVERIFY(shown->clockRuns(u"pulseClock"_s));
        shown->window->hide();
        QTRY_VERIFY(!shown->clockRuns(u"pulseClock"_s));
        shown->window->show();
        QTRY_VERIFY(shown->clockRuns(u"pulseClock"_s));
        shown->window->showMinimized();
        QTRY_VERIFY(!shown->clockRuns(u"pulseClock"_s));
    }

    // The bars on their own (outside an avatar) keep their own clock, under the same conditions.
    void barsClockRunsOnlyWhenSeen_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<bool>("windowShown");
        QTest::addColumn<bool>("itemVisible");
        QTest::addColumn<bool>("runs");
        QTest::newRow("on screen") << false << true << true << true;
        QTest::newRow("less motion") << true << true << true << false;
        QTest::newRow("hidden") << false << true << false << false;
        QTest::newRow("window never shown") << false << false << true << false;
    }
    void barsClockRunsOnlyWhenSeen()
    {
        QFETCH(bool, reduceMotion);
        QFETCH(bool, windowShown);
        QFETCH(bool, itemVisible);
        QFETCH(bool, runs);
        auto shown = show(u"LiveRoomEqualizer.qml"_s, {{u"reduceMotion"_s, reduceMotion}}, windowShown);
        QVERIFY(shown);
        shown->item()->setVisible(itemVisible);
        QCOMPARE(shown->clockRuns(u"barsClock"_s), runs);
    }

    // A few steps a second: enough for a pulse, far from the display's rate.
    void clocksStepAFewTimesASecond_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("clock");
        QTest::newRow("avatar") << u"LiveRoomListAvatar.qml"_s << u"pulseClock"_s;
        QTest::newRow("bars") << u"LiveRoomEqualizer.qml"_s << u"barsClock"_s;
    }
    void clocksStepAFewTimesASecond()
    {
        QFETCH(QString, file);
        QFETCH(QString, clock);
        auto shown = show(file, {{u"isLive"_s, true}, {u"reduceMotion"_s, false}}, true);
        QVERIFY(shown);
        const int interval = findNamed(shown->item(), clock)->property("interval").toInt();
        QVERIFY2(interval >= 100 && interval <= 250, qPrintable(QString::number(interval)));
    }

    // At each step the ring and the picture stand where the eased curve puts them: 0.96 and 0.72
    // at rest, 1.12 and 0.12 at full breath 0.68 s later, the picture swelling to 1.035 with it.
    void ringFollowsTheBreath_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<double>("milliseconds");
        QTest::addColumn<double>("ringScale");
        QTest::addColumn<double>("ringOpacity");
        QTest::addColumn<double>("pictureScale");
        QTest::newRow("rest") << false << 0.0 << 0.96 << 0.72 << 1.0;
        QTest::newRow("an eighth in") << false << 170.0 << 0.98 << 0.645 << 1.004375;
        QTest::newRow("half way out") << false << 340.0 << 1.04 << 0.42 << 1.0175;
        QTest::newRow("full breath") << false << 680.0 << 1.12 << 0.12 << 1.035;
        QTest::newRow("half way back") << false << 1020.0 << 1.04 << 0.42 << 1.0175;
        QTest::newRow("next cycle") << false << 1360.0 * 1000 + 680 << 1.12 << 0.12 << 1.035;
        QTest::newRow("less motion") << true << 680.0 << 0.96 << 0.72 << 1.0;
    }
    void ringFollowsTheBreath()
    {
        QFETCH(bool, reduceMotion);
        QFETCH(double, milliseconds);
        QFETCH(double, ringScale);
        QFETCH(double, ringOpacity);
        QFETCH(double, pictureScale);
        auto shown = show(u"LiveRoomListAvatar.qml"_s, {{u"isLive"_s, true}, {u"reduceMotion"_s, reduceMotion}}, true);
        QVERIFY(shown);
        // The clock is held still so that the step under test stays on screen.
        shown->item()->setProperty("frameInterval", 24 * 3600 * 1000);
        shown->item()->setProperty("now", milliseconds);
        auto *ring = qobject_cast<QQuickItem *>(findNamed(shown->item(), u"liveRing"_s));
        QVERIFY(ring);
        QVERIFY(qAbs(ring->scale() - ringScale) < 1e-9);
        QVERIFY(qAbs(ring->opacity() - ringOpacity) < 1e-9);
        auto *picture = qobject_cast<QQuickItem *>(findNamed(shown->item(), u"livePicture"_s));
        QVERIFY(picture);
        QVERIFY2(qAbs(picture->scale() - pictureScale) < 1e-9, qPrintable(QString::number(picture->scale(), 'g', 12)));
    }

    // The bars inside the avatar move with the avatar's clock, so ring and bars take one redraw.
    void barsFollowTheAvatarsClock()
    {
        auto shown = show(u"LiveRoomListAvatar.qml"_s, {{u"isLive"_s, true}, {u"reduceMotion"_s, false}}, true);
        QVERIFY(shown);
        shown->item()->setProperty("frameInterval", 24 * 3600 * 1000);
        shown->item()->setProperty("now", 1234567.0);
        QObject *bars = findNamed(shown->item(), u"barsClock"_s)->parent();
        QVERIFY(bars);
        QCOMPARE(bars->property("now").toDouble(), 1234567.0);
    }
};

NIMBREL_TEST_MAIN(LiveMotionTest)

} // namespace tst_livemotion

#include "tst_livemotion.moc"
