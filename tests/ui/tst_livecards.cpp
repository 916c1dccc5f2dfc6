// The live room's print configuration cards: the printer card's rules over a stand-in printer
// service, what the settings dialog and the cards bind to, the one mapping from the preferences to
// the engine's settings, and each card drawn headless to a picture for a person to look at.

#include "core/CoroutineLambda.h"
#include "support/RoundControlDouble.h"
#include "app/Localization.h"
#include "live/config/LivePrintPreferencesController.h"
#include "live/config/LivePrintSettingsMapping.h"
#include "live/config/LiveRoomPrintConfiguration.h"
#include "platform/UserDefaults.h"
#include "printing/transport/PrinterError.h"
#include "support/TaskWait.h"
#include "ui/CatalogTranslator.h"
#include "ui/UiServices.h"
#include "ui/pages/liveroom/LivePrinterCardModel.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace tst_livecards {

namespace {

PrinterDevice printer(const QString &id, const QString &name)
{
    PrinterDevice device;
    device.id = id;
    device.name = name;
    return device;
}

// Lets a test hold a service call until it opens.
class Gate : public QObject {
    Q_OBJECT
public:
    // The signal is not remembered: it resumes a call that is already waiting, and a call that
    // starts waiting afterwards needs another open(). Start the held call first, then open.
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// The printer service as the card sees it, scripted per test.
struct FakePrinters {
    // Serves twice: it is the answer to listPrinters and the table in which connect looks up an
    // id. Emptying its devices therefore makes every later connect fail as well.
    PrinterListResult listing;
    // A null pointer means the call succeeds. A failure stays set after it is thrown, so each
    // later call of that kind fails too until the test or init() clears it.
    std::exception_ptr listFailure;
    std::exception_ptr connectFailure;
    std::exception_ptr disconnectFailure;
    // The device the service itself holds, which connectedDevice reports. It is independent of
    // listing.selectedId, so a test that wants a printer connected from the start in both answers
    // has to set both.
    std::optional<PrinterDevice> held;
    Gate *listGate = nullptr;
    int listCalls = 0;
    QStringList connectCalls;
    int disconnectCalls = 0;

    // The lambdas capture this and read the fields when called, so a test can change the script
    // after the card is made. In return this object must outlive the card and stay at the same
    // address.
    LivePrinterCardOperations operations()
    {
        LivePrinterCardOperations ops;
        ops.listPrinters = coroutineLambda([this]() -> QCoro::Task<PrinterListResult> {
            // Counted before the gate, so a call that is still held already shows in listCalls.
            ++listCalls;
            if (listGate)
                co_await qCoro(listGate, &Gate::opened);
            // Looked at after the gate, so a failure set while the call is held still takes
            // effect.
            if (listFailure)
                std::rethrow_exception(listFailure);
            PrinterListResult result = listing; // QCoro moves from what co_return is handed
            co_return result;
        });
        ops.connect = coroutineLambda([this](QString id) -> QCoro::Task<PrinterDevice> {
            // Recorded before anything can fail, so connectCalls lists attempts, not successes.
            connectCalls.append(id);
            if (connectFailure)
                std::rethrow_exception(connectFailure);
            // Takes a copy of the device, so what is held and returned does not depend on the
            // listing afterwards. With duplicate ids the last one would win.
            std::optional<PrinterDevice> found;
            for (qsizetype i = 0; i < listing.devices.size(); ++i) {
                if (listing.devices.at(i).id == id)
                    found = listing.devices.at(i);
            }
            // An id that is not listed fails with the error type the card shows as a toast, and
            // held keeps its earlier value because it is assigned further down.
            if (!found)
                throw PrinterError::operationFailed(u"打印机不在列表中"_s);
            held = found;
            PrinterDevice device = *found;
            co_return device;
        });
        ops.disconnect = coroutineLambda([this]() -> QCoro::Task<> {
            ++disconnectCalls;
            // Thrown before held is reset, so a failed disconnect leaves the service holding its
            // device.
            if (disconnectFailure)
                std::rethrow_exception(disconnectFailure);
            held.reset();
            co_return;
        });
        ops.connectedDevice = coroutineLambda([this]() -> QCoro::Task<std::optional<PrinterDevice>> {
            std::optional<PrinterDevice> device = held;
            co_return device;
        });
        return ops;
    }
};

RoomListItem room(const QString &id, const QString &liveType = u"0"_s)
{
    RoomListItem item;
    item.id = id;
    item.liveType = liveType;
    return item;
}

// Stands in for the page around the configuration and records what it is told: the last error
// text, and the toasts and opened settings in order. A room is selected from the start; a test
// resets `selected` to get the state without a room.
class TestHost : public LiveRoomPrintConfigurationHost {
public:
    QString currentUserId() const override { return u"10001"_s; }
    qint64 accountRevision() const override { return 1; }
    // A loopback address keeps any request made through this client on the local machine.
    APIClient makeAPIClient() const override { return APIClient(QUrl(u"http://127.0.0.1:9"_s)); }
    std::optional<RoomListItem> selectedRoom() const override { return selected; }
    void setErrorText(const QString &text) override { errorText = text; }
    void showToast(const QString &text) override { toasts.append(text); }
    void openSettings(LiveSettingsDestination destination) override { opened.append(destination); }

