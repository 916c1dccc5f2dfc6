// The live room page's small controls and views: their rules (stepper text, live badge bars,
// spoken labels, header layout choice, fan badge look-up, reduced motion), the chips' wrapping
// layout as the views use it, and each control drawn headless, without a QML warning, to a
// picture for a person to look at.

#include "support/RoundControlDouble.h"
#include "MemoryTokenStore.h"
#include "app/AppState.h"
#include "app/Localization.h"
#include "app/Navigation.h"
#include "app/WindowGeometry.h"
#include "live/LiveRoomState.h"
#include "live/config/LivePrintPreferencesController.h"
#include "live/config/LivePrintSettingsMapping.h"
#include "platform/MotionPreference.h"
#include "platform/UserDefaults.h"
#include "ui/CatalogTranslator.h"
#include "ui/pages/liveroom/LiveCommentListModel.h"
#include "ui/pages/liveroom/LiveCommentFlowLayoutItem.h"
#include "ui/pages/liveroom/LivePageControls.h"
#include "ui/pages/liveroom/LiveWorkspacePresenter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include "support/QmlWarnings.h"
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace tst_livecontrols {

namespace {
// Searches breadth first through both the QObject children and the visual child items, because a
// Repeater's delegates hang under their visual parent and need not be QObject children of anything
// below the root. An object with the right name but another type is passed over, and the search
// goes on below it. Returns null when nothing matches; the root itself must not be null, as it is
// read at once.
template <typename T = QQuickItem> T *findNamed(QObject *root, const QString &name)
{
    QList<QObject *> pending{root};
    while (!pending.isEmpty()) {
        QObject *object = pending.takeFirst();
        if (object->objectName() == name)
            if (auto *match = qobject_cast<T *>(object))
                return match;
        // Appending to the end of the list is what makes the search go level by level, so the
        // match nearest the root wins. An item that is both a QObject child and a visual child is
        // queued twice, which does no harm when only the first match counts.
        pending.append(object->children());
        if (auto *item = qobject_cast<QQuickItem *>(object))
            for (QQuickItem *child : item->childItems())
                pending.append(child);
    }
    return nullptr;
}

// Walks the visual tree alone, so every item is met exactly once and the size of the result is a
// true count; the double walk of findNamed would count some items twice. Siblings come in
// childItems() order, which is what lets tests pick chips and tiles by index. The root must be a
// QQuickItem, since a failed cast would be dereferenced on the first pass.
QList<QQuickItem *> allNamed(QObject *root, const QString &name)
{
    QList<QQuickItem *> found;
    QList<QQuickItem *> pending{qobject_cast<QQuickItem *>(root)};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (item->objectName() == name)
            found.append(item);
        pending.append(item->childItems());
    }
    return found;
}

// The item's top right corner in scene coordinates, so that edges of items with different parents
// can be compared. The callers use only its x.
QPointF sceneRight(QQuickItem *item) { return item->mapToScene(QPointF(item->width(), 0)); }

// The built resource bundle, beside the application.
QString builtBundle() { return QStringLiteral(NIMBREL_RESOURCE_BUNDLE_DIR); }

// A waiting order's row with every part shown: an order number, a blacklist level, a fan and a
// blocked note.
QVariantMap everyPartRow(const QString &orderNumber)
{
    // The keys are the row's property names: they go in as initial properties, and one test later
    // writes them back one by one with setProperty. The order number varies by caller, while
    // "LV2", the fan flag and the blocked note are the values that test expects to see again after
    // the row is reused.
    return {{u"index"_s, 0},
            {u"commentId"_s, u"c1"_s},
            {u"userName"_s, u"小王"_s},
            {u"content"_s, u"3号 要了"_s},
            {u"toolTip"_s, u"小王:3号 要了"_s},
            {u"orderNumber"_s, orderNumber},
            {u"blacklistText"_s, u"LV2"_s},
            {u"blacklistToolTip"_s, u"其他商家拉黑等级：LV2"_s},
            {u"isFan"_s, true},
            {u"isMyBlack"_s, false},
            {u"blockedNote"_s, u"已屏蔽：退货"_s},
            {u"statusKind"_s, int(LiveCommentStatus::Waiting)},
            {u"statusText"_s, u"等待"_s},
            {u"historyState"_s, QString()},
            {u"backgroundKind"_s, QString()},
            {u"hoverKind"_s, QString()}};
}

// One view in its own window, drawn at least once.
struct Shown {
    // Members are destroyed in reverse order, and that order matters: the item goes first, then
    // the window it is drawn in, and the engine last, because QML objects must not outlive their
    // engine. Keep the engine declared first.
    std::unique_ptr<QQmlEngine> engine = std::make_unique<QQmlEngine>();
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QObject> object;
    // Null both when nothing was created and when the root object is not an item; show() uses this
    // one check for the two cases.
    QQuickItem *item() const { return qobject_cast<QQuickItem *>(object.get()); }
};
} // namespace

