// The tag template editor without QML: the raster preview against the print engine, the editing
// model's placement and popover rules, opening and saving against the back-end double, and the
// test print on a USB printer behind the transport's write seam and on a private CUPS queue.

#include "core/CoroutineLambda.h"
#include "fakes/FakeBackend.h"
#include "support/CupsCaptureQueue.h"
#include "support/Gate.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"

#include "app/Localization.h"
#include "app/AppState.h"
#include "app/ExecutionGates.h"
#include "core/DetachedTask.h"
#include "live/config/LiveRoomPrintConfigState.h"
#include "models/AccountModels.h"
#include "platform/AppPaths.h"
#include "platform/TypedNumber.h"
#include "platform/UserDefaults.h"
#include "printing/PrintEngine.h"
#include "printing/pipeline/PrintRuntime.h"
#include "printing/pipeline/PrinterServiceTransport.h"
#include "printing/transport/CupsPrinterService.h"
#include "printing/transport/PrinterService.h"
#include "ui/pages/settings/SettingsViewModel.h"
#include "ui/pages/settings/TagPreviewSupport.h"
#include "ui/pages/settings/TagTemplateEditor.h"
#include "ui/SystemSymbols.h"

#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include "runner/TestRegistry.h"
#include <cmath>

using namespace Qt::StringLiterals;
namespace tst_tagtemplate {

using Editor = TagTemplateEditor;

namespace {
// Upper bound in milliseconds for a print queue to hand over a document; the waiting macro returns
// as soon as its condition holds.
constexpr int waitMs = 60'000;
// Id of the one printer that the USB service lists; tests select it and compare the connected id
// with it.
const QString kUsb = u"usb:0483:5743:01100000:00"_s;

// An argument left out stays unset, which is not the same as false or an empty text. The element
// tests depend on which of title, remark and desc are given.
SettingEnumOption option(const QString &name, std::optional<bool> title = std::nullopt,
                               std::optional<QString> remark = std::nullopt, std::optional<QString> desc = std::nullopt)
{
    SettingEnumOption o;
    o.name = name;
    o.title = title;
    o.remark = std::move(remark);
    o.desc = std::move(desc);
    return o;
}

// x and y are fractions of the label's width and height. The font size is in units of which 300
// span the label's width: 40 on a 40 mm label is 40 × 40000 / 300 = 5333 µm.
TagElement textElement(const QString &value, double fontSize = 40, double x = 0, double y = 0)
{
    TagElement e;
    e.tagElementType = u"CUSTOM_TEXT"_s;
    e.elementValue = value;
    e.fontSize = fontSize;
    e.x = x;
    e.y = y;
    return e;
}

// Width and height are millimetres; 203 dots per inch is what the expected dot counts in the
// tables are worked out for unless a row says otherwise.
TagLayout label(double width, double height, qint64 dpi = 203)
{
    TagLayout l;
    l.tagWidth = width;
    l.tagHeight = height;
    l.dpi = dpi;
    return l;
}

QJsonObject bodyOf(const HttpRecordedRequest &request) { return FakeBackend::jsonBody(request).toObject(); }

// A lease that reports its end, around the printer service's own.
struct CountingLease : PrinterLease {
    PrinterLeasePtr inner;
    // Points at the test's m_leasesFinished and is not owned. It has no initial value, so
    // connectUsb() sets it before handing the lease out.
    int *finished;
    bool done = false;
    void finish() override
    {
        // A lease may be finished more than once; counting the first time only keeps the total
        // comparable with the number of leases taken.
        if (done)
            return;
        done = true;
        ++*finished;
        if (inner)
            inner->finish();
    }
};
} // namespace

// The back-end double and the USB printer service are made once in initTestCase() and live through
// the run. init() gives each test, and each row of its table, fresh back-end data, a new login and
// an empty preview cache; the test then calls makeModel(), or connectUsb() when it prints, to get
// a view model and its editor. cleanup() drops the model and checks that no lease or busy mark is
// left. Qt Test runs the slots in the order they are declared, and the print queue test has to
// stay last.
class TestTagTemplate : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    FakeBackend m_backend;
    // Untouched copy of the starting data. Tests change m_backend.state(), and init() puts this
    // back.
    QJsonObject m_fixture;
    // Declared before the model, which is given a raw pointer to it: members are destroyed in
    // reverse order, so the model goes first. cleanup() keeps the same order between tests.
    std::unique_ptr<AppState> m_app;
    std::unique_ptr<SettingsViewModel> m_model;
    QStringList m_toasts; // "kind:text"
    CupsCaptureQueue m_queue{u"TagTestPrint"_s, u"Tag Test Print"_s};

    // The USB printer behind the write seam, with its own service and queue.
    QMutex m_writeLock;
    // The write seam appends under m_writeLock, and writtenSize() reads under it. A refused write
    // leaves no bytes here.
    QByteArray m_written;
    QByteArray m_failWritesFrom; // writes whose data starts so fail
    // These three are declared in the order they are built, the transport from the service and the
    // queue from the transport, so each is destroyed before what it was made from.
    std::unique_ptr<PrinterService> m_usbService;
    PrintTransportPtr m_usbTransport;
    std::unique_ptr<PrintQueue> m_usbQueue;
    Gate m_listGate; // holds the printer list while m_holdList is set
    bool m_holdList = false;
    // Counted from the end of connectUsb(), so only a test's own prints show. cleanup() requires
    // the two numbers to be equal.
    int m_leasesTaken = 0;
    int m_leasesFinished = 0;

    // The in-memory token store is new each time, so no login carries over from the test before.
    // The demo account must already be in the back-end's state, which is why init() restores the
    // fixture first.
    void signIn()
    {
        m_app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>(), nullptr, [](const QString &) {});
        waitForTask(m_app->loginWithAccount(u"demo"_s, u"demo1234"_s));
        QCOMPARE(m_app->currentUserId(), u"10001"_s);
    }

    // Applies a profile directly, without asking the back-end. The id is pasted into JSON text as
    // it is, so it must not contain quotes or backslashes.
    void setUserId(const QString &id)
    {
        m_app->applyProfileSnapshot(ProfileResponse::fromJson(
            QJsonDocument::fromJson(QString(u"{\"user\":{\"id\":\""_s + id + u"\",\"nickname\":\"店\"}}"_s).toUtf8())
                .object()));
    }

    // Printers of `service` behind the view model's printer card.
    void makeModel(PrinterService *service)
    {
        // The hooks below send the printer card's calls to the given service, which is captured as
        // a raw pointer and must outlive the model. Calling this again replaces the model and
        // loads the back-end's current state, which is how a test sees templates it has just
        // changed there.
        m_model = std::make_unique<SettingsViewModel>();
        SettingsViewModel::Hooks hooks;
        hooks.toast = [this](QString text, QString kind) { m_toasts.append(kind + u':' + text); };
        // What a coroutine lambda captures lives in the lambda object, not in the coroutine's
        // frame, so that object has to last until a suspended call ends.
        hooks.printers.listPrinters = coroutineLambda([this, service]() -> QCoro::Task<PrinterListResult> {
            // The flag is read once, when the list is asked for. A call already waiting goes on
            // only when the gate opens; clearing the flag does not wake it.
            if (m_holdList)
                co_await qCoro(&m_listGate, &Gate::opened);
            co_return co_await service->listPrinters();
        });
        hooks.printers.connect = coroutineLambda([service](QString id) -> QCoro::Task<PrinterDevice> {
            co_return co_await service->connect(id);
        });
        hooks.printers.disconnect = coroutineLambda([service]() -> QCoro::Task<> { co_await service->disconnect(); });
        hooks.printers.connectedDevice = coroutineLambda([service]() -> QCoro::Task<std::optional<PrinterDevice>> {
            co_return service->currentConnectedDevice();
        });
        m_model->setHooks(hooks);
        m_model->setAppState(m_app.get());
        // The co_return turns this empty body into a coroutine, so the caller still gets a
        // finished task to await.
        m_model->onRoomConfigurationInvalidated = [](RoomConfigurationInvalidation) -> QCoro::Task<void> {
            co_return;
        };
        // Waits for the templates and settings, because the tests open templates by id straight
        // after this.
        waitForTask(m_model->load(false));
        QVERIFY(m_model->authoritativeResourceState().isComplete());
        // Loading makes its own requests and may raise toasts. Clearing both here lets tests check
        // for exactly one error or for no request at all.
        m_toasts.clear();
        m_backend.clearRequests();
    }

    // Asked of the current model at each call, since makeModel() replaces the model; a reference
    // kept across that call would belong to the old one.
    Editor &editor() { return *m_model->tagEditor(); }

    // The pattern is tied to the start, so a toast of another kind whose text mentions an error is
    // not picked up.
    QStringList errors() const { return m_toasts.filter(QRegularExpression(u"^error:"_s)); }
    // Empty when nothing was shown, which lets a table row expect silence with an empty string.
    QString lastToast() const { return m_toasts.isEmpty() ? QString() : m_toasts.last(); }

    // The editor on the USB printer, connected, with leases counted.
    void connectUsb()
    {
        makeModel(m_usbService.get());
        TagTestPrintOperations ops = TagTestPrintOperations::over(m_usbTransport, m_usbQueue.get());
        // The original function is copied out before the member is replaced and is captured by
        // value; calling ops.beginUsing inside the wrapper would call the wrapper itself.
        auto begin = ops.beginUsing;
        ops.beginUsing = coroutineLambda([this, begin](QString id) -> QCoro::Task<PrinterLeasePtr> {
            PrinterLeasePtr inner = co_await begin(id);
            // Counted after the await, so a lease that could not be had, and ended in an
            // exception, is not expected to finish.
            ++m_leasesTaken;
            auto lease = std::make_shared<CountingLease>();
            lease->inner = inner;
            lease->finished = &m_leasesFinished;
            co_return lease;
        });
        editor().setTestPrintOperations(ops);
        // The order matters: the list has to hold the printer before its id is selected, and the
        // connection is made to the selected id.
        waitForTask(m_model->refreshPrinters());
        m_model->setSelectedPrinterId(kUsb);
        waitForTask(m_model->connectPrinter());
        QCOMPARE(m_model->connectedPrinterId(), kUsb);
        // What connecting said, wrote or leased is forgotten, so each number a test reads
        // afterwards comes from its test print.
        m_toasts.clear();
        m_written.clear();
        m_leasesTaken = m_leasesFinished = 0;
    }

    // Takes the same lock as the write seam, so the size is never read in the middle of an append.
    qsizetype writtenSize()
    {
        QMutexLocker lock(&m_writeLock);
        return m_written.size();
    }

    // The update gate is shared by the whole process and lists who is busy as strings. Only those
    // with the editor's prefix count here; other sources are ignored.
    static bool testPrintBusy()
    {
        const auto &sources = AppUpdateBusinessGate::shared().busySources();
        return std::any_of(sources.cbegin(), sources.cend(),
                           [](const QString &s) { return s.startsWith(Editor::busySourcePrefix()); });
    }