    std::optional<RoomListItem> selected = room(u"room-1"_s);
    QString errorText;
    QStringList toasts;
    QList<LiveSettingsDestination> opened;
};

// The x and y of an element are fractions of the label, not millimetres. Tests trace these
// numbers: on a thumbnail 88 wide, the price at x 0.08 lands at 7.04, and its font size 18 becomes
// 18 × 88 / 300 = 5.28.
const QString kLayout60x40 =
    uR"({"tagWidth":60,"tagHeight":40,"dpi":203,"instructionType":"tspl","rotate":0,"elements":[{"id":"6d1a8f0e-1111-4e8e-9a51-0c2b8b0c0001","tagElementType":"CUSTOM_TEXT","elementKey":"商品","elementValue":"1号 红色","x":0.08,"y":0.1,"fontSize":14},{"id":"6d1a8f0e-1111-4e8e-9a51-0c2b8b0c0002","tagElementType":"CUSTOM_TEXT","elementKey":"价格","elementValue":"¥ 39.9","x":0.08,"y":0.5,"fontSize":18}]})"_s;
// Differs from the first layout in size, resolution, instruction type and rotation, so a card that
// showed the wrong template's values would be noticed.
const QString kLayout40x30 = uR"({"tagWidth":40,"tagHeight":30,"dpi":300,"instructionType":"cpcl","rotate":180,"elements":[]})"_s;

// Both optionals matter to the picker: without a name the template is shown under the placeholder
// name, and without a layout it is not offered.
TagTemplateItem tagTemplate(const QString &id, const std::optional<QString> &name, const std::optional<QString> &layout)
{
    TagTemplateItem item;
    item.id = id;
    item.templateName = name;
    item.templateLayout = layout;
    return item;
}

// `element` is JSON text, an array whose entries are the format's segments. Text that does not
// parse counts as zero segments.
CommentTemplateItem danmuTemplate(const QString &id, const QString &name, const QString &element)
{
    CommentTemplateItem item;
    item.id = id;
    item.danmuTemplateName = name;
    item.danmuTemplateElement = element;
    return item;
}

// A room with a bound 60 x 40 template and two bound formats, as a load leaves it.
void fillConfiguration(LiveRoomPrintConfiguration &configuration)
{
    // A plain reference into the configuration: writing through it notifies nobody, hence the
    // signal at the end, once all fields agree.
    LiveRoomPrintConfigState &s = configuration.mutableState();
    // One ordinary template, one without a name and one without a layout. The picker is expected
    // to count two of the three.
    s.availableTagTemplates = {tagTemplate(u"t1"_s, u"常用 60×40"_s, kLayout60x40),
                               tagTemplate(u"t2"_s, std::nullopt, kLayout40x30),
                               tagTemplate(u"t3"_s, u"没有版式"_s, std::nullopt)};
    // Parses the same text template t1 carries, so the card's size, instruction and thumbnail
    // match the template named as current below.
    LiveRoomPrintConfig::applyCurrentTagLayout(s, kLayout60x40);
    s.hasRoomTemplate = true;
    s.currentTagTemplateId = u"t1"_s;
    s.currentTagTemplateName = u"常用 60×40"_s;
    s.availableCommentTemplates = {
        danmuTemplate(u"d1"_s, u"数字下单"_s, uR"([{"elementValue":"1"},{"elementValue":"号"}])"_s),
        danmuTemplate(u"d2"_s, u"颜色尺码"_s, uR"([{"elementValue":""}])"_s),
        danmuTemplate(u"d3"_s, u"坏的格式"_s, u"not json"_s)};
    // The ids are kept twice, here and in the order list, and the names form a third list in the
    // same order. A change to one needs the same change in the others.
    s.currentCommentTemplateIds = {u"d1"_s, u"d2"_s};
    s.currentCommentTemplateIdOrder = {u"d1"_s, u"d2"_s};
    s.currentCommentTemplateNames = {u"数字下单"_s, u"颜色尺码"_s};
    // Three groups, each without a rule. The summary counts groups, so it reads 3 although there
    // is no single rule.
    s.configRuleList = {{}, {}, {}};
    Q_EMIT configuration.stateChanged();
}

// Returns a copy of the first card with this id. An unknown id gives an empty map, whose values
// read as empty text, zero or false.
QVariantMap cardOf(const QVariantList &cards, const QString &id)
{
    for (const QVariant &card : cards) {
        if (card.toMap().value(u"id"_s) == id)
            return card.toMap();
    }
    return {};
}

} // namespace

class LiveCardsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Declared before m_card, as is m_toasts: members are destroyed in reverse order, so the card
    // goes first and its lambdas never outlive what they point to.
    FakePrinters m_printers;
    QStringList m_toasts;
    std::unique_ptr<LivePrinterCardModel> m_card;

    // Replaces any earlier card. The new one has listed nothing yet, so tests that need devices
    // call refreshPrinters first. Toasts are collected in the order they are shown.
    void makeCard()
    {
        m_card = std::make_unique<LivePrinterCardModel>(
            m_printers.operations(), [this](const QString &text) { m_toasts.append(text); }, nullptr);
    }

    // Draws `file` with the given properties in a window of the given size and keeps the picture.
    void render(const QString &file, const QVariantMap &properties, QSize size, const QString &picture)
    {
        // Declared before the component and the object, so it is destroyed after them. A failed
        // QVERIFY in this helper returns from the helper alone: the test is marked failed, but its
        // caller goes on to the next picture.
        QQmlEngine engine;
        // Must come before the component is created, so that texts evaluated while it is being
        // built already pass through the catalog.
        CatalogTranslator::installLiveTranslation(engine);
        QQmlComponent component(&engine, QUrl(u"qrc:/Nimbrel/pages/liveroom/"_s + file));
        QVERIFY2(!component.isError(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        QVERIFY2(object, qPrintable(component.errorString()));
        // The root of the drawn file has to be an item; a root that is itself a window would fail
        // here, since it could not be placed in the window below.
        auto *item = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(item);
        QQuickWindow window;
        window.setColor(QColor(236, 238, 241));
        window.resize(size);
        // Sets the visual parent, which does not take ownership. The window is destroyed first and
        // lets go of the item, and the unique_ptr then deletes it.
        item->setParentItem(window.contentItem());
        item->setPosition({16, 16});
        // Leaves a margin of 16 on both sides: a window 380 wide gives a card 348 wide. The width
        // is set before the implicit height is read, because wrapping texts need their width to
        // know their height.
        item->setWidth(size.width() - 32);
        // A card with a height of its own gets it, capped at the window less its margins, for
        // example 228 in a window 260 high. One that reports none fills that space instead.
        if (item->implicitHeight() > 0)
            item->setHeight(std::min<qreal>(item->implicitHeight(), size.height() - 32));
        else
            item->setHeight(size.height() - 32);
        // Set up before the window is shown, so the first frame cannot slip past uncounted.
        QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // An exposed window may not have drawn yet. Waiting for a swapped frame ensures the scene
        // has been rendered once before it is grabbed.
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 0, 20000);
        const QImage image = window.grabWindow();
        QVERIFY(!image.isNull());
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(folder));
        // The name is fixed per picture, for example liveroom-printer-card.png, so a later run
        // overwrites it and two calls must not share a name.
        QVERIFY(image.save(folder + u"/liveroom-"_s + picture + u".png"_s));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Done before any test touches the store: init() removes every key, which would otherwise
        // hit the preferences of the user running the tests.
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        // Qt Quick Controls takes its style when the first QML that imports it is loaded, so this
        // has to come before any engine loads a card.
        QQuickStyle::setStyle(u"Basic"_s);
        // Many tests compare shown texts literally in Chinese, so the language must not depend on
        // the machine.
        AppLocalization::shared().setCode(u"zh-Hans"_s);
    }