// Each drawing test builds its own engine, window and item through show(), so views share nothing
// but the process-wide defaults, language and message handler. Those three are set up in
// initTestCase(), brought back to a known state in init() before each data row, and the recorded
// messages are judged in cleanup() after it.
class LiveControlsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

    // Shows `source` (a file of the live room folder, or QML text) with the given properties in a
    // window of the given size; the item gets the window's width less 32 and its implicit height.
    std::unique_ptr<Shown> show(const QString &source, const QVariantMap &properties, QSize size)
    {
        auto shown = std::make_unique<Shown>();
        // Installed before the component loads, because bindings with translated texts are
        // evaluated while the object is being created.
        CatalogTranslator::installLiveTranslation(*shown->engine);
        QQmlComponent component(shown->engine.get());
        // A source ending in ".qml" is loaded from the resources; anything else is taken as QML
        // text. The text gets an address in the same folder as the real views, so relative
        // look-ups resolve as they would for a file there, although no such file has to exist.
        if (source.endsWith(u".qml"))
            component.loadUrl(QUrl(u"qrc:/Nimbrel/pages/liveroom/"_s + source));
        else
            component.setData(source.toUtf8(), QUrl(u"qrc:/Nimbrel/pages/liveroom/LiveControlsTestView.qml"_s));
        // Load errors are logged and turned into a null result, so a test must check what show()
        // returns before it touches the item.
        if (component.isError()) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        // Initial properties are set before creation completes, so required properties are
        // satisfied and the first evaluation of the bindings already sees the test's values.
        // Setting them afterwards would leave required properties unset and creation would fail.
        shown->object.reset(component.createWithInitialProperties(properties));
        if (!shown->item()) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        shown->window = std::make_unique<QQuickWindow>();
        shown->window->setColor(QColor(236, 238, 241));
        shown->window->resize(size);
        QQuickItem *item = shown->item();
        // This sets only the visual parent. The item is still owned by Shown::object, not by the
        // window.
        item->setParentItem(shown->window->contentItem());
        item->setPosition({16, 16});
        // Width comes before height because the implicit height of a wrapping view depends on its
        // width. For a window of 760 by 80 the item becomes 728 wide and at most 48 high, which
        // leaves 16 free on each side.
        item->setWidth(size.width() - 32);
        // A view that reports no implicit height fills the window less the margins; one that
        // reports more than that is cut to it. The height is a fixed number from here on, so a
        // view that grows later keeps its old height until the test sets a new one.
        item->setHeight(item->implicitHeight() > 0 ? std::min<qreal>(item->implicitHeight(), size.height() - 32)
                                                   : size.height() - 32);
        // The spy must exist before show(), or the first frame could pass unseen and the wait
        // below would depend on a second one.
        QSignalSpy frames(shown->window.get(), &QQuickWindow::frameSwapped);
        shown->window->show();
        // An exposed window has not necessarily drawn anything, so a swapped frame is awaited as
        // well. Running out of time only logs a warning, and the view is still returned.
        if (!QTest::qWaitForWindowExposed(shown->window.get()) ||
            !QTest::qWaitFor([&frames] { return frames.count() > 0; }, scaledWaitMs(20000)))
            qWarning() << "the view's window never drew a frame";
        return shown;
    }

    // Grabs the window's current contents and writes them as a PNG; the name "switches-auto" gives
    // "liveroom-controls-switches-auto.png". The conditions run in order, so the folder is made
    // before the save, and an empty grab, a folder that cannot be made or a failed save each give
    // false.
    static bool savePicture(const Shown &shown, const QString &name)
    {
        const QImage image = shown.window->grabWindow();
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR);
        return !image.isNull() && QDir().mkpath(folder) &&
               image.save(folder + u"/liveroom-controls-"_s + name + u".png"_s);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Done before any controller is built, so that what the tests read and write goes to a
        // file under the temporary home, which is removed together with the test object.
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        // The style has to be chosen before the first QML that imports Qt Quick Controls is
        // loaded; a later call has no effect. A fixed style also keeps sizes from following the
        // platform's native look.
        QQuickStyle::setStyle(u"Basic"_s);
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        // The handler in place until now is kept so that cleanupTestCase() can put it back.
        QmlWarnings::previousHandler = qInstallMessageHandler(QmlWarnings::record);
    }

    void init()
    {
        // Starts each data row with an empty record, so cleanup() blames a row only for its own
        // messages.
        QmlWarnings::captured.clear();
        // Empties the defaults before every row; otherwise a print mode or switch set by one test
        // would be the starting state of the next.
        for (const QString &key : UserDefaults::standard().keys())
            UserDefaults::standard().remove(key);
        AppLocalization::shared().setCode(u"zh-Hans"_s);
    }

    // Runs after every data row, so a view that draws correctly but logs a recorded message still
    // fails, with the messages themselves as the failure text.
    void cleanup() { QVERIFY2(QmlWarnings::captured.isEmpty(), qPrintable(QmlWarnings::captured.join(u'\n'))); }

    // Puts back the handler that initTestCase() replaced, so later messages go where they went
    // before this class ran.
    void cleanupTestCase() { qInstallMessageHandler(QmlWarnings::previousHandler); }

    // ---- rules ----

    void stepperText_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("text");
        QTest::newRow("seconds") << qint64(5) << u"秒"_s << u"5 秒"_s;
        // The suffix is the caller's text, never looked up: "秒" stays Chinese in English too.
        QTest::newRow("untranslated") << qint64(300) << u"秒"_s << u"300 秒"_s;
        // The space between number and suffix is written even when the suffix is empty, hence the
        // trailing space in "12 ".
        QTest::newRow("no suffix") << qint64(12) << QString() << u"12 "_s;
        QTest::newRow("negative") << qint64(-1) << u"s"_s << u"-1 s"_s;
    }
    void stepperText()
    {
        QFETCH(qint64, value);
        QFETCH(QString, suffix);
        QFETCH(QString, text);
        // English is chosen on purpose: in Chinese a looked-up suffix and an untouched one would
        // read the same, so a look-up would go unnoticed.
        AppLocalization::shared().setCode(u"en"_s);
        QCOMPARE(LivePageControls::stepperValueText(value, suffix), text);
        // Not reached when the comparison above fails, because QCOMPARE returns from the function;
        // init() sets the language again for the next row in any case.
        AppLocalization::shared().setCode(u"zh-Hans"_s);
    }

    void equalizerBars_data()
    {
        QTest::addColumn<double>("seconds"); // since 1 January 2001, UTC
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<QList<double>>("scales");
        // These figures fit 0.65 + 0.35 * sin(phase) with each bar a quarter turn ahead of the one
        // before it: sines of 0, 1, 0 and -1 give 0.65, 1.0, 0.65 and 0.3.
        const QList<double> resting{0.65, 1.0, 0.65, 0.3};
        QTest::newRow("at the reference date") << 0.0 << false << resting;
        // The cycle lasts 0.9 seconds, so 0.225 is a quarter of it. Each bar then has the value
        // its right-hand neighbour has at rest, and the last one takes the first one's: 1.0, 0.65,
        // 0.3, 0.65.
        QTest::newRow("a quarter cycle on") << 0.225 << false << QList<double>{1.0, 0.65, 0.3, 0.65};
        // 900000900 seconds divided by 0.9 is 1000001000 cycles with nothing left over, so the
        // bars must be back at the resting values. The large number shows that the phase does not
        // drift far from the reference date.
        QTest::newRow("whole cycles later") << 900000.9 * 1000 << false << resting;
        QTest::newRow("reduced motion stands still") << 0.225 << true << resting;
        // A time that is no whole number of quarter cycles, so only ignoring the clock altogether
        // can give the resting values.
        QTest::newRow("reduced motion, any time") << 12345.678 << true << resting;
    }
    void equalizerBars()
    {
        QFETCH(double, seconds);
        QFETCH(bool, reduced);
        QFETCH(QList<double>, scales);
        // 978307200 is the Unix time in seconds of the reference date. The function takes Unix
        // milliseconds, so the offset is added before scaling.
        const double unixMilliseconds = (978307200 + seconds) * 1000;
        for (int i = 0; i < 4; ++i) {
            const double scale = LivePageControls::equalizerBarScale(i, unixMilliseconds, reduced);
            // Compared with a tolerance, because a sine of a time this many milliseconds long is
            // not exact. The message names the bar, since four are checked per row.
            QVERIFY2(qAbs(scale - scales.at(i)) < 1e-6, qPrintable(u"bar %1: %2"_s.arg(i).arg(scale)));
            // 8 points high at full scale: 5.2, 8, 5.2 and 2.4 points at rest.
        }
    }

    void avatarLabel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("label");
        QTest::newRow("live") << u"周末专场"_s << true << u"周末专场，正在直播"_s;
        QTest::newRow("not live") << u"周末专场"_s << false << u"周末专场"_s;
    }
    void avatarLabel()
    {
        QFETCH(QString, name);
        QFETCH(bool, live);
        QFETCH(QString, label);
        // init() has set Chinese, so the Chinese phrase is expected here. How the label follows a
        // change of language is checked on the drawn avatar in avatarIsOneLabelledElement().
        QCOMPARE(LivePageControls::avatarAccessibleName(name, live), label);
    }

    void headerLayoutChoice_data()
    {
        QTest::addColumn<double>("inner");
        QTest::addColumn<double>("switches");
        QTest::addColumn<bool>("oneRow");
        QTest::newRow("room to spare") << 900.0 << 500.0 << true;
        // The limit is the switches' 500, the 32 passed by the test below and 24 more: 556. An
        // exact fit still counts as one row, and 555 in the next case does not.
        QTest::newRow("exactly fits") << 556.0 << 500.0 << true;
        QTest::newRow("one point short") << 555.0 << 500.0 << false;
        QTest::newRow("narrow card") << 300.0 << 500.0 << false;
    }
    void headerLayoutChoice()
    {
        QFETCH(double, inner);
        QFETCH(double, switches);
        QFETCH(bool, oneRow);
        QCOMPARE(LivePageControls::commentsHeaderFitsOneRow(inner, 32, switches), oneRow);
    }

    void reduceMotionSources_data()
    {
        QTest::addColumn<std::optional<QString>>("environment");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("reduced");
        QTest::newRow("nothing set") << std::optional<QString>() << QVariant() << false;
        QTest::newRow("environment on") << std::optional<QString>(u"1"_s) << QVariant() << true;
        // A readable environment value decides alone, in both directions: "0" beats a stored true.
        QTest::newRow("environment off wins") << std::optional<QString>(u"0"_s) << QVariant(true) << false;
        // An environment value that is neither on nor off is treated as if it were not set, so the
        // stored flag decides.
        QTest::newRow("environment unreadable") << std::optional<QString>(u"maybe"_s) << QVariant(true) << true;
        QTest::newRow("stored flag") << std::optional<QString>() << QVariant(true) << true;
        // The stored value may arrive as a real boolean or as text, because an INI file keeps only
        // text. Both forms of true must be understood.
        QTest::newRow("stored as read back from the file") << std::optional<QString>() << QVariant(u"true"_s) << true;
        QTest::newRow("stored off") << std::optional<QString>() << QVariant(u"false"_s) << false;
        // Text that is not a boolean counts as off, so motion is reduced only on a clear request.
        QTest::newRow("stored nonsense") << std::optional<QString>() << QVariant(u"often"_s) << false;
    }
    void reduceMotionSources()
    {
        QFETCH(std::optional<QString>, environment);
        QFETCH(QVariant, stored);
        QFETCH(bool, reduced);
        QCOMPARE(MotionPreference::reduceMotion(environment, stored), reduced);
    }

    void fansBadgeLookup_data()
    {
        QTest::addColumn<QStringList>("files"); // relative to the bundle; "!" marks a file that is no picture
        QTest::addColumn<QString>("found");
        QTest::newRow("in the platform logos") << QStringList{u"PlatformLogos/fans-logo.png"_s}
                                               << u"PlatformLogos/fans-logo.png"_s;
        QTest::newRow("at the top") << QStringList{u"fans-logo.png"_s} << u"fans-logo.png"_s;
        // The file at the top is listed first, so the order in which the files are made cannot be
        // what puts the platform logos ahead.
        QTest::newRow("platform logos first") << QStringList{u"fans-logo.png"_s, u"PlatformLogos/fans-logo.png"_s}
                                              << u"PlatformLogos/fans-logo.png"_s;
        // The first candidate exists but does not decode. The look-up therefore has to try the
        // picture itself, not just the file's presence, before it settles on a candidate.
        QTest::newRow("a broken file is passed over")
            << QStringList{u"!PlatformLogos/fans-logo.png"_s, u"fans-logo.png"_s} << u"fans-logo.png"_s;
        // Neither a broken badge nor some other picture in the bundle will do; the result is an
        // empty address, on which the row draws its heart instead.
        QTest::newRow("none: the heart") << QStringList{u"!fans-logo.png"_s, u"platform-tiktok.png"_s} << QString();
    }
    void fansBadgeLookup()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, found);
        QTemporaryDir bundle;
        QImage picture(8, 8, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        // Taken by copy, because the leading "!" is cut off below before the name is used as a
        // path.
        for (QString file : files) {
            const bool broken = file.startsWith(u'!');
            if (broken)
                file.remove(0, 1);
            // Neither QFile nor QImage makes missing folders, so the parent comes first. For a
            // file at the top the path is ".", which already exists.
            QVERIFY(QDir(bundle.path()).mkpath(QFileInfo(file).path()));
            if (broken) {
                QFile out(bundle.filePath(file));
                QVERIFY(out.open(QIODevice::WriteOnly));
                out.write("not a picture");
            } else {
                // The format follows from the file name's suffix, so this writes a real PNG.
                QVERIFY(picture.save(bundle.filePath(file)));
            }
        }
        const QUrl source = LivePageControls::fansBadgeSource(bundle.path());
        // When a badge is expected, canonical paths are compared, because the temporary folder may
        // be reached through a symbolic link and the two spellings would then differ.
        if (found.isEmpty())
            QVERIFY(source.isEmpty());
        else
            QCOMPARE(QFileInfo(source.toLocalFile()).canonicalFilePath(), QFileInfo(bundle.filePath(found)).canonicalFilePath());
        // With no bundle at all the result is the same empty address as for a bundle without a
        // usable badge.
        QVERIFY(LivePageControls::fansBadgeSource(std::nullopt).isEmpty());
    }

    // The build draws the fan badge into the bundle's platform logos, where the rows find it.
    void builtBundleHoldsTheFansBadge()
    {
        const QUrl source = LivePageControls::fansBadgeSource(builtBundle());
        // Unlike the look-up test, this compares plain text, so the address must be built on the
        // given bundle path as it stands.
        QCOMPARE(source.toLocalFile(), builtBundle() + u"/PlatformLogos/fans-logo.png"_s);
        const QImage logo(source.toLocalFile());
        QCOMPARE(logo.size(), QSize(128, 128));
        QCOMPARE(logo.pixelColor(2, 2).alpha(), 0);            // round: the corners are clear
        QCOMPARE(logo.pixelColor(64, 70), QColor(Qt::white)); // the heart
    }

    // ---- the chips' layout ----

    void flowLayoutPlacesChildren_data()
    {
        QTest::addColumn<QList<QSizeF>>("children");
        QTest::addColumn<double>("width"); // negative: none given
        QTest::addColumn<QSizeF>("implicit");
        QTest::addColumn<QList<QPointF>>("origins");
        // The hidden child that the test adds to every case is 90 high; a height of 0 here shows
        // that it is not counted.
        QTest::newRow("no children") << QList<QSizeF>() << 300.0 << QSizeF(300, 0) << QList<QPointF>();
        // Two children with a spacing of 6 take 100 + 6 + 100 = 206. A third would end at 312,
        // past 300, so it starts a new row at 20 + 6 = 26, and the total height is 46.
        QTest::newRow("third wraps") << QList<QSizeF>{{100, 20}, {100, 20}, {100, 20}} << 300.0 << QSizeF(300, 46)
                                     << QList<QPointF>{{0, 0}, {106, 0}, {0, 26}};
        // 150 + 6 + 144 is exactly 300, and ending on the edge still counts as fitting.
        QTest::newRow("ends on the edge") << QList<QSizeF>{{150, 20}, {144, 20}} << 300.0 << QSizeF(300, 20)
                                          << QList<QPointF>{{0, 0}, {156, 0}};
        // The child of 350 fits no row, so it gets one to itself and the child after it starts
        // another: three rows of 20 and two gaps of 6 make 72. The implicit width stays 300 and
        // does not grow to 350.
        QTest::newRow("wider than the row sits alone")
            << QList<QSizeF>{{10, 20}, {350, 20}, {10, 20}} << 300.0 << QSizeF(300, 72)
            << QList<QPointF>{{0, 0}, {0, 26}, {0, 52}};
        // The first row holds heights of 20 and 30 and takes the larger, so the second begins at
        // 30 + 6 = 36. With its own height of 10 the total is 46. The lower child stays at the top
        // of its row.
        QTest::newRow("rows as high as their tallest") << QList<QSizeF>{{100, 20}, {100, 30}, {200, 10}} << 300.0
                                                       << QSizeF(300, 46) << QList<QPointF>{{0, 0}, {106, 0}, {0, 36}};
        // At a width of 150 the second child would end at 206 and wraps. The implicit width is
        // still 300: it does not follow the width given.
        QTest::newRow("a narrower width wraps sooner") << QList<QSizeF>{{100, 20}, {100, 20}} << 150.0
                                                       << QSizeF(300, 46) << QList<QPointF>{{0, 0}, {0, 26}};
        // With no width set, the row limit is the implicit 300, and 200 + 6 + 200 = 406 goes past
        // it.
        QTest::newRow("without a width it wraps at 300") << QList<QSizeF>{{200, 20}, {200, 20}} << -1.0
                                                         << QSizeF(300, 46) << QList<QPointF>{{0, 0}, {0, 26}};
    }
    void flowLayoutPlacesChildren()
    {
        QFETCH(QList<QSizeF>, children);
        QFETCH(double, width);
        QFETCH(QSizeF, implicit);
        QFETCH(QList<QPointF>, origins);
        LiveCommentFlowLayoutItem flow;
        flow.setSpacing(6);
        // The width is left untouched for the negative case, because an item that was never given
        // a width is a different case from one whose width was set to 0.
        if (width >= 0)
            flow.setWidth(width);
        QList<QQuickItem *> items;
        for (const QSizeF &size : children) {
            // Each child is owned by the flow, which lives on the stack, so the children go when
            // the test function returns.
            auto *child = new QQuickItem(&flow);
            child->setParentItem(&flow);
            // Only implicit sizes are given, so a child's actual size comes from them unless the
            // layout overrides it, which is what the size check at the end would catch.
            child->setImplicitWidth(size.width());
            child->setImplicitHeight(size.height());
            items.append(child);
        }
        // An invisible child takes no place.
        auto *hidden = new QQuickItem(&flow);
        hidden->setParentItem(&flow);
        // Big enough to be noticed: if it were counted, its height of 90 would raise the row it
        // landed in and change the implicit height of every case.
        hidden->setImplicitWidth(40);
        hidden->setImplicitHeight(90);
        hidden->setVisible(false);
        // The layout is asked for directly, because the flow is in no window here and no frame
        // will come to trigger it.
        flow.arrangeNow();
        QCOMPARE(QSizeF(flow.implicitWidth(), flow.implicitHeight()), implicit);
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(items.at(i)->position(), origins.at(i));
            // Never compressed or stretched: each child keeps its own size.
            QCOMPARE(items.at(i)->size(), children.at(i));
        }
    }

    // The format card's chips keep their full names; one longer than the row sits alone on it.
    void formatChipsKeepTheirWidth()
    {
        // Each chip's implicit width is its text plus 18 and its height a fixed 24, so the
        // expected rows can be worked out without knowing the font. The chips come from a
        // Repeater, which is itself a child of the flow and has to be left out of the placing.
        const QString view = uR"(import QtQuick
import Nimbrel
LiveCommentFlowLayout {
    property var names: []
    spacing: 6
    Repeater {
        model: names
        Rectangle {
            required property string modelData
            objectName: "chip"
            implicitWidth: label.implicitWidth + 18
            implicitHeight: 24
            Text { id: label; text: modelData; font.pixelSize: 12 }
        }
    }
})"_s;
        const QString longName = u"一个名字非常非常长的弹幕格式，用来看它会不会被压缩或者截断成省略号"_s;
        {
            // The height is known as soon as the chips exist, before any frame, so the card
            // around it is sized right from the start.
            QQmlEngine engine;
            QQmlComponent component(&engine);
            component.setData(view.toUtf8(), QUrl(u"qrc:/Nimbrel/pages/liveroom/LiveControlsTestView.qml"_s));
            std::unique_ptr<QObject> flow(
                component.createWithInitialProperties({{u"names"_s, QStringList{u"数字下单"_s, longName}}}));
            QVERIFY2(flow, qPrintable(component.errorString()));
            // Two rows of 24 and one gap of 6 make 54. No width has been set, so the long name is
            // measured against the default row of 300.
            QCOMPARE(qobject_cast<QQuickItem *>(flow.get())->implicitHeight(), 54.0);
        }
        // A window of 332 gives the flow 300, the same limit as its default.
        auto shown = show(view, {{u"names"_s, QStringList{u"数字下单"_s, longName, u"颜色尺码"_s}}}, {332, 200});
        QVERIFY(shown);
        QQuickItem *flow = shown->item();
        QTRY_COMPARE(allNamed(flow, u"chip"_s).size(), 3);
        const QList<QQuickItem *> chips = allNamed(flow, u"chip"_s);
        // Makes sure of the test's premise, that the long chip really is wider than the row in the
        // font at hand, before any position is judged.
        QTRY_VERIFY(chips.at(1)->width() > flow->width());
        QCOMPARE(chips.at(1)->width(), chips.at(1)->implicitWidth());
        QCOMPARE(chips.at(0)->position(), QPointF(0, 0));
        // Rows start every 24 + 6 = 30, so the chip after the long one is at 60. It has a row of
        // its own as well, because the long one leaves no room beside it.
        QCOMPARE(chips.at(1)->position(), QPointF(0, 30));
        QCOMPARE(chips.at(2)->position(), QPointF(0, 60));
        // Three rows of 24 and two gaps of 6 make 84.
        QCOMPARE(flow->implicitHeight(), 84.0);

        // Two chips that end exactly on the edge share a row; the Repeater itself takes no place.
        flow->setWidth(2 * chips.at(0)->implicitWidth() + 6);
        // Both names have four full-width characters, so the two chips are equally wide and the
        // width just set holds two chips and one gap to the point. Had the Repeater taken a place,
        // its spacing alone would push the second chip to a new row.
        flow->setProperty("names", QStringList{u"数字下单"_s, u"颜色尺码"_s});
        QTRY_COMPARE(allNamed(flow, u"chip"_s).size(), 2);
        QTRY_COMPARE(flow->implicitHeight(), 24.0);
    }

    // ---- the controls drawn ----

    void switchChipsShowTheirStateInTheTrack()
    {
        // Declared before the controller, which is given its address, so that it is destroyed
        // after it. Other tests here keep the same order.
        RoundControlDouble hooks;
        hooks.lightPrioritySupported_ = [] { return true; };
        LivePrintPreferencesController preferences(UserDefaults::standard(), [] { return u"10001"_s; }, &hooks);
        preferences.loadPrintPreferences(QString());
        preferences.setPrintMode(u"auto"_s);
        // One switch on and the others left alone gives an "on" chip and an "off" chip in the same
        // view, so their tracks and knobs can be compared.
        preferences.setBidModeEnabled(true);
        LiveWorkspacePresenter presenter;
        presenter.setPreferences(&preferences);
        presenter.setLiveType(u"0"_s);
        auto shown = show(u"LiveModeSwitches.qml"_s, {{u"presenter"_s, QVariant::fromValue(&presenter)}}, {760, 80});
        QVERIFY(shown);
        QVERIFY(savePicture(*shown, u"switches-auto"_s));
        QQuickItem *bid = findNamed(shown->item(), u"modeChip_bid"_s);
        QVERIFY(bid);
        QCOMPARE(bid->height(), 36.0);
        auto *track = findNamed(bid, u"modeChipTrack"_s);
        auto *knob = findNamed(bid, u"modeChipKnob"_s);
        QCOMPARE(QSizeF(track->width(), track->height()), QSizeF(30, 16));
        QCOMPARE(QSizeF(knob->width(), knob->height()), QSizeF(12, 12));
        QCOMPARE(knob->x(), 16.0); // at the trailing end while on
        // Kept as the reference for "on": the off chip must differ from it now, and the unique
        // chip must match it later, once it is on.
        const QColor onTrack = track->property("color").value<QColor>();
        QQuickItem *unique = findNamed(shown->item(), u"modeChip_unique"_s);
        QVERIFY(unique);
        // Off is the mirror image of on: 2 from the leading edge here, and 30 - 12 - 2 = 16 when
        // on, which leaves 2 at the trailing edge.
        QCOMPARE(findNamed(unique, u"modeChipKnob"_s)->x(), 2.0);
        QVERIFY(findNamed(unique, u"modeChipTrack"_s)->property("color").value<QColor>() != onTrack);

        // A click flips the value through the presenter; the chip's own fill stays.
        const QColor restingTitle = findNamed(unique, u"modeChipTitle"_s)->property("color").value<QColor>();
        // Mouse events are given in window coordinates, so the chip's centre is mapped to the
        // scene first.
        QTest::mouseClick(shown->window.get(), Qt::LeftButton, {},
                          unique->mapToScene(QPointF(unique->width() / 2, unique->height() / 2)).toPoint());
        QTRY_VERIFY(preferences.preferences().uniqueMode);
        QTRY_COMPARE(findNamed(findNamed(shown->item(), u"modeChip_unique"_s), u"modeChipKnob"_s)->x(), 16.0);

        // Tab reaches the chip with its ring, and Space flips it back, as a click does.
        shown->window->requestActivate();
        // Key events reach the focus item only while the window is active, so the keyboard part
        // must wait for that.
        QVERIFY(QTest::qWaitForWindowActive(shown->window.get()));
        // The loop is bounded, so a chip that Tab cannot reach fails the check below instead of
        // holding up the run.
        for (int i = 0; i < 10 && shown->window->activeFocusItem() != findNamed(shown->item(), u"modeChip_unique"_s); ++i)
            QTest::keyClick(shown->window.get(), Qt::Key_Tab);
        QQuickItem *focused = shown->window->activeFocusItem();
        QVERIFY(focused && focused->objectName() == u"modeChip_unique"_s);
        QVERIFY(findNamed(focused, u"rowFocusRing"_s)->isVisible());
        QTest::keyClick(shown->window.get(), Qt::Key_Space);
        QTRY_VERIFY(!preferences.preferences().uniqueMode);
        // Turns the switch on again through the presenter, so that the manual part below starts
        // from a chip that is on and has a coloured track to keep.
        presenter.toggleModeChip(u"unique"_s);
        QTRY_VERIFY(preferences.preferences().uniqueMode);

        // In manual printing the chips ignore clicks and only their titles dim; the track still
        // shows the value.
        preferences.setPrintMode(u"manual"_s);
        // Waits until the new print mode has reached the chips; colours read or clicks sent before
        // that would still meet the automatic state.
        QTRY_VERIFY(findNamed(shown->item(), u"modeChip_bid"_s)->property("disabled").toBool());
        unique = findNamed(shown->item(), u"modeChip_unique"_s);
        QVERIFY(findNamed(unique, u"modeChipTitle"_s)->property("color").value<QColor>() != restingTitle);
        // The unique chip is on, so its track must equal the reference taken from the bid chip:
        // being disabled changes the title's colour, not the track's.
        QCOMPARE(findNamed(unique, u"modeChipTrack"_s)->property("color").value<QColor>(), onTrack);
        QTest::mouseClick(shown->window.get(), Qt::LeftButton, {},
                          unique->mapToScene(QPointF(unique->width() / 2, unique->height() / 2)).toPoint());
        QTRY_VERIFY(preferences.preferences().uniqueMode);
        QVERIFY(savePicture(*shown, u"switches-manual"_s));
    }

    // A room with fan badges shows all five switches, and every click on one flips it once, the
    // chips staying the items they were made as; a room without fan badges shows three, and the
    // five come back with the next room that has them.
    void everySwitchFlipsOncePerClick()
    {
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        RoundControlDouble hooks;
        hooks.lightPrioritySupported_ = [] { return true; };
        LivePrintPreferencesController preferences(UserDefaults::standard(), [] { return u"10001"_s; }, &hooks);
        preferences.loadPrintPreferences(QString());
        preferences.setPrintMode(u"auto"_s);
        LiveWorkspacePresenter presenter;
        presenter.setPreferences(&preferences);
        presenter.setLiveType(u"0"_s);
        auto shown = show(u"LiveModeSwitches.qml"_s, {{u"presenter"_s, QVariant::fromValue(&presenter)}}, {760, 80});
        QVERIFY(shown);
        QCOMPARE(allNamed(shown->item(), u"modeChipTrack"_s).size(), 5);
        // Reads the preference afresh on each call, so a comparison before and after a click sees
        // the stored value and not the chip's own picture of it. Any key not named here falls
        // through to the nine grid, so a new switch needs its own branch.
        const auto value = [&preferences](const QString &key) {
            const LivePrintPreferences &now = preferences.preferences();
            return key == u"onlyPrintFans" ? now.onlyPrintFans
                   : key == u"lightPriority" ? now.lightPriorityModeEnabled
                   : key == u"unique" ? now.uniqueMode
                   : key == u"bid" ? now.bidModeEnabled : now.nineGridModeEnabled;
        };
        for (const QString &key : {u"onlyPrintFans"_s, u"lightPriority"_s, u"unique"_s, u"bid"_s, u"nineGrid"_s}) {
            // A QPointer turns null when its item is deleted, which is how a chip replaced by a
            // look-alike is told from one that stayed.
            const QPointer<QQuickItem> chip = findNamed(shown->item(), u"modeChip_"_s + key);
            QVERIFY2(chip, qPrintable(key));
            const QPoint centre = chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2)).toPoint();
            // The pointer is put over the chip first, so the clicks meet a hovered chip, as they
            // would from a person's hand.
            QTest::mouseMove(shown->window.get(), centre);
            // Several clicks at the same spot, since a chip rebuilt by the first click would only
            // be missed by the ones after it. Six is even, so each switch ends where it began.
            for (int i = 0; i < 6; ++i) {
                const bool before = value(key);
                QTest::mouseClick(shown->window.get(), Qt::LeftButton, {}, centre);
                // Checked straight after the click with no waiting, so the preference has to
                // change while the click is handled. A click that flipped it twice would leave the
                // old value and fail here.
                QVERIFY2(value(key) != before, qPrintable(u"click %1 on %2"_s.arg(i + 1).arg(key)));
                // Objects released with deleteLater() go only when control returns to the event
                // loop. Sending the deferred deletes now makes a discarded chip vanish at once, so
                // the QPointer check that follows means something.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QVERIFY2(chip && findNamed(shown->item(), u"modeChip_"_s + key) == chip.data(),
                         qPrintable(u"click %1 on %2: the chip was made anew"_s.arg(i + 1).arg(key)));
                // Also read without waiting: the knob has to be at its end position already, 16
                // for on and 2 for off, with no slide between them.
                QCOMPARE(findNamed(chip, u"modeChipKnob"_s)->x(), value(key) ? 16.0 : 2.0);
            }
        }

        // The same view is kept and only the live type changes, so this checks that chips leave
        // and return in place. The waits are there because the old chips may need a turn of the
        // event loop to go.
        presenter.setLiveType(u"1"_s);
        QTRY_COMPARE(allNamed(shown->item(), u"modeChipTrack"_s).size(), 3);
        QVERIFY(!findNamed(shown->item(), u"modeChip_onlyPrintFans"_s));
        presenter.setLiveType(u"7"_s);
        QTRY_COMPARE(allNamed(shown->item(), u"modeChipTrack"_s).size(), 5);
        QVERIFY(findNamed(shown->item(), u"modeChip_lightPriority"_s));
    }

    void stepperButtonsFollowTheRange_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("down");
        QTest::addColumn<bool>("up");
        QTest::newRow("at the lower bound") << 5 << false << true;
        QTest::newRow("inside") << 42 << true << true;
        QTest::newRow("at the upper bound") << 300 << true << false;
        // A value beyond the range, which stored settings could hold, must still offer the way
        // back down, but not a step further up.
        QTest::newRow("above the range") << 400 << true << false;
    }
    void stepperButtonsFollowTheRange()
    {
        QFETCH(int, value);
        QFETCH(bool, down);
        QFETCH(bool, up);
        LivePrintPreferencesController preferences(UserDefaults::standard(), [] { return QString(); }, {});
        // No suffix is passed, so the text checked below shows the stepper's own.
        auto shown = show(u"LiveSettingsStepper.qml"_s,
                          {{u"preferences"_s, QVariant::fromValue<QObject *>(&preferences)},
                           {u"label"_s, u"重复过滤时间"_s},
                           {u"value"_s, value},
                           {u"lower"_s, 5},
                           {u"upper"_s, 300}},
                          {460, 80});
        QVERIFY(shown);
        QQuickItem *minus = findNamed(shown->item(), u"stepDown"_s);
        QQuickItem *plus = findNamed(shown->item(), u"stepUp"_s);
        QQuickItem *text = findNamed(shown->item(), u"stepperValue"_s);
        QCOMPARE(QSizeF(minus->width(), minus->height()), QSizeF(24, 24));
        QCOMPARE(QSizeF(plus->width(), plus->height()), QSizeF(24, 24));
        QCOMPARE(text->width(), 72.0);
        // The expected unit is looked up here because the stepper's default is translated, unlike
        // a suffix handed to stepperValueText(), which is used as it is.
        QCOMPARE(text->property("text").toString(), QString::number(value) + u' ' + L10n::tr(u"秒"_s));
        QCOMPARE(minus->isEnabled(), down);
        QCOMPARE(plus->isEnabled(), up);
        // One picture is enough, and the row at the lower bound is the one with a disabled button
        // in it.
        if (value == 5)
            QVERIFY(savePicture(*shown, u"stepper-lower-bound"_s));
    }

    // A figure tile is 134 wide whatever its value; a long value wraps onto more lines.
    void metricTilesKeepTheirWidth()
    {
        QTemporaryDir liveRoot;
        LiveRoomState live(liveRoot.path());
        RoundControlDouble hooks;
        hooks.lightPrioritySupported_ = [] { return true; };
        LivePrintPreferencesController preferences(UserDefaults::standard(), [] { return u"10001"_s; }, &hooks);
        preferences.setPrintMode(u"auto"_s);
        preferences.setBidModeEnabled(true);
        LiveWorkspacePresenter presenter;
        presenter.setPreferences(&preferences);
        // Bid mode in automatic printing is what gives the card its two tiles, so the mode, the
        // live type and the room state all have to be in place before the card is shown.
        presenter.setLiveType(u"0"_s);
        presenter.setRoomState(&live);
        auto shown = show(u"LiveAutoSummaryCard.qml"_s, {{u"presenter"_s, QVariant::fromValue(&presenter)}}, {760, 200});
        QVERIFY(shown);
        QList<QQuickItem *> tiles = allNamed(shown->item(), u"autoSummaryMetric"_s);
        QCOMPARE(tiles.size(), 2);
        // The height with a short value, kept so that growth by wrapping can be told later without
        // assuming a font's line height.
        const qreal shortHeight = tiles.at(0)->height();
        for (QQuickItem *tile : tiles)
            QCOMPARE(tile->width(), 134.0);

        LiveBidCandidate bid;
        bid.value = 1;
        // The amount is text of 20 digits while the numeric value is 1. The tile must show the
        // text as it was entered, so the two are made plainly different.
        bid.rawAmount = u"12345678901234567890"_s;
        live.bidRound.add(bid, QDateTime::currentDateTimeUtc(), 5);
        // The test changes the round directly, so it also sends the signal on which the card reads
        // its figures again.
        Q_EMIT live.engineChanged();
        QTRY_COMPARE(findNamed(shown->item(), u"autoSummaryMetricValue"_s)->property("text").toString(), bid.rawAmount);
        tiles = allNamed(shown->item(), u"autoSummaryMetric"_s);
        QCOMPARE(tiles.at(0)->width(), 134.0);
        QTRY_VERIFY(tiles.at(0)->implicitHeight() > shortHeight);
        // The card has to grow with its tallest tile, with at least 32 more than the tile for what
        // surrounds it.
        QTRY_VERIFY(shown->item()->implicitHeight() >= tiles.at(0)->implicitHeight() + 32);
        // show() fixed the height from the earlier, shorter content. Without this the wrapped
        // lines could be cut off in the picture.
        shown->item()->setHeight(shown->item()->implicitHeight());
        QVERIFY(savePicture(*shown, u"metric-long-value"_s));
    }

    // A running round's seconds, a higher bid and a printed combination change only the texts of
    // the two figure tiles: the tiles stay the same items the card was made with.
    void roundFiguresKeepTheirTiles_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("bid") << u"bid"_s;
        QTest::newRow("nine grid") << u"nineGrid"_s;
    }
    void roundFiguresKeepTheirTiles()
    {
        QFETCH(QString, mode);
        QTemporaryDir liveRoot;
        LiveRoomState live(liveRoot.path());
        RoundControlDouble hooks;
        LivePrintPreferencesController preferences(UserDefaults::standard(), [] { return u"10001"_s; }, &hooks);
        preferences.loadPrintPreferences(QString());
        // The live follows the preferences as the page makes it do.
        followPrintPreferences(live, preferences);
        preferences.setPrintMode(u"auto"_s);
        LiveWorkspacePresenter presenter;
        presenter.setPreferences(&preferences);
        presenter.setLiveType(u"0"_s);
        presenter.setRoomState(&live);
        // The mode is switched on after the room state has begun to follow the preferences, so the
        // change reaches it as a click on the page would.
        presenter.toggleModeChip(mode);
        QVERIFY(presenter.showsAutoSummary());
        auto shown = show(u"LiveAutoSummaryCard.qml"_s, {{u"presenter"_s, QVariant::fromValue(&presenter)}}, {760, 200});
        QVERIFY(shown);
        const QList<QQuickItem *> made = allNamed(shown->item(), u"autoSummaryMetric"_s);
        QCOMPARE(made.size(), 2);
        // Guarded pointers to the tiles as first made. They are compared only at the very end,
        // after every update has had its chance to replace them.
        QList<QPointer<QQuickItem>> tiles{made.at(0), made.at(1)};
        // The texts in tile order, read from the items on screen at the time of the call, so the
        // helper would work even if the tiles had been replaced; the tiles' identity is checked
        // separately.
        const auto values = [&shown] {
            QStringList texts;
            for (QQuickItem *value : allNamed(shown->item(), u"autoSummaryMetricValue"_s))
                texts.append(value->property("text").toString());
            return texts;
        };
        // Flushes pending deletions, then asks for a frame and waits for it, so a tile that was
        // swapped out is really gone before the test goes on. The spy is made before the update is
        // requested so that the frame cannot be missed.
        const auto drawn = [&shown] {
            QSignalSpy frames(shown->window.get(), &QQuickWindow::frameSwapped);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            shown->window->update();
            return QTest::qWaitFor([&frames] { return frames.count() > 0; }, scaledWaitMs(5000));
        };

        const QDateTime now = QDateTime::currentDateTimeUtc();
        QStringList expected;
        // The two modes put the countdown in different tiles: for a bid the amount is first and
        // the seconds second, for the nine grid the seconds are first and the number of printed
        // combinations second.
        if (mode == u"bid") {
            LiveBidCandidate bid;
            bid.value = 12;
            bid.rawAmount = u"12"_s;
            live.bidRound.add(bid, now, 9);
            expected = QStringList{u"12"_s, u"9s"_s};
        } else {
            live.nineGridRound.markPrinted(u"1"_s, u"1"_s, now, 9);
            expected = QStringList{u"9s"_s, u"1"_s};
        }
        Q_EMIT live.engineChanged();
        QTRY_COMPARE(values(), expected);
        // The one-second ticker counts down, then a figure other than the countdown changes.
        for (int second = 8; second >= 6; --second) {
            if (mode == u"bid")
                live.bidRound.showCountdown(second);
            else
                live.nineGridRound.showCountdown(second);
            Q_EMIT live.engineChanged();
            // Only the countdown's entry changes; the other figure must stay as it was through all
            // three ticks, from 8s to 6s.
            expected[mode == u"bid" ? 1 : 0] = QString::number(second) + u's';
            QTRY_COMPARE(values(), expected);
            QVERIFY(drawn());
        }
        if (mode == u"bid") {
            LiveBidCandidate higher;
            higher.value = 30;
            higher.rawAmount = u"30"_s;
            live.bidRound.add(higher, now, 9);
            // The higher bid starts the countdown again, so the second tile goes from 6s back to
            // 9s in the same update as the amount goes from 12 to 30.
            expected = QStringList{u"30"_s, u"9s"_s};
        } else {
            live.nineGridRound.markPrinted(u"2"_s, u"2"_s, now, 9);
            // Only the count changes. The countdown stays at the 6s left by the loop: a second
            // printed combination does not start it again, although 9 is passed here as well.
            expected[1] = u"2"_s;
        }
        Q_EMIT live.engineChanged();
        QTRY_COMPARE(values(), expected);
        QVERIFY(drawn());
        const QList<QQuickItem *> now2 = allNamed(shown->item(), u"autoSummaryMetric"_s);
        QCOMPARE(now2.size(), 2);
        for (int i = 0; i < 2; ++i) {
            // The null check comes first: a tile that was deleted fails here. The comparison then
            // makes sure that the surviving items are also the ones on show, in the same order.
            QVERIFY(tiles.at(i));
            QCOMPARE(now2.at(i), tiles.at(i).data());
        }
    }

    // The header keeps the switches clear of the history button: beside it and scrolling where the
    // card is too narrow, at the right end otherwise.
    void commentsHeaderNeverOverlapsTheHistoryButton_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("oneRow");
        QTest::newRow("wide") << 1000 << true;
        QTest::newRow("narrow") << 460 << false;
    }
    void commentsHeaderNeverOverlapsTheHistoryButton()
    {
        QFETCH(int, width);
        QFETCH(bool, oneRow);
        RoundControlDouble hooks;
        hooks.lightPrioritySupported_ = [] { return true; };
        LivePrintPreferencesController preferences(UserDefaults::standard(), [] { return u"10001"_s; }, &hooks);
        preferences.setPrintMode(u"auto"_s);
        LiveWorkspacePresenter presenter;
        presenter.setPreferences(&preferences);
        presenter.setLiveType(u"0"_s);
        // The card takes the switches as its toolbar. The extra property is there so that the
        // presenter can be handed over as an initial property and passed on from the card.
        const QString view = uR"(import QtQuick
import Nimbrel
LiveCommentsCard {
    id: card
    property LiveWorkspacePresenter workspace
    toolbar: LiveModeSwitches { presenter: card.workspace }
})"_s;
        auto shown = show(view, {{u"workspace"_s, QVariant::fromValue(&presenter)}}, {width, 320});
        QVERIFY(shown);
        // The window's 320 less the two margins of 16, so the card fills its space whatever
        // implicit height it reports.
        shown->item()->setHeight(288);
        QQuickItem *header = findNamed(shown->item(), u"commentsHeader"_s);
        QQuickItem *button = findNamed(shown->item(), u"printHistoryButton"_s);
        QQuickItem *scroller = findNamed(shown->item(), u"commentsToolbarScroller"_s);
        QQuickItem *switches = findNamed(shown->item(), u"liveModeSwitches"_s);
        QVERIFY(header && button && scroller && switches);
        // Waited for, since the choice depends on the widths of the card and the switches, which
        // settle during layout. The geometry checks below hold only once it is made.
        QTRY_COMPARE(header->property("fitsOneRow").toBool(), oneRow);
        QCOMPARE(header->height(), 36.0 + 36.0); // the chips' height and the margins, either way
        // At least 12 stay free between the button and the switches in both layouts, measured in
        // the scene because the two may have different parents.
        QVERIFY(scroller->mapToScene(QPointF(0, 0)).x() >= sceneRight(button).x() + 12);
        // The right edge is pinned 18 inside the header in both layouts, so a narrow card takes
        // width away from the scroller's left side only.
        QCOMPARE(sceneRight(scroller).x(), sceneRight(header).x() - 18);
        QQuickItem *bar = findNamed(shown->item(), u"commentsToolbarScrollBar"_s);
        QVERIFY(bar);
        // With room to spare the scroller is exactly as wide as its content, so there is nothing
        // to scroll and the bar stays hidden. Otherwise it must be narrower, show its bar and
        // accept dragging, or the chips past the edge could not be reached.
        if (oneRow) {
            QCOMPARE(scroller->width(), switches->width());
            QVERIFY(!bar->isVisible());
        } else {
            QVERIFY(scroller->width() < switches->width());
            QVERIFY(bar->isVisible());
            QVERIFY(scroller->property("interactive").toBool());
        }
        QVERIFY(savePicture(*shown, oneRow ? u"comments-header-wide"_s : u"comments-header-narrow"_s));
    }

    // The page in the narrowest main window (less the sidebar): the switches scroll beside the
    // history button instead of running over it.
    void liveRoomPageAtTheNarrowestWindow()
    {
        AppState appState(std::make_shared<MemoryTokenStore>());
        NavigationState navigation;
        constexpr int sidebarWidth = 252;
        const QSize page(WindowGeometry::minimumSize.width() - sidebarWidth, WindowGeometry::minimumSize.height());
        // show() takes 32 off the window's width and height, so they are added here to give the
        // page the exact size of the narrowest case.
        auto shown = show(u"LiveRoomsView.qml"_s,
                          {{u"appState"_s, QVariant::fromValue(&appState)},
                           {u"navigationState"_s, QVariant::fromValue(&navigation)}},
                          page + QSize(32, 32));
        QVERIFY(shown);
        // Every switch shows, as for a TikTok room in automatic printing.
        auto *workspace = shown->item()->property("workspace").value<LiveWorkspacePresenter *>();
        // The page makes its own presenter and preferences, so the test checks that both exist and
        // works through them instead of passing in its own.
        QVERIFY(workspace && workspace->preferences());
        workspace->preferences()->setPrintMode(u"auto"_s);
        workspace->setLiveType(u"0"_s);
        QQuickItem *header = findNamed(shown->item(), u"commentsHeader"_s);
        QQuickItem *button = findNamed(shown->item(), u"printHistoryButton"_s);
        QQuickItem *scroller = findNamed(shown->item(), u"commentsToolbarScroller"_s);
        QVERIFY(header && button && scroller);
        // All five chips have to be there before the layout is judged, because their total width
        // decides whether the header fits one row.
        QTRY_COMPARE(allNamed(shown->item(), u"modeChipTrack"_s).size(), 5);
        QTRY_VERIFY(!header->property("fitsOneRow").toBool());
        QVERIFY(scroller->mapToScene(QPointF(0, 0)).x() >= sceneRight(button).x() + 12);
        QCOMPARE(sceneRight(scroller).x(), sceneRight(header).x() - 18);
        QVERIFY(savePicture(*shown, u"page-narrowest"_s));
    }

    // The fan badge shows the bundle's logo, and the heart when the logo cannot be loaded; the
    // badges carry their spoken labels and the blocked note its tooltip.
    void commentRowBadges_data()
    {
        QTest::addColumn<bool>("logo");
        QTest::newRow("bundle logo") << true;
        QTest::newRow("no logo") << false;
    }
    void commentRowBadges()
    {
        QFETCH(bool, logo);
        // Without a loadable logo the look-up gives no address at all.
        const QUrl fansLogo = logo ? QUrl::fromLocalFile(builtBundle() + u"/PlatformLogos/fans-logo.png"_s) : QUrl();
        QVariantMap row = everyPartRow(u"12"_s);
        row.insert(u"fansLogo"_s, fansLogo);
        auto shown = show(u"LiveCommentRow.qml"_s, row, {620, 72});
        QVERIFY(shown);
        QQuickItem *image = findNamed(shown->item(), u"fansLogo"_s);
        QQuickItem *heart = findNamed(shown->item(), u"fansHeart"_s);
        QVERIFY(image && heart);
        if (logo) {
            // Waited for because the heart gives way only once the picture has loaded. Just one of
            // the two may show at a time.
            QTRY_VERIFY(image->isVisible());
            QVERIFY(!heart->isVisible());
        } else {
            QTRY_VERIFY(heart->isVisible());
            QVERIFY(!image->isVisible());
        }
        QQuickItem *badge = findNamed(shown->item(), u"fanBadge"_s);
        QCOMPARE(QSizeF(badge->width(), badge->height()), QSizeF(18, 18));
        // The QML Accessible properties live in an attached object that is a QObject child of the
        // item. Its class is private to Qt Quick, so it is found by the start of its class name.
        // An item without one gives an empty string, which fails the comparisons below.
        auto accessibleName = [](QQuickItem *item) {
            for (QObject *child : item->children())
                if (QString::fromLatin1(child->metaObject()->className()).startsWith(u"QQuickAccessibleAttached"))
                    return child->property("name").toString();
            return QString();
        };
        QCOMPARE(accessibleName(findNamed(shown->item(), u"orderNumberBadge"_s)), u"用户唯一编号 12"_s);
        QCOMPARE(accessibleName(findNamed(shown->item(), u"blacklistBadge"_s)), u"其他商家拉黑等级：LV2"_s);
        QCOMPARE(accessibleName(badge), u"粉丝灯牌"_s);
        QQuickItem *blocked = findNamed(shown->item(), u"blockedNote"_s);
        QVERIFY(blocked->isVisible());
        QVERIFY(savePicture(*shown, logo ? u"comment-row-fans-logo"_s : u"comment-row-fans-heart"_s));
    }

    // A row whose status pill gives way to the history button (a reused row, or a comment whose
    // print was recorded) shows the button at the row's right end, where the pill stood.
    void commentRowHistoryButtonTakesThePillsPlace()
    {
        // None of the optional parts is present, so nothing but the name, the text and the status
        // takes up the line.
        const QVariantMap row{{u"index"_s, 0},
                              {u"commentId"_s, u"c1"_s},
                              {u"userName"_s, u"小王"_s},
                              {u"content"_s, u"3号"_s},
                              {u"toolTip"_s, u"小王:3号"_s},
                              {u"orderNumber"_s, QString()},
                              {u"blacklistText"_s, QString()},
                              {u"blacklistToolTip"_s, QString()},
                              {u"isFan"_s, false},
                              {u"isMyBlack"_s, false},
                              {u"blockedNote"_s, QString()},
                              {u"statusKind"_s, int(LiveCommentStatus::Unknown)},
                              {u"statusText"_s, u"结果未知"_s},
                              {u"historyState"_s, QString()},
                              {u"backgroundKind"_s, QString()},
                              {u"hoverKind"_s, QString()}};
        auto shown = show(u"LiveCommentRow.qml"_s, row, {620, 44});
        QVERIFY(shown);
        QQuickItem *item = shown->item();
        QQuickItem *pill = findNamed(item, u"statusPill"_s);
        QVERIFY(pill && pill->isVisible());
        const qreal end = item->mapFromItem(pill, QPointF(pill->width(), 0)).x();
        // Fixes the reference first: the pill's right edge is 10 inside the row. The button has to
        // end at the same place after the swap.
        QCOMPARE(end, item->width() - 10);
        // Both properties change on the living row, as they do when a row is reused; making a new
        // row would not show a button left at a stale position.
        item->setProperty("statusKind", int(LiveCommentStatus::None));
        item->setProperty("historyState", u"sent"_s);
        QQuickItem *button = findNamed(item, u"historyStatusButton"_s);
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible());
        // Waited for separately from visibility, since the button may become visible before the
        // layout has moved it to its final place.
        QTRY_COMPARE(item->mapFromItem(button, QPointF(button->width(), 0)).x(), item->width() - 10);
        // The pill must be gone from the tree, not just hidden, since findNamed() would still find
        // a hidden item.
        QTRY_VERIFY(!findNamed(item, u"statusPill"_s));
    }

    // A reused row given another comment's parts places them one after the other, 7 apart from the
    // row's left margin in the order badge, blacklist badge, fan badge, name, text, blocked note,
    // with the text taking the rest of the line before the status, all centred in the row; and
    // again when it goes back to a comment with every part.
    void commentRowPartsFollowEachOtherWhenReused_data()
    {
        QTest::addColumn<QString>("orderNumber");
        QTest::addColumn<QString>("blacklistText");
        QTest::addColumn<bool>("isFan");
        QTest::addColumn<QString>("blockedNote");
        QTest::addColumn<int>("statusKind");
        QTest::newRow("every part") << u"1024"_s << u"LV3"_s << true << u"已屏蔽：退货"_s << int(LiveCommentStatus::Failed);
        // The emptiest row: every optional part of the full row has to give up its place and the
        // status has to leave the line's end as well.
        QTest::newRow("the text alone") << QString() << QString() << false << QString() << int(LiveCommentStatus::None);
        QTest::newRow("blacklist and blocked note") << QString() << u"黑"_s << false << u"已屏蔽：假货"_s
                                                   << int(LiveCommentStatus::Waiting);
        QTest::newRow("order number and fan") << u"7"_s << QString() << true << QString() << int(LiveCommentStatus::Printed);
        QTest::newRow("fan alone") << QString() << QString() << true << QString() << int(LiveCommentStatus::Checked);
        // The note uses the blocked note's place without any status, so it has to reach the end of
        // the line that a status would otherwise shorten.
        QTest::newRow("passed by for want of a comment format")
            << QString() << QString() << false << LiveCommentListModel::noFormatNote << int(LiveCommentStatus::None);
    }
    void commentRowPartsFollowEachOtherWhenReused()
    {
        QFETCH(QString, orderNumber);
        QFETCH(QString, blacklistText);
        QFETCH(bool, isFan);
        QFETCH(QString, blockedNote);
        QFETCH(int, statusKind);
        const QVariantMap every = everyPartRow(u"88"_s);
        auto shown = show(u"LiveCommentRow.qml"_s, every, {620, 44});
        QVERIFY(shown);
        QQuickItem *row = shown->item();
        // Returns an empty string when the whole row is right, or else a description of the first
        // thing that is wrong. That lets QTRY_COMPARE try again while the layout settles and, if
        // it never does, print the reason.
        const auto check = [row](const QString &orderNumber, const QString &blacklistText, bool isFan,
                                 const QString &blockedNote) {
            const auto left = [row](QQuickItem *part) { return row->mapFromItem(part, QPointF(0, 0)).x(); };
            const auto right = [row](QQuickItem *part) { return row->mapFromItem(part, QPointF(part->width(), 0)).x(); };
            // A hidden part and a missing one count the same here, since both take no place on the
            // line.
            const auto shownPart = [row](const QString &name) -> QQuickItem * {
                QQuickItem *part = findNamed(row, name);
                return part && part->isVisible() ? part : nullptr;
            };
            QList<QQuickItem *> parts;
            // Listed in the order in which the parts must stand, because the walk below places
            // each one after the one before. A part that shows when it should not is an error just
            // like one that is missing.
            for (const auto &[name, expected] : {std::pair{u"orderNumberBadge"_s, !orderNumber.isEmpty()},
                                                 std::pair{u"blacklistBadge"_s, !blacklistText.isEmpty()},
                                                 std::pair{u"fanBadge"_s, isFan}}) {
                QQuickItem *part = shownPart(name);
                if (bool(part) != expected)
                    return QStringLiteral("%1 shown: %2").arg(name).arg(bool(part));
                if (part)
                    parts.append(part);
            }
            QQuickItem *name = shownPart(u"commentUserName"_s);
            QQuickItem *content = shownPart(u"commentContent"_s);
            QQuickItem *blocked = shownPart(u"blockedNote"_s);
            if (!name || !content || bool(blocked) != !blockedNote.isEmpty())
                return QStringLiteral("the text or the blocked note");
            parts.append(name);
            qreal at = 12;
            for (QQuickItem *part : std::as_const(parts)) {
                // One is added to both sides because qFuzzyCompare compares relatively and is of
                // no use for values near zero.
                if (!qFuzzyCompare(left(part) + 1, at + 1))
                    return QStringLiteral("%1 at %2, not %3").arg(part->objectName()).arg(left(part)).arg(at);
                const qreal middle = row->mapFromItem(part, QPointF(0, part->height() / 2)).y();
                // Up to 1.5 off the middle is accepted, as parts of odd and even heights cannot
                // all be centred on whole pixels.
                if (std::abs(middle - row->height() / 2) > 1.5)
                    return QStringLiteral("%1 centred at %2").arg(part->objectName()).arg(middle);
                // The next part must begin 7 after this one ends. With the fan badge alone, 18
                // wide, the badge is at 12 and the name at 12 + 18 + 7 = 37.
                at = right(part) + 7;
            }
            // The text follows the name with no gap of 7, so it is checked against the name's
            // right edge and not against the running position.
            if (!qFuzzyCompare(left(content) + 1, right(name) + 1))
                return QStringLiteral("the text at %1 after the name at %2").arg(left(content)).arg(right(name));
            // The status at the right end; the line ends 12 before it.
            QQuickItem *status = shownPart(u"statusPill"_s);
            // A printed comment has its own mark in place of the pill, and either one limits the
            // line.
            if (!status)
                status = shownPart(u"printedMark"_s);
            // Without a status the line runs to 10 before the row's edge, less the same 12: in
            // this row of 588 it ends at 566.
            const qreal lineEnd = (status ? left(status) : row->width() - 10) - 12;
            // A blocked note takes its place at the end of the line, and the text stops 7 before
            // it. Without a note the text runs to the line's end.
            const qreal textEnd = blocked ? left(blocked) - 7 : lineEnd;
            if (std::abs(right(content) - textEnd) > 0.5)
                return QStringLiteral("the text ends at %1, not %2").arg(right(content)).arg(textEnd);
            if (blocked && right(blocked) > lineEnd + 0.5)
                return QStringLiteral("the blocked note ends at %1, past %2").arg(right(blocked)).arg(lineEnd);
            return QString();
        };
        // The row is checked as first made, so that a failure later on can be put down to the
        // reuse and not to the starting layout.
        QTRY_COMPARE(check(u"88"_s, u"LV2"_s, true, u"已屏蔽：退货"_s), QString());
        // The properties arrive one at a time, so the row passes through mixtures of two comments.
        // Only the settled result is judged, and it must not depend on the states in between.
        row->setProperty("commentId", u"c2"_s);
        row->setProperty("orderNumber", orderNumber);
        row->setProperty("blacklistText", blacklistText);
        row->setProperty("blacklistToolTip", blacklistText.isEmpty() ? QString() : u"已加入我的黑名单"_s);
        row->setProperty("isFan", isFan);
        row->setProperty("blockedNote", blockedNote);
        row->setProperty("statusKind", statusKind);
        // The text comes from the same function for every kind, so the pill has a width that
        // belongs to its status.
        row->setProperty("statusText", LiveCommentPresentation::statusText(LiveCommentStatus::Kind(statusKind)));
        QTRY_COMPARE(check(orderNumber, blacklistText, isFan, blockedNote), QString());
        // Writes back every property, including those that the reuse left alone, with the map's
        // keys as property names. Parts that were hidden must come back in their places and not
        // keep positions from the shorter row.
        for (auto it = every.begin(); it != every.end(); ++it)
            row->setProperty(it.key().toUtf8().constData(), it.value());
        QTRY_COMPARE(check(u"88"_s, u"LV2"_s, true, u"已屏蔽：退货"_s), QString());
    }

    // One label for the avatar: the name and, while live, that it is live.
    void avatarIsOneLabelledElement()
    {
        auto shown = show(u"LiveRoomListAvatar.qml"_s,
                          {{u"name"_s, u"周末专场"_s}, {u"initial"_s, u"周"_s}, {u"isLive"_s, true}}, {120, 120});
        QVERIFY(shown);
        QQuickItem *avatar = shown->item();
        // Finds the attached accessibility object by its class name and returns the object itself,
        // as both its name and its ignored flag are needed. Null when the item has none.
        auto attached = [](QQuickItem *item) -> QObject * {
            for (QObject *child : item->children())
                if (QString::fromLatin1(child->metaObject()->className()).startsWith(u"QQuickAccessibleAttached"))
                    return child;
            return nullptr;
        };
        QVERIFY(attached(avatar));
        QCOMPARE(attached(avatar)->property("name").toString(), u"周末专场，正在直播"_s);
        // Its parts say nothing of their own.
        QList<QQuickItem *> parts = avatar->childItems();
        // A direct child with no accessibility object says nothing anyway. One that has it must be
        // marked ignored, or a screen reader would speak the parts besides the avatar's own label.
        for (QQuickItem *part : parts) {
            if (QObject *a = attached(part))
                QVERIFY(a->property("ignored").toBool());
        }
        // The whole label is looked up, so it follows the interface language.
        AppLocalization::shared().setCode(u"en"_s);
        // Only the phrase around the name is translated; the room's name is the user's text and
        // stays as it is. The drawn item must follow the change of language without being made
        // again.
        QTRY_COMPARE(attached(avatar)->property("name").toString(), u"周末专场, live now"_s);
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        avatar->setProperty("isLive", false);
        QTRY_COMPARE(attached(avatar)->property("name").toString(), u"周末专场"_s);
        // A room that stops being live loses its ring at once.
        QVERIFY(!findNamed(avatar, u"liveRing"_s)->isVisible());
    }

    // With less motion asked for, a live room's ring rests at 0.96 and 0.72 and never breathes.
    void avatarRestsWithReducedMotion()
    {
        auto shown = show(u"LiveRoomListAvatar.qml"_s,
                          {{u"name"_s, u"周末专场"_s}, {u"isLive"_s, true}, {u"reduceMotion"_s, true}}, {120, 120});
        QVERIFY(shown);
        QQuickItem *ring = findNamed(shown->item(), u"liveRing"_s);
        // Less motion does not mean no ring: the sign that the room is live has to stay visible.
        QVERIFY(ring->isVisible());
        QVERIFY(!shown->item()->property("pulsing").toBool());
        // Exact values with no waiting, since nothing may be animating. A ring caught in
        // mid-movement would show some other scale or opacity.
        QCOMPARE(ring->scale(), 0.96);
        QCOMPARE(ring->opacity(), 0.72);
    }
};

NIMBREL_TEST_MAIN(LiveControlsTest)

} // namespace tst_livecontrols

#include "tst_livecontrols.moc"