private Q_SLOTS:
    // Settings and support files are moved into a temporary folder before anything else is set up,
    // so the run neither reads nor changes the user's own. The back-end has to be started before
    // its address can be put in the environment.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_home.filePath(u"support"_s));
        // New elements are titled in the interface language; the tables here are written in Chinese.
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        m_fixture = FakeBackend::defaultFixture();
        QVERIFY(m_backend.start(m_fixture));
        // Set before init() signs in for the first time, so the login already goes to the double.
        qputenv("NIMBREL_API_BASE_URL", m_backend.baseURL().toString().toUtf8());
        PrinterDevice usb;
        usb.id = kUsb;
        usb.name = u"Label USB"_s;
        usb.commandSet = u"TSPL"_s;
        // The service gets a fixed list with one TSPL printer and a function in place of the real
        // USB write. Its selection is stored under a key of its own.
        m_usbService = std::make_unique<PrinterService>(
            UserDefaults::standard(), false, u"tag-test.selection"_s, nullptr, [usb] { return QList{usb}; },
            [](const QString &) {},
            [this](const QByteArray &, const QByteArray &data, uint32_t *written, char *message, int32_t size) {
                QMutexLocker lock(&m_writeLock);
                // The emptiness check is needed because every byte array starts with an empty one:
                // without it, every write would be refused.
                if (!m_failWritesFrom.isEmpty() && data.startsWith(m_failWritesFrom)) {
                    // Copies at most size bytes, including the closing zero, so the caller's
                    // buffer cannot overflow.
                    qstrncpy(message, "write refused", size_t(size));
                    return int32_t(-1);
                }
                // Reports the whole block as written, so the sender has no remainder to send
                // again.
                m_written += data;
                *written = uint32_t(data.size());
                return int32_t(0);
            });
        m_usbTransport = std::make_shared<PrinterServiceTransport>(*m_usbService);
        m_usbQueue = std::make_unique<PrintQueue>(m_usbTransport);
    }

    // Runs before each test function and each table row. The state is restored before signIn(),
    // which needs the demo account in it.
    void init()
    {
        m_backend.state() = m_fixture;
        m_toasts.clear();
        signIn();
        // The preview cache belongs to the class, not to the model, so rasters of an earlier test
        // would otherwise upset the cached counts.
        TagRasterPreview::clearCacheForTesting();
    }

    void cleanup()
    {
        // The model goes first, so the check below also catches a busy mark that outlives it.
        m_model.reset();
        QVERIFY(!testPrintBusy());
        // A print that failed or was refused by the printer must give its lease back just like a
        // successful one.
        QCOMPARE(m_leasesFinished, m_leasesTaken);
        m_failWritesFrom.clear();
    }

    // ---- geometry and preview ----

    void geometry_data()
    {
        // Expected dots are µm × resolution / 25400, rounded to the nearest whole dot.
        QTest::addColumn<double>("tagWidth");
        QTest::addColumn<qint64>("dpi");
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<qint64>("resolution");
        QTest::addColumn<qint64>("labelDots");
        QTest::addColumn<qint64>("fontDots");
        // The label: 40000 × 203 / 25400 = 319.7, so 320 dots. The font: 5333 × 203 / 25400 =
        // 42.6, so 43 dots.
        QTest::newRow("40 mm at 203") << 40.0 << qint64(203) << 40.0 << qint64(203) << qint64(320) << qint64(43);
        QTest::newRow("dpi 0 counts as 203") << 40.0 << qint64(0) << 40.0 << qint64(203) << qint64(320) << qint64(43);
        // A resolution outside what is supported falls back to 203 and is not clamped to the
        // nearest one, so the dots equal the first row's.
        QTest::newRow("dpi 1200 counts as 203") << 40.0 << qint64(1200) << 40.0 << qint64(203) << qint64(320) << qint64(43);
        QTest::newRow("300 dpi") << 40.0 << qint64(300) << 40.0 << qint64(300) << qint64(472) << qint64(63);
        // The width counts as 1000 µm, giving 8 dots, and the font is scaled from that width too:
        // 40 × 1000 / 300 = 133 µm, about one dot.
        QTest::newRow("half a millimetre is one") << 0.5 << qint64(203) << 40.0 << qint64(203) << qint64(8) << qint64(1);
        // 0.01 × 40000 / 300 is about 1 µm, which rounds to no dots at all; the lower bound of one
        // applies.
        QTest::newRow("tiny font is one dot") << 40.0 << qint64(203) << 0.01 << qint64(203) << qint64(320) << qint64(1);
    }

    // Compares the two conversion steps, millimetres to µm and µm to dots, and then the label
    // width the preview reports, so the canvas and the arithmetic cannot drift apart.
    void geometry()
    {
        QFETCH(double, tagWidth);
        QFETCH(qint64, dpi);
        QFETCH(double, fontSize);
        QFETCH(qint64, resolution);
        QFETCH(qint64, labelDots);
        QFETCH(qint64, fontDots);
        QCOMPARE(TagGeometry::resolution(dpi), resolution);
        // labelUm() returns an optional. It is dereferenced unchecked because the rows hold only
        // widths it accepts; the refused ones are in oversizeIsAPlaceholder().
        const qint64 widthUm = *TagGeometry::labelUm(tagWidth);
        QCOMPARE(TagGeometry::dots(widthUm, resolution), labelDots);
        QCOMPARE(std::max<qint64>(TagGeometry::dots(*TagGeometry::fontUm(fontSize, widthUm), resolution), 1),
                 fontDots);
        // A one-dot font may leave no ink at all, and then there is no raster to show.
        const auto preview = TagRasterPreview::render(textElement(u"A1"_s, fontSize), label(tagWidth, 30, dpi));
        QVERIFY(preview || fontDots == 1);
        if (preview)
            QCOMPARE(preview->labelWidthDots, labelDots);
    }

    // The canvas shows the dots and the place the print engine gives the same element.
    void previewMatchesPrintedElement_data()
    {
        // The texts cover Chinese glyphs, digits mixed with them, and the bold and mirrored forms,
        // which change the raster and not just its place.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("mirror");
        QTest::newRow("cjk") << u"昵称 小明同学"_s << false << false;
        QTest::newRow("bold") << u"用户编号 12"_s << true << false;
        QTest::newRow("mirrored") << u"扣数 9.9"_s << false << true;
    }

    // Draws one element twice, through the preview and through the print engine, and compares
    // size, every dot and the position.
    void previewMatchesPrintedElement()
    {
        QFETCH(QString, text);
        QFETCH(bool, bold);
        QFETCH(bool, mirror);
        const TagLayout layout = label(40, 30);
        TagElement e = textElement(text, 40, 0.05, 0.5);
        e.bond = bold;
        e.mirrorImage = mirror;
        const auto preview = TagRasterPreview::render(e, layout, text);
        QVERIFY(preview);

        // The same element in the engine's units: 0.05 × 40000 = 2000 µm, 0.5 × 30000 = 15000 µm
        // and a font of 5333 µm. At 203 dpi the origin lies at dots 16 and 120, the numbers used
        // at the end.
        const ResolvedPrintElementV3 printed = ResolvedPrintElementV3::fromJson(QJsonObject{
            {u"id"_s, u"e"_s}, {u"type"_s, u"TEXT"_s}, {u"text"_s, text}, {u"xUm"_s, 2000}, {u"yUm"_s, 15000},
            {u"fontSizeUm"_s, 5333}, {u"bold"_s, bold}, {u"mirror"_s, mirror}, {u"renderPolicy"_s, u"BITMAP_REQUIRED"_s}});
        const ResolvedPrintLabelV3 page = ResolvedPrintLabelV3::fromJson(QJsonObject{{u"widthUm"_s, 40000}, {u"heightUm"_s, 30000}, {u"rotation"_s, 0}});
        const PrinterProfile profile = PrinterProfile::genericProfile(PrinterInstructionLanguage::tspl, 203);
        const PrintEngine engine;
        // 320 × 240 is the 40 × 30 mm label in dots at 203 dpi.
        const auto placed = engine.place(printed, page, profile, 203, 320, 240, false, false);
        QVERIFY(placed && placed->bitmap());
        const MonochromeBitmap &bitmap = *placed->bitmap();
        QCOMPARE(preview->widthDots, bitmap.width());
        QCOMPARE(preview->heightDots, bitmap.height());
        QCOMPARE(preview->image.format(), QImage::Format_Grayscale8);
        // QImage pads rows it allocates itself to four bytes. Here a row has to be exactly as long
        // as the bitmap is wide.
        QCOMPARE(preview->image.bytesPerLine(), int(bitmap.width()));
        for (qint64 y = 0; y < bitmap.height(); ++y) {
            const uchar *row = preview->image.constScanLine(int(y));
            // Only the value 0 is ink. Any grey would count as white here and fail wherever the
            // engine has a black dot.
            for (qint64 x = 0; x < bitmap.width(); ++x)
                QCOMPARE(row[x] == 0, bitmap.isBlack(x, y));
        }
        // The element origin plus the trim is where the engine puts the bitmap.
        QCOMPARE(16 + preview->trimOffsetX, placed->x);
        QCOMPARE(120 + preview->trimOffsetY, placed->y);
    }

    // A new template, titled in the interface language, prints every element's title and value
    // whole on its label: drawn as the printer gets them, no ink lies beyond the label's edges.
    // The number holds what a live puts there, up to four digits and a platform's short id.
    void starterFitsItsLabel_data()
    {
        // One row for each language in the catalogue, so a language added there is tested without
        // a change here.
        QTest::addColumn<QString>("code");
        for (const QString &code : LocalizationCatalog::languages())
            QTest::newRow(qPrintable(code)) << code;
    }

    // Draws each starter element at its own place and checks that its ink ends inside the label.
    // The element with the viewer number is drawn several times, with numbers of different
    // lengths.
    void starterFitsItsLabel()
    {
        QFETCH(QString, code);
        AppLocalization::shared().setCode(code);
        makeModel(m_usbService.get());
        editor().startNew();
        // The titles were fixed when the template was started, so the language can be set back
        // already. It has to happen before the first check, because a failed check leaves the
        // function and the next tests expect Chinese.
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        const TagLayout layout = m_model->tagLayout();
        QCOMPARE(layout.elements.size(), 4);
        const qint64 dpi = TagGeometry::resolution(layout.dpi);
        const qint64 widthUm = *TagGeometry::labelUm(layout.tagWidth);
        const qint64 heightUm = *TagGeometry::labelUm(layout.tagHeight);
        const qint64 labelWidth = TagGeometry::dots(widthUm, dpi);
        const qint64 labelHeight = TagGeometry::dots(heightUm, dpi);
        QStringList texts;
        QList<TagElement> elements;
        for (const TagElement &element : layout.elements) {
            QStringList shown{TagPreviewContent::text(element, QDateTime::currentDateTime())};
            // The title and the number are joined by one space, as the preview joins a key and its
            // value.
            if (element.tagElementType == u"UNIQUE_NUMBER") {
                for (const QString &number : {u"12"_s, u"128"_s, u"1009"_s, u"viewer_1009"_s})
                    shown << element.elementKey + u' ' + number;
            }
            // The two lists are filled in step: texts.at(i) is always drawn with elements.at(i).
            for (const QString &text : shown) {
                texts << text;
                elements << element;
            }
        }
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const TagElement &element = elements.at(i);
            const QString &text = texts.at(i);
            QVERIFY(element.fontSize >= Editor::minFontSize);
            const auto printed = TagRasterPreview::render(element, layout, text);
            QVERIFY2(printed, qPrintable(text));
            // asAsked is false when the raster was made smaller or shortened. Fitting the label
            // that way would hide a title that is too long.
            QVERIFY2(printed->asAsked, qPrintable(u"%1: shrunk or cut to fit"_s.arg(text)));
            // The fraction becomes whole µm first and dots second, two roundings in the order the
            // print job has them.
            const qint64 left = TagGeometry::dots(*TagGeometry::roundedInteger(element.x * double(widthUm)), dpi);
            const qint64 top = TagGeometry::dots(*TagGeometry::roundedInteger(element.y * double(heightUm)), dpi);
            // The raster is trimmed to its ink, so the ink starts at the origin plus the trim and
            // ends one width later. An end equal to the label's width still fits.
            QVERIFY2(left + printed->trimOffsetX + printed->widthDots <= labelWidth,
                     qPrintable(u"%1: right edge %2 of %3"_s.arg(text).arg(left + printed->trimOffsetX + printed->widthDots).arg(labelWidth)));
            QVERIFY2(top + printed->trimOffsetY + printed->heightDots <= labelHeight,
                     qPrintable(u"%1: bottom %2 of %3"_s.arg(text).arg(top + printed->trimOffsetY + printed->heightDots).arg(labelHeight)));
        }
    }

    // A value wider than the room left on the label prints whole and smaller, never cut at the
    // edge where "Viewer number 12" would read as "Viewer number 1"; on every printer language.
    void tooWideValuePrintsWhole_data()
    {
        // The starting points are 0, 32 and 96 dots: 4000 × 203 / 25400 = 31.97 and 12000 × 203 /
        // 25400 = 95.9.
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("xUm");
        QTest::addColumn<QString>("policy");
        QTest::newRow("number, bitmap") << u"Viewer number 1289"_s << qint64(4000) << u"BITMAP_REQUIRED"_s;
        // Plain ASCII with a policy that allows the printer's own font, the case in which the
        // engine could send text without measuring it.
        QTest::newRow("short id, ascii allowed") << u"viewer_1009"_s << qint64(12000) << u"NATIVE_ASCII_ALLOWED"_s;
        QTest::newRow("title in thai") << u"หมายเลขผู้ชม 1289"_s << qint64(0) << u"BITMAP_REQUIRED"_s;
    }

    // First shows that the text at the asked size of 48 dots does not fit, then has the engine
    // place it for each command language and compares the result with the same text drawn afresh
    // at the smaller size.
    void tooWideValuePrintsWhole()
    {
        QFETCH(QString, text);
        QFETCH(qint64, xUm);
        QFETCH(QString, policy);
        const ResolvedPrintElementV3 element = ResolvedPrintElementV3::fromJson(QJsonObject{
            {u"id"_s, u"e"_s}, {u"type"_s, u"TEXT"_s}, {u"text"_s, text}, {u"xUm"_s, xUm}, {u"yUm"_s, 2000},
            {u"fontSizeUm"_s, 6000}, {u"renderPolicy"_s, policy}});
        const ResolvedPrintLabelV3 page = ResolvedPrintLabelV3::fromJson(QJsonObject{{u"widthUm"_s, 40000}, {u"heightUm"_s, 30000}, {u"rotation"_s, 0}});
        const PrintEngine engine;
        const qint64 x = TagGeometry::dots(xUm, 203);
        // As asked, the text would run past the label's 320 dots.
        const MonochromeBitmap asked = engine.rasterizer.rasterize(text, TagGeometry::dots(6000, 203), false, false);
        // Checks the row itself: if the text fitted as asked, the rest would say nothing about
        // shrinking.
        QVERIFY(x + asked.trimOffsetX() + asked.width() > 320);
        for (const PrinterInstructionLanguage language :
             {PrinterInstructionLanguage::tspl, PrinterInstructionLanguage::cpcl, PrinterInstructionLanguage::escPos}) {
            PrinterProfile profile = PrinterProfile::genericProfile(language, 203);
            // Switched on for each language, so a bitmap comes from the engine's choice and not
            // from a printer that lacks fonts.
            profile.supportsNativeASCII = true;
            const auto placed = engine.place(element, page, profile, 203, 320, 240, language != PrinterInstructionLanguage::escPos, true);
            QVERIFY(placed);
            QVERIFY2(!placed->nativeText, "printer fonts could run past the edge");
            // The whole text at the smaller size: the same dots as drawing it afresh, inside the label.
            const MonochromeBitmap whole = engine.rasterizer.rasterize(text, placed->fontDots, false, false);
            // 6000 µm is 48 dots, so the font chosen must be smaller than that.
            QVERIFY(placed->fontDots < TagGeometry::dots(6000, 203));
            QCOMPARE(placed->bitmap()->width(), whole.width());
            // A cut text would differ from the complete one in its black dots even if both
            // happened to have the same width.
            QCOMPARE(placed->bitmap()->blackPixels(), whole.blackPixels());
            QVERIFY(placed->x + placed->bitmap()->width() <= 320);
        }
    }

    // An element wider than the room left on the label: the canvas draws the dots the printed
    // page has, where it has them, shrunk or cut with an ellipsis as printed, never clipped.
    void wideElementDrawnAsPrinted_data()
    {
        // Each row must overrun the room to the right of x; the test checks that through asAsked.
        QTest::addColumn<double>("tagWidth");
        QTest::addColumn<double>("tagHeight");
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("text");
        QTest::newRow("starter's long id") << 40.0 << 30.0 << 0.06 << u"Viewer number viewer_100923847561"_s;
        QTest::newRow("name on 30 x 20 mm") << 30.0 << 20.0 << 0.5 << u"Commenter name 小明同学"_s;
        QTest::newRow("right-to-left title") << 40.0 << 30.0 << 0.06 << u"שם הקונה של ההזמנה 1289"_s;
        QTest::newRow("ten times too long") << 40.0 << 30.0 << 0.06 << u"ชื่อผู้ชม วิวเวอร์"_s.repeated(10);
        // Four characters repeated 2500 times, far more than could be printed at any readable
        // size.
        QTest::newRow("10,000 characters") << 40.0 << 30.0 << 0.06 << u"买家备注"_s.repeated(2500);
    }

    // Compares three things: the rectangle the canvas uses, the preview's raster and the page the
    // engine renders for a whole job. The page is searched for its ink, so the expected place is
    // measured and not calculated by the code under test.
    void wideElementDrawnAsPrinted()
    {
        QFETCH(double, tagWidth);
        QFETCH(double, tagHeight);
        QFETCH(double, x);
        QFETCH(QString, text);
        const TagLayout layout = label(tagWidth, tagHeight);
        const TagElement e = textElement(text, 40, x, 0.3);
        const QDateTime at = QDateTime::currentDateTime();
        // A canvas has 7.5 points for each millimetre, so 40 × 30 mm becomes 300 × 225.
        const QSizeF canvas = Editor::canvasSize(layout);
        const QRectF drawn = Editor::elementRect(e, layout, canvas.width(), canvas.height(), at);
        const auto preview = TagRasterPreview::render(e, layout, text);
        QVERIFY(preview);
        QVERIFY(!preview->asAsked);

        // The job the service makes of the layout, drawn as the printer's page.
        const qint64 widthUm = *TagGeometry::labelUm(tagWidth);
        const qint64 heightUm = *TagGeometry::labelUm(tagHeight);
        // The position is rounded to whole µm as for a print job: 0.06 × 40000 = 2400 and 0.3 ×
        // 30000 = 9000.
        ResolvedPrintJobV3 job;
        job.jobId = u"job"_s;
        job.label = ResolvedPrintLabelV3::fromJson(QJsonObject{{u"widthUm"_s, widthUm}, {u"heightUm"_s, heightUm}, {u"rotation"_s, 0}});
        job.elements = {ResolvedPrintElementV3::fromJson(QJsonObject{
            {u"id"_s, u"e"_s}, {u"type"_s, u"TEXT"_s}, {u"text"_s, text},
            {u"xUm"_s, std::round(x * double(widthUm))}, {u"yUm"_s, std::round(0.3 * double(heightUm))},
            {u"fontSizeUm"_s, *TagGeometry::fontUm(40, widthUm)}, {u"renderPolicy"_s, u"BITMAP_REQUIRED"_s}})};
        const PrinterProfile profile = PrinterProfile::genericProfile(PrinterInstructionLanguage::tspl, 203);
        const PrintEngine engine;
        const MonochromeBitmap page = engine.renderOrderBitmap(job, profile, PageGeometry::resolve(job.label, profile));
        // Starts with an inside-out box, so the first black dot sets all four sides. If the page
        // has no ink, right stays at -1, which is checked next.
        qint64 left = page.width(), top = page.height(), right = -1, bottom = -1;
        for (qint64 py = 0; py < page.height(); ++py) {
            for (qint64 px = 0; px < page.width(); ++px) {
                if (page.isBlack(px, py)) {
                    left = std::min(left, px), right = std::max(right, px);
                    top = std::min(top, py), bottom = std::max(bottom, py);
                }
            }
        }
        QVERIFY(right >= 0);
        QVERIFY(right < TagGeometry::dots(widthUm, 203));
        // The canvas's extent in printer dots is the printed ink's.
        const double r = canvas.width() / double(preview->labelWidthDots);
        QCOMPARE(qRound64(drawn.left() / r), left);
        QCOMPARE(qRound64(drawn.top() / r), top);
        // left and right are both dots with ink, so the width counts one more than their
        // difference.
        QCOMPARE(qRound64(drawn.width() / r), right - left + 1);
        QCOMPARE(qRound64(drawn.height() / r), bottom - top + 1);
        for (qint64 py = 0; py < preview->heightDots; ++py) {
            const uchar *row = preview->image.constScanLine(int(py));
            for (qint64 px = 0; px < preview->widthDots; ++px)
                QCOMPARE(row[px] == 0, page.isBlack(left + px, top + py));
        }
    }

    // A raster may be shared between elements that would look the same. Moving an element to a
    // place with enough room, or a taller label, costs nothing new; bold, mirroring, font size,
    // resolution and label width each need a raster of their own.
    void cacheKeepsWhatTheRasterDependsOn()
    {
        const TagLayout layout = label(40, 30);
        TagElement a = textElement(u"货架 A1"_s, 40, 0.1, 0.1);
        // Elsewhere on the label, with the room to print whole there too.
        TagElement b = textElement(u"货架 A1"_s, 40, 0.4, 0.6);
        // The counter runs for the whole process, so only differences from this value mean
        // anything.
        const quint64 before = TagRasterPreview::rasterizationCount();
        QVERIFY(TagRasterPreview::render(a, layout));
        QVERIFY(TagRasterPreview::render(b, layout));
        QVERIFY(TagRasterPreview::render(a, label(40, 90)));
        // Three renders, one raster: the second and third were found in the cache.
        QCOMPARE(TagRasterPreview::rasterizationCount(), before + 1);
        QCOMPARE(TagRasterPreview::cachedCount(), 1);
        b.bond = true;
        TagElement c = a;
        c.mirrorImage = true;
        TagElement d = a;
        d.fontSize = 41;
        // Five variants, each differing from the first element in one thing that changes its dots,
        // so the count rises from 1 to 6.
        for (const auto &[element, layoutUsed] : QList<std::pair<TagElement, TagLayout>>{
                 {b, layout}, {c, layout}, {d, layout}, {a, label(40, 30, 300)}, {a, label(50, 30)}})
            QVERIFY(TagRasterPreview::render(element, layoutUsed));
        QCOMPARE(TagRasterPreview::rasterizationCount(), before + 6);
    }

    void content_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        // Spaces around the key are dropped, and one space joins it to the value.
        QTest::newRow("key and value") << u"CUSTOM_TEXT"_s << u" 昵称 "_s << u"小明"_s << u"昵称 小明"_s;
        QTest::newRow("blank key") << u"CUSTOM_TEXT"_s << u"  "_s << u"小明"_s << u"小明"_s;
        QTest::newRow("key alone") << u"CUSTOM_TEXT"_s << u"昵称"_s << QString() << u"昵称"_s;
        // An empty order statistic shows a sample sentence, as the real figures exist only in a
        // live.
        QTest::newRow("empty order stat") << u"ORDER_STAT"_s << QString() << QString() << u"您共拍 7 单，共 18"_s;
        // The text is the time passed in, so the stored sample date must not show up.
        QTest::newRow("time ignores its value") << u"TIME"_s << QString() << u"2026-01-01 12:00:00"_s
                                                << u"2030-05-06 07:08:09"_s;
    }

    void content()
    {
        QFETCH(QString, kind);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, text);
        TagElement e = textElement(value);
        e.tagElementType = kind;
        e.elementKey = key;
        // A fixed moment in place of the current time makes the expected text of the time row
        // exact.
        const QDateTime at(QDate(2030, 5, 6), QTime(7, 8, 9));
        QCOMPARE(TagPreviewContent::text(e, at), text);
    }

    // Spaces leave no ink, so there is no raster to take a size from. The bounds are measured
    // instead and are at least one unit each way, so the element never collapses to nothing on the
    // canvas.
    void blankTextHasMeasuredBounds()
    {
        const TagElement e = textElement(u"   "_s);
        QVERIFY(!TagRasterPreview::render(e, label(40, 30)));
        const QRectF bounds = TagPreviewElementMetrics::logicalBounds(e, label(40, 30), u"   "_s);
        QCOMPARE(bounds.topLeft(), QPointF(0, 0));
        QVERIFY(bounds.width() >= 1 && bounds.height() >= 1);
    }

    // Sizes from the service are bounded before anything is allocated.
    void oversizeIsAPlaceholder_data()
    {
        // One of the two sizes is out of bounds in each row, the other is ordinary.
        QTest::addColumn<double>("tagWidth");
        QTest::addColumn<double>("fontSize");
        QTest::newRow("4000 mm label") << 4000.0 << 40.0;
        QTest::newRow("font 1e6") << 40.0 << 1e6;
        // Every ordered comparison with a NaN is false, so a plain check for a size above the
        // limit would let it through.
        QTest::newRow("font not a number") << 40.0 << std::nan("");
        QTest::newRow("width infinite") << qInf() << 40.0;
    }

    // The same limit is seen from three sides: no raster, a placeholder of fixed size on the
    // canvas, and the message that save shows.
    void oversizeIsAPlaceholder()
    {
        QFETCH(double, tagWidth);
        QFETCH(double, fontSize);
        const TagLayout layout = label(tagWidth, 30);
        const TagElement e = textElement(u"大"_s, fontSize);
        const quint64 before = TagRasterPreview::rasterizationCount();
        QVERIFY(!TagRasterPreview::render(e, layout));
        // An unchanged count shows that the size was refused before any drawing, not after a huge
        // raster was made.
        QCOMPARE(TagRasterPreview::rasterizationCount(), before);
        QCOMPARE(TagPreviewElementMetrics::logicalBounds(e, layout, u"大"_s),
                 QRectF(0, 0, TagPreviewElementMetrics::kPlaceholderSize,
                        TagPreviewElementMetrics::kPlaceholderSize));
        TagLayout withElement = layout;
        withElement.elements = {e};
        QCOMPARE(TagGeometry::sizeLimitViolation(withElement), TagGeometry::kSizeLimitMessage);
    }

    void cacheHasAByteLimit()
    {
        // 300 mm at 300 dpi, font 200 units: about 2,360 dots a glyph, 5 MB a raster.
        const TagLayout layout = label(300, 300, 300);
        // Each pass uses a different character, starting at U+4E00, so no raster can be reused.
        // The limit is checked after each insertion, not just at the end.
        for (int i = 0; i < 14; ++i) {
            QVERIFY(TagRasterPreview::render(textElement(QString(QChar(0x4E00 + i)), 200), layout));
            QVERIFY(TagRasterPreview::cachedBytes() <= TagRasterPreview::kCacheBytes);
        }
        // All 14 would need over 70 MB; fewer being cached shows that old ones were dropped.
        QVERIFY(TagRasterPreview::cachedCount() < 14);
    }

    // ---- editing model ----

    void cascade_data()
    {
        // Each new element steps by 0.12 from 0.08. x starts over after five steps and y after
        // six, so the sixth element is at 0.08, 0.68 and the seventh at 0.20, 0.08.
        QTest::addColumn<int>("existing");
        QTest::addColumn<QPointF>("position");
        QTest::newRow("first") << 0 << QPointF(0.08, 0.08);
        QTest::newRow("second") << 1 << QPointF(0.20, 0.20);
        QTest::newRow("sixth") << 5 << QPointF(0.08, 0.68);
        QTest::newRow("seventh") << 6 << QPointF(0.20, 0.08);
    }

    // Fills the layout with a given number of elements, adds one, and compares its place with the
    // table and its content with the defaults for an order index.
    void cascade()
    {
        QFETCH(int, existing);
        QFETCH(QPointF, position);
        makeModel(m_usbService.get());
        editor().startNew();
        TagLayout layout = m_model->tagLayout();
        layout.elements.clear();
        for (int i = 0; i < existing; ++i)
            layout.elements.append(textElement(u"x"_s));
        // Writes past the model's const accessor, as several tests here do. Nothing is notified of
        // the change; the editor call that follows simply reads the new layout.
        const_cast<TagLayout &>(m_model->tagLayout()) = layout;
        // With a title wanted, the desc text becomes the element's key, not the longer remark.
        editor().addElement(option(u"INDEX"_s, true, u"全局订单序号"_s, u"总序号"_s));
        const TagElement &added = m_model->tagLayout().elements.last();
        // Stepped as the table says, but never past the label's right or bottom edge.
        const QRectF b = TagPreviewElementMetrics::logicalBounds(added, m_model->tagLayout(),
                                                                 TagPreviewContent::text(added, QDateTime::currentDateTime()));
        const TagLayout &shown = m_model->tagLayout();
        // Bounds are in units of which 300 span the width, so the height has to be scaled alike:
        // 300 × 30 / 40 = 225 for a 40 × 30 mm label.
        const double labelHeight = 300 * shown.tagHeight / shown.tagWidth;
        // If the stepped place would push the box over the right edge, the largest x that still
        // fits is expected. The tolerance only absorbs floating-point rounding.
        QVERIFY(std::abs(added.x - std::min(position.x(), 1 - b.right() / 300)) < 1e-9);
        QVERIFY(std::abs(added.y - std::min(position.y(), 1 - b.bottom() / labelHeight)) < 1e-9);
        QVERIFY(added.x * 300 + b.right() <= 300 + 1e-9 && added.y * labelHeight + b.bottom() <= labelHeight + 1e-9);
        QCOMPARE(added.elementValue, u"A0001"_s);
        QCOMPARE(added.elementKey, u"总序号"_s);
        QCOMPARE(added.fontSize, 40.0);
        QCOMPARE(added.align, std::optional<QString>(u"left"_s));
    }

    void newElement_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("title");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Without a title, the order statistic gets no key; its remark is not used in its place.
        QTest::newRow("order stat") << u"ORDER_STAT"_s << false << u"下单数量和金额"_s << QString() << u"您共拍 7 单，共 18"_s;
        // A kind the editor does not know still gives an element, with key and value empty.
        QTest::newRow("unknown, empty remark") << u"GIFT"_s << false << QString() << QString() << QString();
        // This kind has a key of its own even when the option carries no title, and the remark x
        // is ignored.
        QTest::newRow("nickname without title") << u"DANMU_NICKNAME"_s << false << u"x"_s << u"弹幕昵称"_s << u"nimbrel"_s;
        QTest::newRow("content") << u"DANMU_CONTENT"_s << false << u"x"_s << u"扣数"_s << u"9.9"_s;
    }

    void newElement()
    {
        QFETCH(QString, name);
        QFETCH(bool, title);
        QFETCH(QString, remark);
        QFETCH(QString, key);
        QFETCH(QString, value);
        makeModel(m_usbService.get());
        // makeElement() only builds the element, so no template has to be started and the layout
        // stays as it is.
        const TagElement e = editor().makeElement(option(name, title, remark), 0, 0);
        QCOMPARE(e.elementKey, key);
        QCOMPARE(e.elementValue, value);
        QVERIFY(!e.bond && !e.mirrorImage);
    }

    void dropPlacement_data()
    {
        QTest::addColumn<qint64>("rotate");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QSizeF>("canvas");
        QTest::addColumn<QString>("expect"); // "cascade", "right edge", "centred"
        // A canvas without a size cannot turn a point into a fraction, so the element goes where
        // adding without a drop would put it.
        QTest::newRow("zero canvas") << qint64(0) << QPointF(10, 10) << QSizeF(0, 0) << u"cascade"_s;
        // One point from the edge, centring would leave half the box outside, so the box is pushed
        // back until it touches the edge.
        QTest::newRow("right edge") << qint64(0) << QPointF(299, 100) << QSizeF(300, 225) << u"right edge"_s;
        QTest::newRow("centred") << qint64(0) << QPointF(150, 110) << QSizeF(300, 225) << u"centred"_s;
        // Turned by 180 degrees, the point 150, 115 is 300 - 150, 225 - 115 = 150, 110 on the
        // upright label, the same spot as in the row above.
        QTest::newRow("centred at 180") << qint64(180) << QPointF(150, 115) << QSizeF(300, 225) << u"centred"_s;
    }

    // Drops an option on the canvas and checks the one rule the row names. The starter already
    // holds four elements, so the dropped one is the fifth.
    void dropPlacement()
    {
        QFETCH(qint64, rotate);
        QFETCH(QPointF, point);
        QFETCH(QSizeF, canvas);
        QFETCH(QString, expect);
        makeModel(m_usbService.get());
        editor().startNew();
        const_cast<TagLayout &>(m_model->tagLayout()).rotate = rotate;
        editor().addElement(option(u"SHELF_NUMBER"_s, true, u"理货货架编号"_s, u"货架号"_s), point, canvas);
        const TagElement e = m_model->tagLayout().elements.last();
        const QRectF b = TagPreviewElementMetrics::logicalBounds(e, m_model->tagLayout(),
                                                                        TagPreviewContent::text(e, QDateTime::currentDateTime()));
        if (expect == u"cascade") {
            // The fifth element: 0.08 + 0.12 × 4, or less where that would run past the right edge.
            QVERIFY(std::abs(e.x - std::min(0.56, 1 - b.right() / 300)) < 1e-9);
            QVERIFY(e.x * 300 + b.right() <= 300 + 1e-9);
            return;
        }
        if (expect == u"right edge") {
            QVERIFY(std::abs(e.x - (1 - b.right() / 300)) < 1e-9);
            return;
        }
        // The visible box is centred on the (turned back) point.
        const QPointF p = rotate == 180 ? QPointF(canvas.width() - point.x(), canvas.height() - point.y()) : point;
        // Points for one bounds unit; 1 on a canvas 300 points wide. The bounds' centre is scaled
        // by it before it is compared with the drop point.
        const double s = canvas.width() / 300;
        QVERIFY(std::abs(e.x * canvas.width() + b.center().x() * s - p.x()) < 1e-6);
        QVERIFY(std::abs(e.y * canvas.height() + b.center().y() * s - p.y()) < 1e-6);
    }

    // Dragging changes only the position, so it must reuse the raster that is there. The test also
    // covers stopping at the edges.
    void moveClampsAndNeverRasterises()
    {
        makeModel(m_usbService.get());
        editor().startNew();
        const QUuid id = m_model->tagLayout().elements.first().id;
        const QSizeF canvas = Editor::canvasSize(m_model->tagLayout());
        editor().moveElement(id, QSizeF(-1000, -1000), canvas);
        QCOMPARE(m_model->tagLayout().elements.first().x, 0.0);
        QCOMPARE(m_model->tagLayout().elements.first().y, 0.0);
        (void)editor().elementRows();
        // Taken after elementRows() has drawn everything once, so the comparison sees only what
        // the moves cause.
        const quint64 before = TagRasterPreview::rasterizationCount();
        for (int step = 0; step < 30; ++step)
            editor().moveElement(id, QSizeF(1, 0.5), canvas);
        (void)editor().elementRows();
        QCOMPARE(TagRasterPreview::rasterizationCount(), before);
        // Thirty moves of one point add up to 30 / 300 = 0.1 without rounding in between.
        QVERIFY(std::abs(m_model->tagLayout().elements.first().x - 30.0 / canvas.width()) < 1e-9);
        // Wider than the label: stays at the left edge.
        TagElement &wide = const_cast<TagLayout &>(m_model->tagLayout()).elements.first();
        wide.elementValue = u"一二三四五六七八九十一二三四五六七八九十"_s;
        // The element stood at x = 0.1. No place lets twenty characters fit, so a move to the
        // right takes it back to 0.
        editor().moveElement(id, QSizeF(50, 0), canvas);
        QCOMPARE(m_model->tagLayout().elements.first().x, 0.0);
    }

    void release_data()
    {
        QTest::addColumn<QPointF>("translation");
        QTest::addColumn<qint64>("rotate");
        QTest::addColumn<bool>("click");
        QTest::addColumn<QSizeF>("move");
        // The distance here is about 4.1 points, yet it is a click: the limit applies to each axis
        // by itself.
        QTest::newRow("2.9 points is a click") << QPointF(2.9, 2.9) << qint64(0) << true << QSizeF();
        // The limit itself already counts as a drag.
        QTest::newRow("3 points is a drag") << QPointF(3, 0) << qint64(0) << false << QSizeF(3, 0);
        QTest::newRow("50 right at 0") << QPointF(50, 0) << qint64(0) << false << QSizeF(50, 0);
        // On an upside-down label a move to the right is a move to the left in the label's own
        // directions.
        QTest::newRow("50 right at 180") << QPointF(50, 0) << qint64(180) << false << QSizeF(-50, 0);
        QTest::newRow("rotate 90 is upright") << QPointF(0, -7) << qint64(90) << false << QSizeF(0, -7);
    }

    // release() is static and knows no element. It only tells a click from a drag and gives the
    // translation in the label's directions.
    void release()
    {
        QFETCH(QPointF, translation);
        QFETCH(qint64, rotate);
        QFETCH(bool, click);
        QFETCH(QSizeF, move);
        const Editor::Release outcome = Editor::release(translation.x(), translation.y(), rotate);
        QCOMPARE(outcome.click, click);
        QCOMPARE(outcome.translation, move);
    }

    // A dropped text counts only with the editor's own prefix and the name of an offered option;
    // an empty kind in a row means that nothing is accepted.
    void dropPayload_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("kind");
        QTest::newRow("time row") << QStringList{u"corvane-tag-field:TIME"_s} << u"TIME"_s;
        // With several usable texts the order of the drop decides, not the order of the options,
        // though both agree in this row.
        QTest::newRow("first of two") << QStringList{u"corvane-tag-field:INDEX"_s, u"corvane-tag-field:TIME"_s} << u"INDEX"_s;
        // Text dragged in from elsewhere may happen to equal a name, so the name alone is not
        // enough.
        QTest::newRow("bare name") << QStringList{u"TIME"_s} << QString();
        QTest::newRow("unknown kind") << QStringList{u"corvane-tag-field:NOPE"_s} << QString();
        QTest::newRow("nothing") << QStringList{} << QString();
    }

    // Every element the library offers, and an unknown one, is drawn with a symbol of the icon font.
    void libraryIconsAreSymbols()
    {
        // The last name is unknown on purpose: it has to get a fallback symbol, not an empty one.
        for (const char *name : {"DANMU_NICKNAME", "DANMU_CONTENT", "USER_INDEX", "INDEX", "FULL_SERIAL_NO", "TIME",
                                 "CUSTOM_TEXT", "SHELF_NUMBER", "UNIQUE_NUMBER", "ORDER_STAT", "SOMETHING_NEW"}) {
            const QString symbol = TagTemplateEditor::tagIcon(QLatin1String(name));
            QVERIFY2(!SystemSymbols::glyph(symbol).isEmpty(), name);
        }
    }

    // The badges of the discard and delete prompts are symbols of the icon font, not empty.
    void promptBadgesAreSymbols()
    {
        // An unknown name would give an empty glyph, which shows as a bare badge and raises no
        // error.
        for (const char *name : {"exclamationmark", "pencil", "trash"})
            QVERIFY2(!SystemSymbols::glyph(QLatin1String(name)).isEmpty(), name);
    }

    void dropPayload()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, kind);
        // Only these two kinds are offered, which makes any other name in the table an unknown
        // one.
        const QList<SettingEnumOption> fields{option(u"INDEX"_s), option(u"TIME"_s)};
        const auto found = Editor::dropOption(texts, fields);
        QCOMPARE(found ? found->name : QString(), kind);
    }

    // Both directions keep the size within 14 to 80, and a NaN counts as 14. A decimal such as
    // 14.6 inside the range is kept unrounded.
    void fontSizeBinding_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("read");
        QTest::addColumn<double>("written");
        QTest::addColumn<double>("kept");
        QTest::newRow("8 reads 14") << 8.0 << 14.0 << 14.6 << 14.6;
        QTest::newRow("95 reads 80") << 95.0 << 80.0 << 200.0 << 80.0;
        QTest::newRow("negative") << 40.0 << 40.0 << -3.0 << 14.0;
        QTest::newRow("not a number") << std::nan("") << 14.0 << std::nan("") << 14.0;
    }

    // The control shows a size within its range while the layout may hold another. Reading must
    // not change the layout; only a write does.
    void fontSizeBinding()
    {
        QFETCH(double, stored);
        QFETCH(double, read);
        QFETCH(double, written);
        QFETCH(double, kept);
        makeModel(m_usbService.get());
        editor().startNew();
        TagElement &e = const_cast<TagLayout &>(m_model->tagLayout()).elements.first();
        // Stored directly, because setFontSize() would never let a value such as 8 or 95 in.
        e.fontSize = stored;
        const QUuid id = e.id;
        QCOMPARE(editor().fontSize(id), read);
        // A NaN is not equal to itself, so that row needs the second condition.
        QVERIFY(m_model->tagLayout().elements.first().fontSize == stored || std::isnan(stored));
        editor().setFontSize(id, written);
        QCOMPARE(m_model->tagLayout().elements.first().fontSize, kept);
        // No such element: reads 14, a write closes the editor.
        editor().setEditingElementId(id);
        QCOMPARE(editor().fontSize(QUuid::createUuid()), 14.0);
        editor().setFontSize(QUuid::createUuid(), 30);
        QVERIFY(!editor().editingElementId());
    }

    // Follows one editing session: clicks open and switch the popover, edits go by id, and
    // deleting closes it. Only one element can be edited at a time.
    void popoverFindsItsElement()
    {
        makeModel(m_usbService.get());
        editor().startNew();
        const QUuid a = m_model->tagLayout().elements.at(0).id;
        const QUuid b = m_model->tagLayout().elements.at(1).id;
        // A movement of one point on each axis is still a click, which is what opens the popover.
        editor().releaseElement(a.toString(QUuid::WithoutBraces), 1, 1);
        QVERIFY(editor().presentation(a));
        editor().releaseElement(b.toString(QUuid::WithoutBraces), 0, 2.9);
        QVERIFY(editor().presentation(b) && !editor().presentation(a));
        // A stale popover closing leaves the current one open.
        editor().setPresentation(a, false);
        QVERIFY(editor().presentation(b));
        // Field edits reach the element by id, whatever its position.
        editor().removeElement(a);
        // With the first element gone, the second has moved to position 0. An edit by remembered
        // position would now hit the wrong element.
        editor().toggleBold(b.toString(QUuid::WithoutBraces));
        editor().setElementKey(b.toString(QUuid::WithoutBraces), u"名"_s);
        QCOMPARE(m_model->tagLayout().elements.first().id, b);
        QVERIFY(m_model->tagLayout().elements.first().bond);
        QCOMPARE(editor().editingElement().value(u"key"_s).toString(), u"名"_s);
        // Delete: the popover closes at once, the element goes on the next turn.
        editor().deleteElement(b);
        QVERIFY(!editor().editingElementId());
        QCOMPARE(m_model->tagLayout().elements.first().id, b);
        // The removal waits for the event loop, which this macro keeps running until the condition
        // holds.
        QTRY_VERIFY(std::none_of(m_model->tagLayout().elements.cbegin(), m_model->tagLayout().elements.cend(),
                                 [&](const TagElement &e) { return e.id == b; }));
    }

    // Removing some other element must leave the popover open, so both cases are tested, the
    // harmless one first.
    void removingTheEditedElementClosesItsPopover()
    {
        makeModel(m_usbService.get());
        editor().startNew();
        const QUuid a = m_model->tagLayout().elements.at(0).id;
        const QUuid b = m_model->tagLayout().elements.at(1).id;
        editor().setEditingElementId(a);
        editor().removeElement(b);
        QCOMPARE(editor().editingElementId(), std::optional<QUuid>(a));
        editor().removeElement(a);
        QVERIFY(!editor().editingElementId());
    }

    // A blank name stops the save before any request, asks for the focus at once and starts the
    // flash a little later. Each flash has a generation number, so a delayed step can tell whether
    // it is still wanted.
    void nameFlash()
    {
        makeModel(m_usbService.get());
        editor().startNew();
        editor().setTemplateName(u"   "_s);
        editor().startSave();
        QCOMPARE(errors(), QStringList{u"error:请输入标签名称"_s});
        QVERIFY(editor().nameFocusRequested());
        // The flash is not yet on when startSave() returns, hence the wait and not a plain check.
        QTRY_VERIFY(editor().nameFlash());
        // Blank typing keeps it; a visible character ends it and voids the pending step.
        editor().setTemplateName(u"    "_s);
        QVERIFY(editor().nameFlash());
        editor().setTemplateName(u" a"_s);
        QVERIFY(!editor().nameFlash());
        QVERIFY(m_backend.requestsTo("/app/cvTagTemplate/addCvTagTemplate").isEmpty());
        // A second flash: only its own end switches it off.
        editor().flashNameField();
        const quint64 g = editor().nameValidationGeneration();
        QTRY_VERIFY(editor().nameFlash());
        QTRY_VERIFY_WITH_TIMEOUT(!editor().nameFlash(), 5000);
        // Ending by itself does not raise the generation, so the flash seen to end is the one
        // started above and not a later one.
        QCOMPARE(editor().nameValidationGeneration(), g);
    }

    // An entry that cannot be read is expected to leave 40, the size the field had.
    void sizeFields_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("stored");
        QTest::newRow("point") << u"en_US"_s << u"40.5"_s << 40.5;
        QTest::newRow("decimal comma") << u"de_DE"_s << u"40,5"_s << 40.5;
        // The point groups thousands in Indonesian, so 40.5 is not a well-formed number there.
        // Reading it as 405 would be worse than refusing it.
        QTest::newRow("group sign is no decimal sign") << u"id_ID"_s << u"40.5"_s << 40.0;
        QTest::newRow("letters") << u"en_US"_s << u"abc"_s << 40.0;
    }

    void sizeFields()
    {
        QFETCH(QString, locale);
        QFETCH(QString, typed);
        QFETCH(double, stored);
        const auto value = Editor::parseMillimetres(typed, QLocale(locale));
        // An empty optional means unreadable; 40 stands in for the size that would be kept.
        QCOMPARE(value.value_or(40.0), stored);
        QCOMPARE(Editor::number(60), u"60"_s);
        // One decimal is shown and a whole number has none. 40.25 lies exactly between two tenths
        // and comes out as 40.2.
        QCOMPARE(Editor::number(40.25), u"40.2"_s);
        // At 7.5 points for each millimetre, 60 × 40 mm is 450 × 300.
        QCOMPARE(Editor::canvasSize(label(60, 40)), QSizeF(450, 300));
        // A side below 1 mm is drawn as 1 mm, so the canvas never has a zero or negative size.
        QCOMPARE(Editor::canvasSize(label(0, -3)), QSizeF(7.5, 7.5));
    }

    // An entry the editor cannot read keeps the size and says so, in the interface language's way.
    void unreadableSizeIsTold()
    {
        makeModel(m_usbService.get());
        editor().startNew();
        AppLocalization::shared().setCode(u"id"_s);
        // Sets the language back however the function ends, including a failed check that returns
        // early.
        const auto restore = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_s); });
        QVERIFY(editor().setTagWidthText(u"40,5"_s));
        QCOMPARE(editor().tagWidth(), 40.5);
        QCOMPARE(editor().fieldText(editor().tagWidth()), u"40,5"_s);
        QVERIFY(errors().isEmpty());
        // False means that the entry was refused. The height keeps the starter's 30.
        QVERIFY(!editor().setTagHeightText(u"30.5"_s));
        QCOMPARE(editor().tagHeight(), 30.0);
        QCOMPARE(errors(), QStringList{u"error:"_s + TypedNumber::unreadableMessage});
        // The header writes the size labels print with, as the fields write numbers.
        QCOMPARE(editor().sizeText(), u"41 × 30 mm"_s);
        // 0,5 can be read, so the field takes it, but it is no size to print. The header then
        // shows the sizes as typed, not rounded to whole millimetres.
        QVERIFY(editor().setTagHeightText(u"0,5"_s));
        QCOMPARE(editor().sizeText(), L10n::tr(u"尺寸无效：{0}"_s).replace(u"{0}"_s, u"40,5 × 0,5 mm"_s));
    }

    // ---- opening and saving ----

    void staleDetailIsDropped()
    {
        makeModel(m_usbService.get());
        // The first answer comes late and fails; the second is applied; nothing is shown.
        m_backend.scriptCall("/app/cvTagTemplate/getCvTagTemplate/",
                             {{}, FakeBackend::fail(500, u"慢"_s), 300});
        // Neither load is awaited yet, so the second one starts while the first is still waiting
        // for its delayed answer.
        auto first = m_model->editTagTemplate(u"tpl-1"_s);
        auto second = m_model->editTagTemplate(u"tpl-2"_s);
        // The newer load is awaited first and the older one after it, so the late failure has
        // really arrived before the checks and would show as an error or as changed content.
        waitForTask(std::move(second));
        waitForTask(std::move(first));
        QCOMPARE(m_model->editingTagTemplateId(), u"tpl-2"_s);
        QCOMPARE(m_model->tagTemplateName(), u"小标签"_s);
        QCOMPARE(m_model->tagLayout().tagWidth, 30.0);
        QVERIFY(errors().isEmpty());
    }

    // The answer is well formed but carries another template's id. Applying it would put one
    // template's content under the other's id, and the next save would store it there.
    void detailOfAnotherTemplate()
    {
        makeModel(m_usbService.get());
        waitForTask(m_model->editTagTemplate(u"tpl-2"_s));
        m_backend.script("/app/cvTagTemplate/getCvTagTemplate/tpl-1",
                         FakeBackend::ok(QJsonObject{{u"id"_s, u"tpl-2"_s}, {u"templateName"_s, u"x"_s}}));
        waitForTask(m_model->editTagTemplate(u"tpl-1"_s));
        QCOMPARE(errors(), QStringList{u"error:服务端返回了其他标签模板，请重试"_s});
        // The id is already that of the template asked for, while the name is still the earlier
        // template's. saveWaitsForTheDetail() covers why such a mixture must not be saved.
        QCOMPARE(m_model->editingTagTemplateId(), u"tpl-1"_s);
        QCOMPARE(m_model->tagTemplateName(), u"小标签"_s);
    }

    // Until the opened template's detail is applied the editor holds another template's content,
    // or, while the same template opens again, content the answer is about to replace.
    void saveWaitsForTheDetail_data()
    {
        QTest::addColumn<QString>("opened");
        QTest::addColumn<bool>("failed");
        QTest::newRow("failed load") << u"tpl-2"_s << true;
        QTest::newRow("pending load") << u"tpl-2"_s << false;
        QTest::newRow("same template again") << u"tpl-1"_s << false;
    }

    // Saves at a moment when the id in the editor and its content need not belong together, and
    // expects a refusal with no request sent.
    void saveWaitsForTheDetail()
    {
        QFETCH(QString, opened);
        QFETCH(bool, failed);
        makeModel(m_usbService.get());
        waitForTask(m_model->editTagTemplate(opened));
        // A failing answer: at once for the failed load, so it can be awaited, or delayed so that
        // the save falls in between.
        m_backend.scriptCall("/app/cvTagTemplate/getCvTagTemplate/",
                             {{}, FakeBackend::fail(500, u"服务繁忙"_s), failed ? 0 : 400});
        auto load = m_model->editTagTemplate(u"tpl-1"_s);
        if (failed)
            waitForTask(std::move(load));
        // The failed load has raised an error of its own; without this it would be taken for the
        // refusal of the save.
        m_toasts.clear();
        waitForTask(editor().save());
        QCOMPARE(errors().value(0), u"error:标签模板尚未加载完成，请稍后重试"_s);
        QVERIFY(m_backend.requestsTo("/app/cvTagTemplate/updateCvTagTemplate").isEmpty());
        // The delayed load is awaited before the test ends, so it does not come back to a model
        // that cleanup() has destroyed.
        if (!failed)
            waitForTask(std::move(load));
        // The stored template is unchanged.
        const QJsonArray stored = m_backend.state().value(u"tagTemplates"_s).toArray();
        QCOMPARE(stored.at(0).toObject().value(u"templateName"_s).toString(), u"标准标签"_s);
    }

    // Saves a new template twice: the first save adds it and the second updates it under the same
    // id. The exact set of keys in the request is part of the check.
    void saveBody()
    {
        makeModel(m_usbService.get());
        // A user id with spaces around it: the template is saved where the list looks for it.
        setUserId(u" 10001 "_s);
        editor().startNew();
        editor().setTemplateName(u"  新标签 "_s);
        waitForTask(editor().save());
        waitForTask(editor().save());
        const auto adds = m_backend.requestsTo("/app/cvTagTemplate/addCvTagTemplate");
        const auto updates = m_backend.requestsTo("/app/cvTagTemplate/updateCvTagTemplate");
        QCOMPARE(adds.size(), 1);
        QCOMPARE(updates.size(), 1);
        const QJsonObject body = bodyOf(adds.first());
        QCOMPARE(QStringList(body.keys()), (QStringList{u"id"_s, u"templateLayout"_s, u"templateName"_s, u"userId"_s}));
        const QString id = body.value(u"id"_s).toString();
        // 32 hexadecimal digits and four dashes, without braces, in upper case.
        QCOMPARE(id.size(), 36);
        QCOMPARE(id, id.toUpper());
        QCOMPARE(bodyOf(updates.first()).value(u"id"_s).toString(), id);
        QCOMPARE(body.value(u"templateName"_s).toString(), u"新标签"_s);
        // Spaces are trimmed for the request only; the field keeps what was typed.
        QCOMPARE(m_model->tagTemplateName(), u"  新标签 "_s);
        QCOMPARE(body.value(u"userId"_s).toString(), u"10001"_s);
        QVERIFY(std::any_of(m_model->tagTemplates().cbegin(), m_model->tagTemplates().cend(),
                            [&](const TagTemplateItem &t) { return t.id == id; }));
        QCOMPARE(m_model->editingTagTemplateId(), id);
        QCOMPARE(m_toasts.last(), u"success:标签模板已保存"_s);
    }

    // A layout may hold keys that this editor does not know. They have to survive opening, saving
    // and opening again, or saving here would destroy another program's settings.
    void saveKeepsUnknownKeysAndBooleans()
    {
        makeModel(m_usbService.get());
        waitForTask(m_model->editTagTemplate(u"tpl-1"_s));
        QCOMPARE(m_model->tagTemplateName(), u"标准标签"_s);
        waitForTask(editor().save());
        const auto updates = m_backend.requestsTo("/app/cvTagTemplate/updateCvTagTemplate");
        QCOMPARE(updates.size(), 1);
        // The layout is JSON text inside a JSON body, so it has to be parsed a second time.
        const QJsonObject layout =
            QJsonDocument::fromJson(bodyOf(updates.first()).value(u"templateLayout"_s).toString().toUtf8()).object();
        QCOMPARE(layout.value(u"futureKey"_s).toArray(), (QJsonArray{1, QJsonObject{{u"a"_s, u"b"_s}}}));
        QCOMPARE(layout.value(u"desktopOutputMode"_s).toString(), u"STANDARD"_s);
        const QJsonArray elements = layout.value(u"elements"_s).toArray();
        // QJsonValue also compares the type, so a 1 in place of true would fail.
        QCOMPARE(elements.at(0).toObject().value(u"bond"_s), QJsonValue(true));
        QCOMPARE(elements.at(1).toObject().value(u"mirrorImage"_s), QJsonValue(false));
        // Another template, then this one again: unchanged.
        const TagLayout saved = m_model->tagLayout();
        waitForTask(m_model->editTagTemplate(u"tpl-2"_s));
        waitForTask(m_model->editTagTemplate(u"tpl-1"_s));
        QVERIFY(m_model->tagLayout().elements.size() == saved.elements.size());
        QCOMPARE(m_model->tagLayout().extra, saved.extra);
        QCOMPARE(m_model->tagLayout().elements.at(0).bond, true);
    }

    void refusals_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<QString>("message");
        QTest::newRow("zero width") << 0.0 << 40.0 << u"标签宽高必须大于 0"_s;
        QTest::newRow("4000 mm") << 4000.0 << 40.0 << TagGeometry::kSizeLimitMessage;
        QTest::newRow("font 1e6") << 40.0 << 1e6 << TagGeometry::kSizeLimitMessage;
    }

    // A refusal must come with exactly one message and before anything is sent.
    void refusals()
    {
        QFETCH(double, width);
        QFETCH(double, fontSize);
        QFETCH(QString, message);
        makeModel(m_usbService.get());
        editor().startNew();
        editor().setTemplateName(u"名"_s);
        // The sizes are written directly, since setFontSize() would turn 1e6 into 80 and the limit
        // would never be reached.
        TagLayout &layout = const_cast<TagLayout &>(m_model->tagLayout());
        layout.tagWidth = width;
        layout.elements.first().fontSize = fontSize;
        waitForTask(editor().save());
        QCOMPARE(errors(), QStringList{u"error:"_s + message});
        QVERIFY(m_backend.requestsTo("/app/cvTagTemplate/addCvTagTemplate").isEmpty());
    }

    // When a stored layout cannot be parsed, the editor has nothing that represents it. Saving has
    // to be refused as well, or the stored text would be replaced and lost.
    void unreadableLayoutIsNotSavedOver()
    {
        QJsonArray items = m_backend.state().value(u"tagTemplates"_s).toArray();
        QJsonObject broken = items.at(1).toObject();
        // JSON cut off after a key. It is put in the back-end before makeModel(), so the list is
        // loaded with it.
        broken.insert(u"templateLayout"_s, u"{\"tagWidth\":"_s);
        items.replace(1, broken);
        m_backend.state().insert(u"tagTemplates"_s, items);
        makeModel(m_usbService.get());
        waitForTask(m_model->editTagTemplate(u"tpl-2"_s));
        QCOMPARE(errors(), QStringList{u"error:"_s + unreadableLayoutMessage});
        waitForTask(editor().save());
        // One error from opening and a second one from the refused save.
        QCOMPARE(errors().size(), 2);
        QVERIFY(m_backend.requestsTo("/app/cvTagTemplate/updateCvTagTemplate").isEmpty());
    }

    // The editor must not keep the id of a deleted template, or the next save would try to update
    // something that is gone. It starts over with the four starter elements and no id.
    void deletingTheOpenTemplateStartsANewOne()
    {
        makeModel(m_usbService.get());
        waitForTask(m_model->editTagTemplate(u"tpl-2"_s));
        waitForTask(m_model->deleteTagTemplate(u"tpl-2"_s));
        QVERIFY(m_model->editingTagTemplateId().isEmpty());
        QCOMPARE(m_model->tagLayout().elements.size(), 4);
        QCOMPARE(m_toasts.last(), u"success:标签模板已删除"_s);
    }

    // ---- test print ----

    void testPrintNeedsAReadyPrinter_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("shown");
        // An empty text means that the click is ignored without a word, as something is already
        // under way.
        QTest::newRow("printer busy") << u"busy"_s << QString();
        QTest::newRow("another test print") << u"printing"_s << QString();
        QTest::newRow("usb printer in driver mode") << u"driver mode"_s << u"error:请先在右侧打印机区域连接打印机"_s;
    }

    // Each state is set up on a connected printer, so only that state can be the reason why
    // nothing is sent.
    void testPrintNeedsAReadyPrinter()
    {
        QFETCH(QString, state);
        QFETCH(QString, shown);
        connectUsb();
        PrinterConnectionMode mode = PrinterConnectionMode::usb;
        if (state == u"printing")
            m_model->setTestPrinting(true);
        if (state == u"driver mode")
            mode = PrinterConnectionMode::driver;
        m_holdList = state == u"busy";
        // Not awaited: the refresh cannot finish until the gate opens further down.
        if (m_holdList)
            detach(m_model->refreshPrinters()); // busy until the list is let through
        QCOMPARE(m_model->isPrinterBusy(), m_holdList);
        waitForTask(editor().testPrint(mode));
        QCOMPARE(lastToast(), shown);
        QVERIFY(m_backend.requestsTo("/app/cvLiveTag/textPrintLiveTagV3").isEmpty());
        // The flag is cleared before the gate opens, so a list asked for afterwards is not held.
        // The refresh then has to end here, while the model it works on still exists.
        m_holdList = false;
        m_listGate.open();
        QTRY_VERIFY(!m_model->isPrinterBusy());
        m_model->setTestPrinting(false);
    }

    // A size that save refuses is refused by the test print too, in save's words, before
    // anything is asked of the back-end or sent to the printer; the header says it is invalid, and
    // a room's card draws such a stored template as invalid, without its elements. Below 1 mm a
    // label would print 1 mm high, not as shown.
    void testPrintRefusesWhatSaveRefuses_data()
    {
        // Zero and negative sizes have one message, sizes between 0 and 1 mm another, and sizes
        // over the limit a third. Each row has one bad side and one good one.
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("message");
        QTest::newRow("half a millimetre") << u"40"_s << u"0.5"_s << Editor::sizeBelowOneMessage;
        QTest::newRow("a thousandth") << u"0.001"_s << u"30"_s << Editor::sizeBelowOneMessage;
        QTest::newRow("zero height") << u"40"_s << u"0"_s << u"标签宽高必须大于 0"_s;
        QTest::newRow("negative height") << u"40"_s << u"-5"_s << u"标签宽高必须大于 0"_s;
        QTest::newRow("zero width") << u"0"_s << u"30"_s << u"标签宽高必须大于 0"_s;
        QTest::newRow("negative width") << u"-40"_s << u"30"_s << u"标签宽高必须大于 0"_s;
        QTest::newRow("4000 mm") << u"4000"_s << u"30"_s << TagGeometry::kSizeLimitMessage;
    }

    // Tries the same size in save, in the test print, and as a template already stored in the
    // back-end, where no entry check can have stopped it.
    void testPrintRefusesWhatSaveRefuses()
    {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QString, message);
        connectUsb();
        editor().startNew();
        editor().setTemplateName(u"名"_s);
        // True, because the entry is a readable number; whether such a size can be printed is
        // decided later.
        QVERIFY(editor().setTagWidthText(width));
        QVERIFY(editor().setTagHeightText(height));
        const QString size = width + u" × "_s + height + u" mm"_s;
        QCOMPARE(editor().sizeText(), u"尺寸无效："_s + size);
        waitForTask(editor().save());
        QCOMPARE(errors(), QStringList{u"error:"_s + message});
        m_toasts.clear();
        waitForTask(editor().testPrint(PrinterConnectionMode::usb));
        QCOMPARE(m_toasts, QStringList{u"error:"_s + message});
        QVERIFY(m_backend.requestsTo("/app/cvLiveTag/textPrintLiveTagV3").isEmpty());
        QCOMPARE(writtenSize(), 0);
        // Not even a lease is taken, so the printer stays free for other jobs.
        QCOMPARE(m_leasesTaken, 0);

        // The same size stored by another device: the room's card and the list say it is invalid.
        QJsonArray items = m_backend.state().value(u"tagTemplates"_s).toArray();
        QJsonObject stored = items.at(0).toObject();
        // The starter has elements, so the empty lists checked below show that the card left them
        // out.
        TagLayout layout = TagLayout::starter();
        layout.tagWidth = width.toDouble();
        layout.tagHeight = height.toDouble();
        stored.insert(u"templateLayout"_s, layout.jsonString());
        items.replace(0, stored);
        m_backend.state().insert(u"tagTemplates"_s, items);
        // A second model, because the first one loaded its list before the stored layout was
        // changed.
        makeModel(m_usbService.get());
        const QVariantMap card = m_model->tagTemplateCards().at(0).toMap();
        QCOMPARE(card.value(u"sizeText"_s).toString(), u"尺寸无效："_s + size);
        QVERIFY(card.value(u"elements"_s).toList().isEmpty());
        QVERIFY(card.value(u"layout"_s).value<TagLayout>().elements.isEmpty());
        QCOMPARE(editor().templateRows().at(0).toMap().value(u"sizeText"_s).toString(), u"尺寸无效："_s + size);
    }

    // The label made from the layout reaches the printer through the write seam.
    void testPrintOnUsb()
    {
        // Runs the normal path from the layout through the back-end's V3 answer to the bytes
        // written, and compares the number shown with the number received by the seam.
        connectUsb();
        editor().startNew();
        const TagLayout before = m_model->tagLayout();
        auto print = editor().testPrint(PrinterConnectionMode::usb);
        // The task has run up to its first wait when testPrint() returns, so the mark is already
        // set. A second click from now on is ignored.
        QVERIFY(m_model->isTestPrinting());
        // Edits after the click do not change the label being printed.
        const_cast<TagLayout &>(m_model->tagLayout()).elements.clear();
        waitForTask(std::move(print));
        QVERIFY(!m_model->isTestPrinting());
        const qsizetype bytes = writtenSize();
        QVERIFY(bytes > 0);
        // The size in the message must be that of the bytes the seam received, not of what was
        // planned.
        QCOMPARE(lastToast(), u"success:V3 测试打印已发送（"_s + QString::number(bytes) + u" 字节）"_s);
        const QJsonObject body = bodyOf(m_backend.requestsTo("/app/cvLiveTag/textPrintLiveTagV3").first());
        const QJsonArray elements = body.value(u"elements"_s).toArray();
        QCOMPARE(elements.size(), before.elements.size());
        // The time element carries the current time, not its stored sample.
        QVERIFY(elements.at(3).toObject().value(u"elementValue"_s).toString() != u"2026-01-01 12:00:00"_s);
        // One lease covers the whole print; cleanup() checks that it was given back.
        QCOMPARE(m_leasesTaken, 1);
    }

    // A size with decimals prints at the whole millimetres a live of the saved template sends:
    // the test label's SIZE is the live's, the header shows it, and the editor says so.
    void decimalSizePrintsAsTheLiveDoes_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QSizeF>("printed");
        QTest::newRow("tenths") << u"40.4"_s << u"30.4"_s << u"40 × 30 mm"_s << QSizeF(40, 30);
        // 30.49 must be rounded once. Going through one decimal would give 30.5 and then 31.
        QTest::newRow("halves away from zero") << u"40.5"_s << u"30.49"_s << u"41 × 30 mm"_s << QSizeF(41, 30);
    }

    // Follows one typed size through header, note, canvas, printer command and live room, which
    // all have to agree on the rounded millimetres. Only the field and the stored layout keep the
    // decimals.
    void decimalSizePrintsAsTheLiveDoes()
    {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QString, shown);
        QFETCH(QSizeF, printed);
        connectUsb();
        editor().startNew();
        QVERIFY(editor().setTagWidthText(width));
        QVERIFY(editor().setTagHeightText(height));
        QCOMPARE(editor().sizeText(), shown);
        QCOMPARE(editor().sizeRoundingNote(), u"标签按整毫米打印："_s + shown);
        // The canvas draws the label it prints, its elements too; the fields keep what was typed.
        QCOMPARE(QSizeF(editor().canvasWidth(), editor().canvasHeight()), printed * Editor::pointsPerMillimetre);
        // The layout for drawing is a rounded copy; the model's own layout still has the decimals,
        // as the next check shows.
        const TagLayout drawn = editor().canvasLayout().value<TagLayout>();
        QCOMPARE(QSizeF(drawn.tagWidth, drawn.tagHeight), printed);
        QCOMPARE(editor().fieldText(editor().tagWidth()), width);
        waitForTask(editor().testPrint(PrinterConnectionMode::usb));
        QVERIFY2(errors().isEmpty(), qPrintable(m_toasts.join(u'\n')));

        // The live room's size for the layout as it is saved.
        LiveRoomPrintConfigState live;
        LiveRoomPrintConfig::applyCurrentTagLayout(live, m_model->tagLayout().jsonString());
        // The live's size is in millimetres and the formatter takes µm, hence the factor of 1000.
        // The text is compared byte for byte with what the printer received.
        const QByteArray size = "SIZE " + PrinterCommandText::millimetres(live.printTagWidth * 1000) + " mm,"
            + PrinterCommandText::millimetres(live.printTagHeight * 1000) + " mm\r\n";
        QMutexLocker lock(&m_writeLock);
        // Shows the first bytes written when the check fails, where the size command normally
        // stands.
        QVERIFY2(m_written.contains(size), m_written.left(40).constData());
    }

    // A whole size is printed as typed and needs no word.
    void wholeSizeNeedsNoNote()
    {
        // The other half of the rule above: a note on every label would soon be overlooked, so a
        // whole size gives none.
        makeModel(m_usbService.get());
        editor().startNew();
        QVERIFY(editor().setTagWidthText(u"60"_s));
        QCOMPARE(editor().sizeText(), u"60 × 30 mm"_s);
        QVERIFY(editor().sizeRoundingNote().isEmpty());
    }

    void legacyRoad_data()
    {
        // Columns: how the V3 request is answered, what V2 would return, the output mode, the last
        // message and the number of bytes that reach the printer.
        QTest::addColumn<QString>("v3");      // "404", "500", "empty"
        QTest::addColumn<QJsonValue>("blocks"); // V2 answer
        QTest::addColumn<QString>("outputMode");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("written");
        // Blocks come as hexadecimal text, two digits for a byte, so this one is 240 characters
        // long and prints as 120 bytes.
        const QString b120 = QString::fromLatin1(QByteArray(120, 'A').toHex());
        const QString b80 = QString::fromLatin1(QByteArray(80, 'B').toHex());
        const QString b40 = QString::fromLatin1(QByteArray(40, 'C').toHex());
        // 120 + 80 + 40 = 240 bytes, the sum the message gives.
        QTest::newRow("three blocks") << u"404"_s << QJsonValue(QJsonArray{b120, b80, b40}) << u"STANDARD"_s
                                      << u"success:V2 兼容打印已发送（240 字节）"_s << 240;
        // Blocks are decoded and sent one after another. The first is already printed when the
        // second proves unreadable, and the third is not sent.
        QTest::newRow("bad block after a sent one") << u"404"_s << QJsonValue(QJsonArray{b120, u"zz"_s, b40})
                                                    << u"STANDARD"_s << u"error:Hex 数据格式无效"_s << 120;
        // The star stands for any error text, because the wording comes from the layers below.
        QTest::newRow("refused write") << u"404"_s << QJsonValue(QJsonArray{b120, b80, b40}) << u"STANDARD"_s
                                       << u"error:*"_s << 120;
        QTest::newRow("banded output") << u"404"_s << QJsonValue(QJsonArray{b120}) << u"BANDED_PAGE"_s
                                       << u"error:当前服务不支持分段兼容打印，请更新服务或切换为标准方式"_s << 0;
        QTest::newRow("empty legacy list") << u"404"_s << QJsonValue(QJsonArray{}) << u"STANDARD"_s
                                           << u"error:后端未返回打印数据"_s << 0;
        // Only a 404 says that the service lacks V3. Any other failure is shown, since trying V2
        // could hide it.
        QTest::newRow("500 has no fallback") << u"500"_s << QJsonValue(QJsonArray{b120}) << u"STANDARD"_s
                                             << u"error:服务繁忙"_s << 0;
        QTest::newRow("empty job list") << u"empty"_s << QJsonValue(QJsonArray{b120}) << u"STANDARD"_s
                                        << u"error:后端未返回打印数据"_s << 0;
    }

    // Sets up the V3 and V2 answers the row asks for, prints once, and checks the message, the
    // bytes and whether V2 was asked at all.
    void legacyRoad()
    {
        QFETCH(QString, v3);
        QFETCH(QJsonValue, blocks);
        QFETCH(QString, outputMode);
        QFETCH(QString, shown);
        QFETCH(int, written);
        connectUsb();
        editor().startNew();
        editor().setOutputMode(outputMode);
        if (v3 == u"404")
            m_backend.state().insert(u"textPrintLiveTagV3Offered"_s, false);
        else if (v3 == u"500")
            m_backend.script("/app/cvLiveTag/textPrintLiveTagV3", FakeBackend::fail(500, u"服务繁忙"_s));
        else
            m_backend.script("/app/cvLiveTag/textPrintLiveTagV3", FakeBackend::ok(QJsonArray{}));
        m_backend.state().insert(u"textPrintLiveTagV2Blocks"_s, blocks);
        // Matches the second block only, so the first has been written when the refusal comes.
        if (shown == u"error:*")
            m_failWritesFrom = QByteArray(80, 'B');
        waitForTask(editor().testPrint(PrinterConnectionMode::usb));
        if (shown == u"error:*")
            QVERIFY(lastToast().startsWith(u"error:"_s));
        else
            QCOMPARE(lastToast(), shown);
        QCOMPARE(writtenSize(), qsizetype(written));
        // V2 is asked in just one case: V3 is missing and the output mode is the standard one.
        QCOMPARE(m_backend.requestsTo("/app/cvLiveTag/textPrintLiveTagV2").isEmpty(), v3 != u"404" || outputMode != u"STANDARD");
        if (v3 == u"404" && outputMode == u"STANDARD") {
            // The body carries the profile's language and resolution.
            const QJsonObject body = bodyOf(m_backend.requestsTo("/app/cvLiveTag/textPrintLiveTagV2").first());
            QCOMPARE(body.value(u"instructionType"_s).toString(), u"TSPL"_s);
            QCOMPARE(body.value(u"dpi"_s).toInteger(), 203);
        }
        // Taken in each row, even where nothing is written, so the errors also go through the path
        // that gives the lease back.
        QCOMPARE(m_leasesTaken, 1);
    }

    // Last: switches the shared printer service to print queues for good.
    void testPrintOnAPrintQueue()
    {
        // add() returns a description of what went wrong, or an empty text.
        const QString problem = m_queue.add();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QTemporaryDir jobs;
        // Job files go to a folder of this test. The cast is unchecked, so the shared service's
        // driver has to be the CUPS one.
        static_cast<CupsPrinterService *>(PrinterService::shared().driverService())
            ->setTemporaryFolderForTesting(jobs.path());
        waitForTask(PrinterService::shared().setConnectionMode(PrinterConnectionMode::driver));
        // The shared service takes the place of the USB one used by the other tests, as it is the
        // one switched to print queues.
        makeModel(&PrinterService::shared());
        waitForTask(m_model->refreshPrinters());
        m_model->setSelectedPrinterId(m_queue.printerId());
        waitForTask(m_model->connectPrinter());
        QCOMPARE(m_model->connectedPrinterId(), m_queue.printerId());
        editor().startNew();
        // A 404 on a print queue ends with the refusal, never a raw write.
        m_backend.state().insert(u"textPrintLiveTagV3Offered"_s, false);
        waitForTask(editor().testPrint(PrinterConnectionMode::driver));
        QCOMPARE(lastToast(), u"error:驱动打印需要 V3 标签任务，当前服务不支持；请更新服务"_s);
        // The same editor and printer again; only the service's support for V3 has changed.
        m_backend.state().insert(u"textPrintLiveTagV3Offered"_s, true);
        waitForTask(editor().testPrint(PrinterConnectionMode::driver));
        QCOMPARE(lastToast(), u"success:已提交打印队列"_s);
        // Exactly one document also shows that the refused attempt before it put nothing in the
        // queue.
        QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), 1, waitMs);
        // 40 × 30 mm is the starter's size; the captured document has to be a label of that size.
        const QString bad = CupsCaptureQueue::labelProblem(m_queue.documents().first(), 40, 30, m_home.path());
        QVERIFY2(bad.isEmpty(), qPrintable(bad));
    }
};

NIMBREL_TEST_MAIN(TestTagTemplate)

} // namespace tst_tagtemplate

#include "tst_tagtemplate.moc"