    // Qt Test runs this before each test function and again for each data row, so rows cannot
    // influence one another.
    void init()
    {
        for (const QString &key : UserDefaults::standard().keys())
            UserDefaults::standard().remove(key);
        // Assigned in place, which keeps the address the card's lambdas captured. It also clears
        // failures and counts, and drops the pointer to a Gate that was local to an earlier test.
        m_printers = FakePrinters();
        m_printers.listing.devices = {printer(u"usb:a"_s, u"Label A"_s), printer(u"usb:b"_s, u"Label B"_s)};
        m_toasts.clear();
        makeCard();
    }

    // ---- printer card ----

    void refreshAppliesTheListing_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QString>("chosenBefore");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("connected");
        QTest::addColumn<QString>("connectedName");
        const QStringList both{u"usb:a"_s, u"usb:b"_s};
        // Traces the first rule: usb:a was chosen, the listing reports usb:b, so both the
        // selection and the connection become usb:b.
        QTest::newRow("reported printer wins over the choice") << both << u"usb:b"_s << u"usb:a"_s << u"usb:b"_s
                                                               << u"usb:b"_s << u"Label B"_s;
        QTest::newRow("none reported, choice still listed") << both << QString() << u"usb:b"_s << u"usb:b"_s
                                                            << QString() << QString();
        // The chosen id is no longer listed, so the selection falls back to the first device,
        // usb:a. Falling back selects without connecting, hence the two empty columns.
        QTest::newRow("none reported, choice gone") << both << QString() << u"usb:gone"_s << u"usb:a"_s << QString()
                                                    << QString();
        // A reported id that has no device in the list connects nothing, and with no earlier
        // choice the first device is selected.
        QTest::newRow("reported id not listed counts as none") << both << u"usb:x"_s << QString() << u"usb:a"_s
                                                               << QString() << QString();
        // With no device to fall back to, the earlier choice is dropped and the selection becomes
        // empty.
        QTest::newRow("empty list") << QStringList() << QString() << u"usb:a"_s << QString() << QString() << QString();
    }

    // Puts one listing and one earlier choice to the card and checks the card and its picker
    // against the same expected values, so the two cannot drift apart.
    void refreshAppliesTheListing()
    {
        QFETCH(QStringList, listed);
        QFETCH(QString, reported);
        QFETCH(QString, chosenBefore);
        QFETCH(QString, selected);
        QFETCH(QString, connected);
        QFETCH(QString, connectedName);
        m_printers.listing.devices.clear();
        for (const QString &id : listed)
            m_printers.listing.devices.append(printer(id, id == u"usb:a"_s ? u"Label A"_s : u"Label B"_s));
        // An empty column leaves selectedId at its default, which stands for a listing that
        // reports no printer.
        if (!reported.isEmpty())
            m_printers.listing.selectedId = reported;
        // Set before the card has any devices, so the choice is accepted unchecked and it is the
        // refresh that decides whether it may stay.
        m_card->setSelectedPrinterId(chosenBefore);
        waitForTask(m_card->refreshPrinters());
        QCOMPARE(m_card->printerDevices().size(), listed.size());
        QCOMPARE(m_card->selectedPrinterId(), selected);
        QCOMPARE(m_card->connectedPrinterId(), connected);
        QCOMPARE(m_card->connectedPrinterName(), connectedName);
        QVERIFY(!m_card->isRefreshingPrinters());
        // The picker in the card shows the same.
        QCOMPARE(m_card->connection()->selectedID(), selected);
        QCOMPARE(m_card->connection()->connectedID(), connected);
        QVERIFY(m_toasts.isEmpty());
    }

    // Holds the first listing at the gate so that the state during a refresh can be observed, then
    // asks for a second one.
    void oneListingAtATime()
    {
        Gate gate;
        m_printers.listGate = &gate;
        // The task runs up to the gate before returning, so the busy flags can be checked at once.
        // It is kept in a variable because it is awaited after the gate opens.
        auto first = m_card->refreshPrinters();
        QVERIFY(m_card->isRefreshingPrinters());
        QVERIFY(m_card->busy());
        QVERIFY(m_card->connection()->disabled());
        // Returns although the gate is still closed, so this second request ends without waiting
        // for the first. The count of one shows that it never reached the service.
        waitForTask(m_card->refreshPrinters());
        QCOMPARE(m_printers.listCalls, 1);
        gate.open();
        waitForTask(std::move(first));
        QVERIFY(!m_card->busy());
        QVERIFY(!m_card->connection()->disabled());
        QCOMPARE(m_card->printerDevices().size(), 2);
    }

    void failedListingKeepsWhatWasShown_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QStringList>("toasts");
        QTest::newRow("cancelled: silent") << true << QStringList();
        QTest::newRow("failed: its message") << false << QStringList{u"USB 列表读取失败"_s};
    }

    // Fills the card with a good listing, then makes the next one fail. A cancellation is silent,
    // any other error shows its message, and both leave the devices and the connection as they
    // were.
    void failedListingKeepsWhatWasShown()
    {
        QFETCH(bool, cancelled);
        QFETCH(QStringList, toasts);
        m_printers.listing.selectedId = u"usb:a"_s;
        waitForTask(m_card->refreshPrinters());
        m_printers.listFailure = cancelled ? std::make_exception_ptr(CancellationError())
                                           : std::make_exception_ptr(PrinterError::operationFailed(u"USB 列表读取失败"_s));
        // The script's list is emptied as well, so the two devices counted below can only be those
        // the card kept.
        m_printers.listing.devices.clear();
        waitForTask(m_card->refreshPrinters());
        QCOMPARE(m_toasts, toasts);
        QCOMPARE(m_card->printerDevices().size(), 2);
        QCOMPARE(m_card->connectedPrinterName(), u"Label A"_s);
        QVERIFY(!m_card->isRefreshingPrinters());
    }

    // The refresh selects the first device by itself, so the choice has to be cleared by hand to
    // reach this case. The service must not be called at all.
    void connectWithoutChoiceAsksForOne()
    {
        waitForTask(m_card->refreshPrinters());
        m_card->setSelectedPrinterId(QString());
        waitForTask(m_card->connectSelectedPrinter());
        QCOMPARE(m_toasts, QStringList{LivePrinterCardModel::choosePrinterMessage});
        QVERIFY(m_printers.connectCalls.isEmpty());
    }

    void connectAndDisconnectKeepTheChoice()
    {
        waitForTask(m_card->refreshPrinters());
        m_card->setSelectedPrinterId(u"usb:b"_s);
        // Created after the refresh and the choice, so it counts just the signals of connecting.
        // The check below is a lower bound of two, not an exact number, and extra notifications do
        // not break it.
        QSignalSpy changes(m_card.get(), &LivePrinterCardModel::printerStateChanged);
        waitForTask(m_card->connectSelectedPrinter());
        QCOMPARE(m_printers.connectCalls, QStringList{u"usb:b"_s});
        QCOMPARE(m_card->connectedPrinterId(), u"usb:b"_s);
        QCOMPARE(m_card->connectedPrinterName(), u"Label B"_s);
        QVERIFY(!m_card->isConnectingPrinter());
        QVERIFY(changes.count() >= 2);
        waitForTask(m_card->disconnectPrinter());
        QCOMPARE(m_card->connectedPrinterName(), QString());
        QCOMPARE(m_card->connectedPrinterId(), QString());
        QCOMPARE(m_card->selectedPrinterId(), u"usb:b"_s);
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the comma in the list would split the macro's arguments.
        QCOMPARE(m_toasts, (QStringList{LivePrinterCardModel::connectedMessage, LivePrinterCardModel::disconnectedMessage}));
    }

    void failedConnectShowsWhatTheServiceHolds()
    {
        m_printers.listing.selectedId = u"usb:a"_s;
        // refreshPrinters learns of usb:a from the listing, while a failed connect is expected to
        // show what the service holds. Both name usb:a here, as a service with a live connection
        // would.
        m_printers.held = printer(u"usb:a"_s, u"Label A"_s);
        waitForTask(m_card->refreshPrinters());
        m_card->setSelectedPrinterId(u"usb:b"_s);
        m_printers.connectFailure = std::make_exception_ptr(PrinterError::operationFailed(u"打印队列仍有任务"_s));
        waitForTask(m_card->connectSelectedPrinter());
        // The connection shown is the one still held, while the selection stays on usb:b, so the
        // user can try again without choosing anew.
        QCOMPARE(m_card->connectedPrinterId(), u"usb:a"_s);
        QCOMPARE(m_card->connectedPrinterName(), u"Label A"_s);
        QCOMPARE(m_card->selectedPrinterId(), u"usb:b"_s);
        QCOMPARE(m_toasts, QStringList{u"打印队列仍有任务"_s});
        QVERIFY(!m_card->isConnectingPrinter());
    }

    // `held` stays empty in this test, so the name still shown afterwards cannot have come from
    // connectedDevice: a failed disconnect must not clear it.
    void failedDisconnectKeepsTheConnection()
    {
        m_printers.listing.selectedId = u"usb:a"_s;
        waitForTask(m_card->refreshPrinters());
        m_printers.disconnectFailure = std::make_exception_ptr(PrinterError::operationFailed(u"打印机正在使用"_s));
        waitForTask(m_card->disconnectPrinter());
        QCOMPARE(m_card->connectedPrinterName(), u"Label A"_s);
        QCOMPARE(m_toasts, QStringList{u"打印机正在使用"_s});
    }

    void theRoomStateFollowsTheCard()
    {
        LiveRoomState state(m_home.filePath(u"print"_s));
        // Attached before the first refresh, while nothing is connected. From here on the room
        // state has to change with the card, without a further call, on connecting as on
        // disconnecting.
        m_card->followInto(state);
        QVERIFY(!state.printerConnected());
        m_printers.listing.selectedId = u"usb:a"_s;
        waitForTask(m_card->refreshPrinters());
        QCOMPARE(state.connectedPrinterName(), u"Label A"_s);
        QVERIFY(state.printerConnected());
        waitForTask(m_card->disconnectPrinter());
        QVERIFY(!state.printerConnected());
    }

    // Covers the direction from the picker to the card; the refresh test covers the one from the
    // card to the picker.
    void thePickersChoiceIsTheCardsSelection()
    {
        waitForTask(m_card->refreshPrinters());
        m_card->connection()->setSelectedID(u"usb:b"_s);
        QCOMPARE(m_card->selectedPrinterId(), u"usb:b"_s);
    }

    // ---- preferences: the engine's settings and the dialog ----

    void engineSettingsFollowThePreferences()
    {
        // The defaults agree: a fresh page prints like stored defaults.
        QCOMPARE(livePrintSettings(LivePrintPreferences()), LivePrintSettings());
        // On by default, which is why it is switched off below: a mapping that dropped the field
        // would leave it on and be caught.
        QVERIFY(LivePrintSettings().repeatFilterSameNumberOnly);
        LivePrintPreferences p;
        p.printMode = LivePrintPreferences::automaticPrintMode;
        p.manualPrintContentMode = u"formula"_s;
        p.manualFormulaResultEnabled = true;
        p.repeatFilterEnabled = true;
        p.repeatFilterSameNumberOnly = false;
        p.repeatFilterSeconds = 3'000'000'000LL; // beyond an int: held at its largest
        p.onlyPrintFans = true;
        p.lightPriorityModeEnabled = true;
        p.lightPriorityDelaySeconds = 12;
        p.bidModeEnabled = true;
        p.bidWaitSeconds = 20;
        // The window length is set but the nine-grid mode is not. The checks below expect the mode
        // to remain off, so a length alone must not switch it on.
        p.nineGridWindowSeconds = 45;
        const LivePrintSettings s = livePrintSettings(p);
        QCOMPARE(s.manualPrintContentMode, LiveManualPrintContentMode::formula);
        QVERIFY(s.manualFormulaResultEnabled && s.repeatFilterEnabled && !s.repeatFilterSameNumberOnly);
        QCOMPARE(s.repeatFilterSeconds, std::numeric_limits<int>::max());
        QVERIFY(s.onlyPrintFans && s.lightPriorityModeEnabled && s.bidModeEnabled && !s.nineGridModeEnabled && !s.uniqueMode);
        QCOMPARE(s.lightPriorityDelaySeconds, 12);
        QCOMPARE(s.bidWaitSeconds, 20);
        QCOMPARE(s.nineGridWindowSeconds, 45);
        LiveRoomState state(m_home.filePath(u"print"_s));
        // The state takes two things from the preferences: the settings, and the print mode, which
        // is read back through isAutomatic().
        applyLivePrintPreferences(state, p);
        QCOMPARE(state.settings, s);
        QVERIFY(state.isAutomatic());

        // The page's state follows every change of the stored preferences.
        LiveRoomState followed(m_home.filePath(u"print2"_s));
        LivePrintPreferencesController controller(UserDefaults::standard(), [] { return u"10001"_s; }, {});
        // Following starts with the stored defaults, which are manual. `followed` is declared
        // before the controller, so the controller, the one that signals, is destroyed first.
        followPrintPreferences(followed, controller);
        QVERIFY(!followed.isAutomatic());
        controller.setPrintMode(u"auto"_s);
        controller.setOnlyPrintFansEnabled(true);
        QVERIFY(followed.isAutomatic());
        QVERIFY(followed.settings.onlyPrintFans);
        QCOMPARE(followed.settings, livePrintSettings(controller.preferences()));
    }

    // Walks through the dialog's drafts by property name, as QML does. Drafts may depend on each
    // other and feed the explanations, but the live preferences change at the apply step.
    void dialogDraftsFollowTheirSwitches()
    {
        bool supported = true;
        RoundControlDouble hooks;
        // The hook captures `supported` by reference and the controller keeps a pointer to
        // `hooks`, so both are declared before the controller.
        hooks.lightPrioritySupported_ = [&supported] { return supported; };
        LivePrintPreferencesController controller(UserDefaults::standard(), [] { return u"10001"_s; }, &hooks);
        controller.loadPrintPreferences(QString());
        controller.openSettingsDialog();
        QVERIFY(controller.property("showSettingsDialog").toBool());
        QVERIFY(controller.property("lightPrioritySupported").toBool());
        // Off, then "same number only" off, then the filter on again: same number only is on again.
        controller.setProperty("draftRepeatFilterSameNumberOnly", false);
        QCOMPARE(controller.property("sameNumberExplanation").toString(),
                 LivePrintPreferencesController::differentNumbersExplanation);
        controller.setProperty("draftRepeatFilterEnabled", true);
        QVERIFY(controller.property("draftRepeatFilterSameNumberOnly").toBool());
        QCOMPARE(controller.property("sameNumberExplanation").toString(), LivePrintPreferencesController::sameNumberOnlyExplanation);
        // The other half of the rule: same number only comes back on when the filter is switched
        // on, not when it is switched off.
        controller.setProperty("draftRepeatFilterSameNumberOnly", false);
        controller.setProperty("draftRepeatFilterEnabled", false);
        QVERIFY(!controller.property("draftRepeatFilterSameNumberOnly").toBool());
        // The explanation follows the draft delay even while the mode itself is still off.
        controller.setProperty("draftLightPriorityDelaySeconds", 12);
        QCOMPARE(controller.property("lightPriorityExplanation").toString(), u"非灯牌用户延迟 12 秒打印"_s);
        controller.setProperty("draftLightPriorityModeEnabled", true);
        QVERIFY(controller.draft().lightPriorityModeEnabled);
        // Nothing is live before "应用".
        QVERIFY(!controller.preferences().lightPriorityModeEnabled);
        // The live delay is still 3 while the draft holds 12, so the draft is a separate copy.
        QCOMPARE(controller.preferences().lightPriorityDelaySeconds, 3);
        QMetaObject::invokeMethod(&controller, "applySettingsDialog");
        QVERIFY(controller.preferences().lightPriorityModeEnabled);
        QCOMPARE(controller.preferences().lightPriorityDelaySeconds, 12);
        QVERIFY(!controller.showSettingsDialog());
    }

    void steppersKeepTheirRange_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("down");
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("afterDown");
        QTest::addColumn<int>("afterUp");
        // The range runs from 5 to 300. At an end the step is refused and the value returned
        // unchanged, so stepping down from 5 gives 5.
        QTest::newRow("at the lower end") << 5 << false << true << 5 << 6;
        QTest::newRow("inside") << 42 << true << true << 41 << 43;
        QTest::newRow("at the upper end") << 300 << true << false << 299 << 300;
        // A value beyond the range is not pulled back to 300: one step down gives 399, and a step
        // up leaves it at 400.
        QTest::newRow("stored above the upper end") << 400 << true << false << 399 << 400;
    }

    void steppersKeepTheirRange()
    {
        QFETCH(int, value);
        QFETCH(bool, down);
        QFETCH(bool, up);
        QFETCH(int, afterDown);
        QFETCH(int, afterUp);
        LivePrintPreferencesController controller(UserDefaults::standard(), [] { return QString(); }, {});
        const auto range = LivePrintPreferencesController::repeatFilterSecondsRange;
        // Each check looks at a single end of the range, the lower for down and the upper for up.
        // That is why 400 can still step down.
        QCOMPARE(controller.canStepDown(value, range.lower), down);
        QCOMPARE(controller.canStepUp(value, range.upper), up);
        QCOMPARE(controller.stepDown(value, range.lower), afterDown);
        QCOMPARE(controller.stepUp(value, range.upper), afterUp);
    }

    void printModeRowWritesThePreference()
    {
        int resets = 0;
        RoundControlDouble hooks;
        hooks.resetForManualPrinting_ = [&resets] { ++resets; };
        LivePrintPreferencesController controller(UserDefaults::standard(), [] { return u"10001"_s; }, &hooks);
        const QVariantList options = controller.property("printModeOptions").toList();
        QCOMPARE(options.size(), 2);
        QCOMPARE(options.at(0).toMap().value(u"label"_s).toString(), u"手动"_s);
        QCOMPARE(options.at(1).toMap().value(u"value"_s).toInt(), int(LivePrintMode::Automatic));
        // setProperty returns true just when the class declares the property and the value
        // converts to its type, so this also checks that QML can write the enum.
        QVERIFY(controller.setProperty("printMode", QVariant::fromValue(LivePrintMode::Automatic)));
        QCOMPARE(controller.property("printMode").value<LivePrintMode>(), LivePrintMode::Automatic);
        QCOMPARE(controller.preferences().printMode, u"auto"_s);
        // The account id is part of the key, so each account keeps its own print mode.
        QCOMPARE(UserDefaults::standard().value(u"live.printMode:account:10001"_s).toString(), u"auto"_s);
        QCOMPARE(resets, 0);
        controller.setProperty("printMode", QVariant::fromValue(LivePrintMode::Manual));
        // The reset hook fires on the change from automatic to manual, once. Switching to
        // automatic did not fire it, and setting manual again below must not repeat it.
        QCOMPARE(resets, 1);
        controller.setProperty("printMode", QVariant::fromValue(LivePrintMode::Manual));
        QCOMPARE(resets, 1);
    }

    // ---- the configuration cards and pickers ----

    void cardsShowTheBoundConfiguration()
    {
        TestHost host;
        LiveRoomPrintConfiguration configuration(host);
        QCOMPARE(configuration.property("commentFormatEmptyText").toString(), u"未配置"_s);
        // Before anything is loaded the tag card offers no action, while the comment format card
        // already offers its switch. Once templates exist both do.
        QCOMPARE(configuration.tagTemplateCardAccessory(), LiveRoomPrintConfiguration::NoAccessory);
        QCOMPARE(configuration.commentFormatCardAccessory(), LiveRoomPrintConfiguration::Switch);
        fillConfiguration(configuration);
        QCOMPARE(configuration.tagTemplateCardAccessory(), LiveRoomPrintConfiguration::Switch);
        QCOMPARE(configuration.property("currentTagSizeLine").toString(), u"60 × 40 mm · 203 DPI"_s);
        QCOMPARE(configuration.property("currentTagInstructionLine").toString(), u"打印指令 TSPL"_s);
        const QVariantMap thumbnail = configuration.property("currentLabelThumbnail").toMap();
        // The thumbnail is 88 wide and keeps the label's proportions: 88 × 40 / 60 = 58.6667 high.
        QCOMPARE(thumbnail.value(u"width"_s).toDouble(), 88.0);
        QVERIFY(qAbs(thumbnail.value(u"height"_s).toDouble() - 58.6667) < 0.001);
        QCOMPARE(thumbnail.value(u"elements"_s).toList().size(), 2);
        // Places are fractions of the label: the price sits halfway down, not in the top corner.
        const QVariantMap price = thumbnail.value(u"elements"_s).toList().at(1).toMap();
        QVERIFY(qAbs(price.value(u"x"_s).toDouble() - 0.08 * 88.0) < 0.001);
        QVERIFY(qAbs(price.value(u"y"_s).toDouble() - 0.5 * 58.6667) < 0.001);
        QVERIFY(qAbs(price.value(u"fontSize"_s).toDouble() - 18.0 * 88.0 / 300.0) < 0.001);
        // A place outside the label is drawn at its edge.
        LiveRoomPrintConfig::applyCurrentTagLayout(
            configuration.mutableState(),
            uR"({"tagWidth":60,"tagHeight":40,"dpi":203,"instructionType":"tspl","rotate":0,"elements":[{"id":"6d1a8f0e-1111-4e8e-9a51-0c2b8b0c0003","tagElementType":"CUSTOM_TEXT","elementKey":"边","elementValue":"x","x":1.4,"y":-0.2,"fontSize":14}]})"_s);
        const QVariantMap edge =
            configuration.property("currentLabelThumbnail").toMap().value(u"elements"_s).toList().value(0).toMap();
        // x 1.4 is held at 1, the right edge at 88, and y -0.2 is held at 0. No change was
        // signalled in between: the property is worked out from the state when it is read.
        QCOMPARE(edge.value(u"x"_s).toDouble(), 88.0);
        QCOMPARE(edge.value(u"y"_s).toDouble(), 0.0);
        LiveRoomPrintConfig::applyCurrentTagLayout(configuration.mutableState(), kLayout60x40);
        QCOMPARE(configuration.property("commentFormatSummary").toString(), u"规则 3 组 · 映射 0 条"_s);
        // A template is still bound but no format is named, so the text says that no format was
        // chosen instead of that nothing is configured.
        configuration.mutableState().currentCommentTemplateNames.clear();
        QCOMPARE(configuration.property("commentFormatEmptyText").toString(), u"未选择弹幕格式"_s);
        // The switch is under way and the room is then deselected: progress must still be shown.
        configuration.mutableState().isSwitchingCommentTemplates = true;
        host.selected.reset();
        QCOMPARE(configuration.commentFormatCardAccessory(), LiveRoomPrintConfiguration::Progress);
        QVERIFY(!configuration.property("roomSelected").toBool());
    }

    // The comment format card says what the chosen room uses, once: no format chosen is said so,
    // never the prompt to choose a room.
    void commentFormatCardSaysWhatTheRoomUses_data()
    {
        QTest::addColumn<bool>("roomSelected");
        QTest::addColumn<bool>("hasRoomTemplate");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("groups");
        QTest::addColumn<QStringList>("lines"); // the card's texts under its chips, as shown
        QTest::newRow("no room") << false << false << QStringList() << 0
                                 << QStringList{u"未配置"_s, u"选择直播间后显示当前使用的弹幕规则"_s};
        QTest::newRow("room without a format") << true << true << QStringList() << 0 << QStringList{u"未选择弹幕格式"_s};
        // The same room, but without a bound template, gets the extra line that nothing is
        // configured.
        QTest::newRow("room without a template") << true << false << QStringList() << 0
                                                 << QStringList{u"未配置"_s, u"未选择弹幕格式"_s};
        // A chosen format without rules is still a choice: the card shows the summary with zeros
        // and not the empty text.
        QTest::newRow("room with a format of no rules") << true << true << QStringList{u"空格式"_s} << 0
                                                        << QStringList{u"规则 0 组 · 映射 0 条"_s};
        QTest::newRow("room with rules") << true << true << QStringList{u"数字下单"_s} << 2
                                         << QStringList{u"规则 2 组 · 映射 0 条"_s};
    }
    // Builds the real card from the given state and reads back the texts of its two labels,
    // leaving out hidden ones.
    void commentFormatCardSaysWhatTheRoomUses()
    {
        QFETCH(bool, roomSelected);
        QFETCH(bool, hasRoomTemplate);
        QFETCH(QStringList, names);
        QFETCH(int, groups);
        QFETCH(QStringList, lines);
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        TestHost host;
        if (!roomSelected)
            host.selected.reset();
        LiveRoomPrintConfiguration configuration(host);
        LiveRoomPrintConfigState &s = configuration.mutableState();
        s.hasRoomTemplate = hasRoomTemplate;
        s.currentCommentTemplateNames = names;
        // Builds that many empty rule groups; the summary counts the groups.
        s.configRuleList = QList<QList<TemplateRuleItem>>(groups);
        Q_EMIT configuration.stateChanged();

        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        QQmlComponent component(&engine, QUrl(u"qrc:/Nimbrel/pages/liveroom/LiveCommentFormatCard.qml"_s));
        std::unique_ptr<QObject> card(
            component.createWithInitialProperties({{u"configuration"_s, QVariant::fromValue<QObject *>(&configuration)}}));
        QVERIFY2(card, qPrintable(component.errorString()));
        QStringList shown;
        for (const char *name : {"commentFormatEmptyText", "commentFormatSummary"}) {
            // Found by objectName, so renaming either label in the QML breaks this lookup.
            const auto *text = card->findChild<QQuickItem *>(QString::fromLatin1(name));
            QVERIFY(text);
            // isVisible() also takes the parents into account, so a label hidden through its
            // container is not counted as shown.
            if (text->isVisible())
                shown.append(text->property("text").toString());
        }
        QCOMPARE(shown, lines);
    }

    void pickersListTheOfferedTemplates()
    {
        TestHost host;
        LiveRoomPrintConfiguration configuration(host);
        fillConfiguration(configuration);
        configuration.openTagTemplatePicker();
        QCOMPARE(configuration.property("tagTemplatePickerSubtitle").toString(), u"全部模板 · 2"_s);
        QVariantList cards = configuration.property("tagTemplatePickerCards").toList();
        QCOMPARE(cards.size(), 2);
        // Opening the picker preselects the bound template, so t1 is both current and selected.
        QVERIFY(cardOf(cards, u"t1"_s).value(u"isCurrent"_s).toBool());
        QVERIFY(cardOf(cards, u"t1"_s).value(u"isSelected"_s).toBool());
        QCOMPARE(cardOf(cards, u"t2"_s).value(u"displayName"_s).toString(), u"未命名模板"_s);
        QCOMPARE(UiServices().tagSizeText(cardOf(cards, u"t2"_s).value(u"layout"_s)), u"40 × 30 mm"_s);
        QCOMPARE(cardOf(cards, u"t2"_s).value(u"dpiText"_s).toString(), u"300 DPI"_s);
        QCOMPARE(cardOf(cards, u"t2"_s).value(u"instructionText"_s).toString(), u"打印指令 CPCL"_s);
        QVERIFY(cardOf(cards, u"t2"_s).value(u"rotated"_s).toBool());
        QCOMPARE(cardOf(cards, u"t2"_s).value(u"labelWidth"_s).toDouble(), 112.0);
        // Moves the highlight and binds nothing yet. A tag template is a single choice, so t1
        // loses its highlight.
        configuration.selectPendingTagTemplateId(u"t2"_s);
        cards = configuration.property("tagTemplatePickerCards").toList();
        QVERIFY(cardOf(cards, u"t2"_s).value(u"isSelected"_s).toBool());
        QVERIFY(!cardOf(cards, u"t1"_s).value(u"isSelected"_s).toBool());
        // A template without a layout is never offered, so it cannot be highlighted either.
        configuration.selectPendingTagTemplateId(u"t3"_s);
        QCOMPARE(configuration.pendingTagTemplateId(), u"t2"_s);

        configuration.openCommentTemplatePicker();
        QCOMPARE(configuration.property("commentTemplatePickerSubtitle").toString(), u"可多选 · 3 个格式"_s);
        cards = configuration.property("commentTemplatePickerCards").toList();
        // The values of the segments are joined in order: "1" and "号" give 1号. The count beside it
        // is the number of segments, two.
        QCOMPARE(cardOf(cards, u"d1"_s).value(u"preview"_s).toString(), u"示例：1号"_s);
        QCOMPARE(cardOf(cards, u"d1"_s).value(u"ruleCountText"_s).toString(), u"2 段规则"_s);
        // d2 does have one segment, but its value is empty, so there is nothing to preview.
        QCOMPARE(cardOf(cards, u"d2"_s).value(u"preview"_s).toString(), u"暂无规则内容"_s);
        QCOMPARE(cardOf(cards, u"d3"_s).value(u"ruleCountText"_s).toString(), u"0 段规则"_s);
        QVERIFY(cardOf(cards, u"d1"_s).value(u"isSelected"_s).toBool());
        QVERIFY(!cardOf(cards, u"d3"_s).value(u"isSelected"_s).toBool());
        // Formats can be chosen together, so toggling adds d3. Current still means what the room
        // uses, so d3 is selected without being current.
        configuration.toggleCommentTemplate(u"d3"_s);
        cards = configuration.property("commentTemplatePickerCards").toList();
        QVERIFY(cardOf(cards, u"d3"_s).value(u"isSelected"_s).toBool());
        QVERIFY(!cardOf(cards, u"d3"_s).value(u"isCurrent"_s).toBool());
    }

    // A picker card writes its size as the tag editor does: the whole millimetres it prints with,
    // and a size the editor refuses said to be invalid rather than shown raw.
    void pickerCardsShowTheEditorsSize_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("shown");
        QTest::newRow("whole") << u"{\"tagWidth\":60,\"tagHeight\":40,\"elements\":[]}"_s << u"60 × 40 mm"_s;
        // Rounds to whole millimetres, a half going up: 40.4 becomes 40 and 30.5 becomes 31.
        QTest::newRow("decimals") << u"{\"tagWidth\":40.4,\"tagHeight\":30.5,\"elements\":[]}"_s << u"40 × 31 mm"_s;
        // Rounded as above, 0.5 would become 1, yet the size is refused, so the limit is applied
        // to the unrounded value. The message then quotes that value.
        QTest::newRow("under 1 mm") << u"{\"tagWidth\":0.5,\"tagHeight\":30,\"elements\":[]}"_s
                                    << u"尺寸无效：0.5 × 30 mm"_s;
    }

    void pickerCardsShowTheEditorsSize()
    {
        QFETCH(QString, layout);
        QFETCH(QString, shown);
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        TestHost host;
        LiveRoomPrintConfiguration configuration(host);
        configuration.mutableState().availableTagTemplates = {tagTemplate(u"t1"_s, u"标签"_s, layout)};
        configuration.openTagTemplatePicker();
        const QVariantMap card = cardOf(configuration.property("tagTemplatePickerCards").toList(), u"t1"_s);
        QCOMPARE(UiServices().tagSizeText(card.value(u"layout"_s)), shown);
    }

    // Every text the cards look up has a translation in every catalog.
    void everyTextIsTranslated()
    {
        const QString root = qEnvironmentVariable("NIMBREL_SOURCE_DIR");
        if (root.isEmpty())
            QSKIP("run through ctest, which names the source folder");
        // Texts that C++ supplies, or that are not written as a plain qsTr literal, cannot be
        // picked up by the scan below and have to be listed here by hand.
        QStringList texts{LivePrintPreferencesController::lightPriorityExplanationTemplate,
                          LivePrintPreferencesController::sameNumberOnlyExplanation,
                          LivePrintPreferencesController::differentNumbersExplanation,
                          LiveRoomPrintConfiguration::tagTemplatePickerSubtitleTemplate,
                          LiveRoomPrintConfiguration::commentTemplatePickerSubtitleTemplate,
                          LiveRoomPrintConfiguration::noCommentFormatSelected,
                          LiveRoomPrintConfiguration::instructionLinePrefix + u"{0}"_s,
                          LivePrinterCardModel::choosePrinterMessage,
                          LivePrinterCardModel::connectedMessage,
                          LivePrinterCardModel::disconnectedMessage,
                          u"{0} × {1} mm · {2} DPI"_s,
                          u"{0} DPI"_s,
                          u"{0} 段规则"_s,
                          u"规则 {0} 组 · 映射 {1} 条"_s,
                          u"选择直播间后显示当前使用的弹幕规则"_s,
                          u"手动"_s,
                          u"全自动"_s,
                          u"未命名模板"_s,
                          LiveRoomPrintConfig::boundTagTemplateName,
                          LiveRoomPrintConfig::boundTagTemplateDeletedCopyNotice,
                          LiveRoomPrintConfig::boundTagTemplateDeletedNotice,
                          u"秒"_s};
        // Collects calls with exactly one literal that has no quote inside. A call with further
        // arguments or a text put together at run time is not matched.
        static const QRegularExpression literal(QStringLiteral("qsTr\\(\"([^\"]+)\"\\)"));
        QDirIterator views(root + u"/src/ui/pages/liveroom"_s, {u"Live*.qml"_s}, QDir::Files);
        while (views.hasNext()) {
            const QString path = views.next();
            if (path.endsWith(u"LiveRoomsView.qml"_s))
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            auto matches = literal.globalMatch(QString::fromUtf8(file.readAll()));
            while (matches.hasNext())
                texts.append(matches.next().captured(1));
        }
        // The list above holds 22 texts, so passing 50 shows that the scan did find and read
        // views, for example after the folder has moved.
        QVERIFY(texts.size() > 50);
        QStringList missing;
        // Keeps files named like a language code, such as my.json or zh-Hans.json, so other JSON
        // files in the folder are not taken for catalogs.
        const QStringList catalogs = QDir(root + u"/resources/localization"_s)
                                         .entryList({u"*.json"_s}, QDir::Files)
                                         .filter(QRegularExpression(u"^[a-z]{2,3}(-[A-Za-z]+)?\\.json$"_s));
        // An exact count, so a catalog that disappears is noticed. Adding a language means raising
        // this number.
        QCOMPARE(catalogs.size(), qsizetype(12));
        for (const QString &name : catalogs) {
            QFile file(root + u"/resources/localization/"_s + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QJsonObject catalog = QJsonDocument::fromJson(file.readAll()).object();
            for (const QString &text : std::as_const(texts)) {
                // An absent key, a value that is not text and an empty translation all read as an
                // empty string, so all three are reported as missing.
                if (catalog.value(text).toString().isEmpty())
                    missing.append(name + u": "_s + text);
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
    }

    // ---- pictures ----

    void drawsEachCard()
    {
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        TestHost host;
        LiveRoomPrintConfiguration configuration(host);
        fillConfiguration(configuration);
        // Both pickers are opened before drawing, so their pictures show the room's templates as
        // already chosen.
        configuration.openTagTemplatePicker();
        configuration.openCommentTemplatePicker();
        RoundControlDouble hooks;
        hooks.lightPrioritySupported_ = [] { return true; };
        LivePrintPreferencesController preferences(UserDefaults::standard(), [] { return u"10001"_s; }, &hooks);
        preferences.loadPrintPreferences(QString());
        preferences.setBidModeEnabled(true);
        preferences.openSettingsDialog();
        preferences.setDraftRepeatFilterEnabled(true);
        preferences.setDraftLightPriorityMode(true);
        m_printers.listing.selectedId = u"usb:a"_s;
        // Gives the printer card a connected device to draw: the listing reports usb:a, so the
        // card shows Label A.
        waitForTask(m_card->refreshPrinters());

        // Wrapped as a plain QObject pointer for the initial properties. The objects stay owned by
        // this test and outlive each drawing, because render() destroys its engine before it
        // returns.
        const QVariant config = QVariant::fromValue<QObject *>(&configuration);
        const QVariant prefs = QVariant::fromValue<QObject *>(&preferences);
        render(u"LivePrinterCard.qml"_s, {{u"model"_s, QVariant::fromValue(m_card.get())}}, {380, 260}, u"printer-card"_s);
        render(u"LiveTagTemplateCard.qml"_s, {{u"configuration"_s, config}}, {380, 200}, u"tag-template-card"_s);
        render(u"LiveCommentFormatCard.qml"_s, {{u"configuration"_s, config}}, {380, 180}, u"commentFormat-format-card"_s);
        render(u"LivePrintModeRow.qml"_s, {{u"preferences"_s, prefs}}, {380, 64}, u"print-mode-row"_s);
        render(u"LiveTagTemplatePicker.qml"_s, {{u"configuration"_s, config}}, {792, 532}, u"tag-template-picker"_s);
        render(u"LiveCommentFormatPicker.qml"_s, {{u"configuration"_s, config}}, {732, 512}, u"commentFormat-format-picker"_s);
        render(u"LiveRoomSettingsDialog.qml"_s, {{u"preferences"_s, prefs}}, {632, 592}, u"settings-dialog"_s);
        // Without a bound template the card offers the choice.
        configuration.resetRoomPrintConfigState();
        // Set after the reset, so one template is on offer while none is bound.
        configuration.mutableState().availableTagTemplates = {tagTemplate(u"t1"_s, u"常用"_s, kLayout60x40)};
        Q_EMIT configuration.stateChanged();
        // Saved under its own name, so the picture of the card with a bound template is kept.
        render(u"LiveTagTemplateCard.qml"_s, {{u"configuration"_s, config}}, {380, 200}, u"tag-template-card-empty"_s);
    }
};

NIMBREL_TEST_MAIN(LiveCardsTest)

} // namespace tst_livecards

#include "tst_livecards.moc"
