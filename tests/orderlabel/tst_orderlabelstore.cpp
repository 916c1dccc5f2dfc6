/*
 * Checks how order label templates and output settings are kept locally and exchanged with the
 * back end. The local tests go through OrderLabelLocalStore but also write or read the raw
 * defaults value themselves, so the stored format is pinned along with the round trip. The service
 * tests run through one signed-in client against FakeBackend and then inspect the requests it
 * received. Defaults, back end and client are shared by the tests: initTestCase sets them up once,
 * and init resets the defaults and the back end's state before a test row runs, so no row may rely
 * on what an earlier one left.
 */
#include "api/APIError.h"
#include "fakes/FakeBackend.h"
#include "models/AccountModels.h"
#include "platform/UserDefaults.h"
#include "printing/PrintEngineError.h"
#include "printing/orderlabel/OrderLabelLocalStore.h"
#include "printing/orderlabel/OrderLabelTemplateService.h"
#include "support/OrderLabelFixtures.h"
#include "support/TaskWait.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"

// The template service against the back-end double and the local store over real user defaults.
using namespace OrderLabelFixtures;

namespace tst_orderlabelstore {

namespace {
const QByteArray kSave = "/app/cvOrderPrintTemplate/save";
const QByteArray kDelete = "/app/cvOrderPrintTemplate/delete";
const QByteArray kList = "/app/cvOrderPrintTemplate/list";

// The name is built from the id and the layout is the same small one, so two stored templates
// differ only by id, name and revision.
OrderLabelTemplate storedTemplate(const QString &id, qint64 revision)
{
    return templateOf(id, QStringLiteral("模板 ") + id, smallLayout(), revision);
}

QString joined(const char *prefix, const QString &digits) { return QString::fromLatin1(prefix) + digits; }
// Hashes the exact bytes given, so a caller has to spell the JSON just as the store encodes it:
// one extra space would give another digest.
QString digestOf(const QByteArray &json) { return QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex()); }

} // namespace

} // namespace tst_orderlabelstore
// The macro specialises a Qt template and has to stand at global scope, which is why the namespace
// is closed before it and opened again after. Without it the optional printer could not be a test
// data column.
Q_DECLARE_METATYPE(std::optional<PrinterDevice>)

namespace tst_orderlabelstore {

class TestOrderLabelStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The order matters. The defaults are pointed at a file in the temporary folder first, because
    // init removes every key it finds and would otherwise empty the real settings of whoever runs
    // the tests. The client is created last, once the back end has started.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        UserDefaults::standard().useFileForTesting(m_home.filePath(QStringLiteral("defaults.ini")));
        QVERIFY(m_backend.start());
        m_client.emplace(signedInClient(m_backend));
    }

    // Qt Test calls this before each data row, not just once per test function, so request counts
    // start from zero and no epoch or preference survives from the row before.
    void init()
    {
        m_backend.state() = FakeBackend::defaultFixture();
        m_backend.clearRequests();
        for (const QString &key : UserDefaults::standard().keys())
            UserDefaults::standard().remove(key);
    }

    void keyHashesTheScopeArray_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("scope");
        QTest::addColumn<QString>("key");
        // Written out as a literal instead of going through digestOf, so the rows using it pin the
        // stored key on their own. They share one digest under three names, which shows that the
        // name goes into the prefix only and not into the hash.
        const QString abc = QStringLiteral("02f393ea9358560882c1fe797bf99d600aa4643a68276d8e3d714d1c4f19aecc");
        QTest::newRow("templates") << "templates" << QStringList{"abc"} << joined("nimbrel.order-label.templates.", abc);
        QTest::newRow("epoch") << "epoch" << QStringList{"abc"} << joined("nimbrel.order-label.epoch.", abc);
        QTest::newRow("management") << "management-output" << QStringList{"abc"}
                                    << joined("nimbrel.order-label.management-output.", abc);
        // The platform's encoder writes "/" as "\/" and keeps non-ASCII as UTF-8.
        QTest::newRow("slash") << "output" << QStringList{"a/b"}
                               << joined("nimbrel.order-label.output.", digestOf(R"(["a\/b"])"));
        // The hashed text is compact JSON with the scope parts in the order given, so swapping
        // shop and platform would address another entry.
        QTest::newRow("scope array") << "output" << QStringList{"u1", "tiktok", "s1"}
                                     << joined("nimbrel.order-label.output.", digestOf(R"(["u1","tiktok","s1"])"));
        QTest::newRow("utf8") << "output" << QStringList{"店"}
                              << joined("nimbrel.order-label.output.", digestOf(QStringLiteral("[\"店\"]").toUtf8()));
    }
    void keyHashesTheScopeArray()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, scope);
        QFETCH(QString, key);
        QCOMPARE(OrderLabelLocalStore::key(name, scope), key);
        // Joined texts never collide with the array itself.
        QVERIFY(OrderLabelLocalStore::key(QStringLiteral("output"), {QStringLiteral("ab"), QStringLiteral("c")})
                != OrderLabelLocalStore::key(QStringLiteral("output"), {QStringLiteral("a"), QStringLiteral("bc")}));
    }

    // One invalid setting gives the defaults, the template choice included.
    void storedOutputIsUsedOnlyWhenValid_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("valid") << QByteArray(R"({"templateID":"t1","dpi":300,"instruction":"CPCL","rotation":180})") << true;
        // The counterpart of the refused rows below: 600 dpi, ESC/POS and rotation 0 are accepted
        // values too.
        QTest::newRow("escpos 600") << QByteArray(R"({"templateID":"t1","dpi":600,"instruction":"ESC/POS","rotation":0})") << true;
        // The language is matched with its case: "tspl" is refused though TSPL is a known
        // language.
        QTest::newRow("lower-case language") << QByteArray(R"({"templateID":"t1","dpi":300,"instruction":"tspl","rotation":180})") << false;
        // A missing setting counts as invalid. It is not filled in from the defaults while the
        // other values are kept.
        QTest::newRow("no rotation") << QByteArray(R"({"templateID":"t1","dpi":300,"instruction":"CPCL"})") << false;
        QTest::newRow("rotation 90") << QByteArray(R"({"templateID":"t1","dpi":300,"instruction":"CPCL","rotation":90})") << false;
        QTest::newRow("dpi 250") << QByteArray(R"({"templateID":"t1","dpi":250,"instruction":"CPCL","rotation":0})") << false;
        // A number held as text is not converted, so "300" fails where 300 passes.
        QTest::newRow("dpi as text") << QByteArray(R"({"templateID":"t1","dpi":"300","instruction":"CPCL","rotation":0})") << false;
        QTest::newRow("not json") << QByteArray("{") << false;
    }
    void storedOutputIsUsedOnlyWhenValid()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, kept);
        const QString key = OrderLabelLocalStore::key(QStringLiteral("output"),
                                                      {QStringLiteral("u1"), QStringLiteral("tiktok"), QStringLiteral("s1")});
        // Written past the store's own save methods, since this is the way to get malformed bytes
        // under the key. The store is created afterwards and so has to read them from the
        // defaults.
        UserDefaults::standard().setValue(key, stored);
        OrderLabelLocalStore store(UserDefaults::standard());
        const OrderLabelOutputPreference read = store.output(QStringLiteral("u1"), QStringLiteral("tiktok"), QStringLiteral("s1"));
        if (kept) {
            // The expected value comes from the same parser, so this line alone would also pass if
            // parser and store both fell back to the defaults. The template check after it rules
            // that out.
            QCOMPARE(read, OrderLabelOutputPreference::fromJson(QJsonDocument::fromJson(stored).object()));
            QCOMPARE(read.templateID, std::optional<QString>(QStringLiteral("t1")));
        } else {
            QCOMPARE(read, OrderLabelOutputPreference());
        }
        // The management preference never carries a template, even when stored with one.
        UserDefaults::standard().setValue(OrderLabelLocalStore::key(QStringLiteral("management-output"), {QStringLiteral("u1")}), stored);
        QVERIFY(!store.managementOutput(QStringLiteral("u1")).templateID);
    }

    // The selection mixes two sources: the template comes from the shop's own output, while dpi,
    // language and rotation come from the management settings as soon as an entry for them exists.
    // Here shop t9 at 300 dpi and management at 600 dpi, CPCL, 180 give t9 at 600 dpi, CPCL, 180.
    void selectionTakesManagementSettingsOnceStored()
    {
        OrderLabelLocalStore store(UserDefaults::standard());
        OrderLabelOutputPreference shop;
        shop.templateID = QStringLiteral("t9");
        shop.dpi = 300;
        store.saveShopOutput(shop, QStringLiteral("u1"), QStringLiteral("shopee"), QStringLiteral("s1"));
        QCOMPARE(store.selectionOutput(QStringLiteral("u1"), QStringLiteral("shopee"), QStringLiteral("s1")), shop);

        OrderLabelOutputPreference management;
        // Must not show up in the selection, which keeps the shop's t9.
        management.templateID = QStringLiteral("ignored");
        management.dpi = 600;
        management.instruction = QStringLiteral("CPCL");
        management.rotation = 180;
        store.saveManagementOutput(management, QStringLiteral("u1"));
        const OrderLabelOutputPreference selection =
            store.selectionOutput(QStringLiteral("u1"), QStringLiteral("shopee"), QStringLiteral("s1"));
        QCOMPARE(selection.templateID, shop.templateID);
        QCOMPARE(selection.dpi, 600);
        QCOMPARE(selection.instruction, QStringLiteral("CPCL"));
        QCOMPARE(selection.rotation, 180);

        // Stored but unreadable management settings still take over, as the defaults.
        UserDefaults::standard().setValue(OrderLabelLocalStore::key(QStringLiteral("management-output"), {QStringLiteral("u1")}),
                                          QByteArray("broken"));
        const OrderLabelOutputPreference fallback =
            store.selectionOutput(QStringLiteral("u1"), QStringLiteral("shopee"), QStringLiteral("s1"));
        QCOMPARE(fallback.templateID, shop.templateID);
        // 203 is the default and differs from both the shop's 300 and the earlier 600, so it shows
        // that the unreadable entry neither hands back to the shop nor leaves the old management
        // values in use.
        QCOMPARE(fallback.dpi, 203);
        // Empty scope texts write nothing.
        store.saveShopOutput(shop, QStringLiteral("u1"), QString(), QStringLiteral("s2"));
        QCOMPARE(store.output(QStringLiteral("u1"), QString(), QStringLiteral("s2")), OrderLabelOutputPreference());
    }

    // With three arguments saveTemplates writes only if the epoch passed still equals the stored
    // one, and returns false otherwise. With two it writes without comparing. A refresh notes the
    // epoch before asking the server and passes it when the answer arrives, so an answer overtaken
    // by a local write is dropped.
    void epochGuardsTheTemplateCopy()
    {
        OrderLabelLocalStore store(UserDefaults::standard());
        const QString user = QStringLiteral("u1");
        // A missing epoch reads as an empty text, which is the value a first refresh has to pass.
        QCOMPARE(store.epoch(user), QString());
        QVERIFY(!store.saveTemplates({storedTemplate(QStringLiteral("a"), 1)}, user, QStringLiteral("other")));
        QVERIFY(store.templates(user).isEmpty());
        // A first refresh matches the missing epoch.
        QVERIFY(store.saveTemplates({storedTemplate(QStringLiteral("a"), 1)}, user, QString()));
        const QString first = store.epoch(user);
        QCOMPARE(first.size(), 36);
        QCOMPARE(first, first.toUpper());
        // A refresh that began before a local write finds another epoch and writes nothing.
        QVERIFY(store.saveTemplates({storedTemplate(QStringLiteral("b"), 1)}, user));
        // The write without an epoch has to change it as well, or the refresh holding the first
        // one would put "stale" over "b" in the next step.
        QVERIFY(store.epoch(user) != first);
        QVERIFY(!store.saveTemplates({storedTemplate(QStringLiteral("stale"), 1)}, user, first));
        QCOMPARE(store.templates(user).first().id, QStringLiteral("b"));
        // An empty list is stored as [] and read back as no templates; another store sees it.
        QVERIFY(store.saveTemplates({}, user));
        // Looks at the raw value because templates() returns an empty list for a missing key too
        // and could not tell the two apart.
        QCOMPARE(UserDefaults::standard().value(OrderLabelLocalStore::key(QStringLiteral("templates"), {user})).toByteArray(),
                 QByteArray("[]"));
        QVERIFY(OrderLabelLocalStore(UserDefaults::standard()).templates(user).isEmpty());
        // An empty user is refused even on the path that compares no epoch.
        QVERIFY(!store.saveTemplates({storedTemplate(QStringLiteral("a"), 1)}, QString()));
    }

    // A recognised printer model decides first and fixes both language and dpi. Next, a printer
    // that declares a single language overrides the preferred one but keeps the preferred dpi.
    // Otherwise the preference stands. The qint64 casts are needed because Qt Test matches a value
    // to its column by exact type.
    void previewProfileFollowsPrinterAndPreference_data()
    {
        QTest::addColumn<std::optional<PrinterDevice>>("device");
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<qint64>("dpi");
        QTest::addColumn<QString>("profileId");
        QTest::addColumn<qint64>("profileDpi");
        const auto device = [](QString name, std::optional<QString> model, std::optional<QString> commandSet) {
            PrinterDevice d;
            d.id = QStringLiteral("usb:1");
            d.name = std::move(name);
            d.model = std::move(model);
            d.commandSet = std::move(commandSet);
            return std::optional<PrinterDevice>(d);
        };
        QTest::newRow("generic cpcl 300") << std::optional<PrinterDevice>() << "CPCL" << qint64(300) << "generic-cpcl-300" << qint64(300);
        // A language without a profile of its own falls back to TSPL, still at the preferred dpi.
        QTest::newRow("unknown language") << std::optional<PrinterDevice>() << "ZPL" << qint64(203) << "generic-tspl-203" << qint64(203);
        // The model wins over both settings: TSPL at 600 dpi is asked for, CPCL at 203 is the
        // result.
        QTest::newRow("n31bt spaced") << device("HPRT N31 BT", {}, {}) << "TSPL" << qint64(600) << "hprt-n31bt-cpcl" << qint64(203);
        // Recognised by the model field alone, in lower case and with a hyphen, while the name
        // says nothing.
        QTest::newRow("n31bt hyphen model") << device("Label", "n31-bt", {}) << "TSPL" << qint64(300) << "hprt-n31bt-cpcl" << qint64(203);
        QTest::newRow("dl760d") << device("Deli DL-760D", {}, {}) << "CPCL" << qint64(300) << "deli-dl-760d-tspl" << qint64(203);
        QTest::newRow("declares only cpcl") << device("Label", {}, "CPCL") << "TSPL" << qint64(300) << "generic-cpcl-300" << qint64(300);
        // With both languages declared the printer forces nothing, so the preferred CPCL is kept.
        QTest::newRow("declares tspl and cpcl") << device("Label", {}, "TSPL,CPCL") << "CPCL" << qint64(203) << "generic-cpcl-203" << qint64(203);
    }
    void previewProfileFollowsPrinterAndPreference()
    {
        QFETCH(std::optional<PrinterDevice>, device);
        QFETCH(QString, instruction);
        QFETCH(qint64, dpi);
        QFETCH(QString, profileId);
        QFETCH(qint64, profileDpi);
        OrderLabelOutputPreference preference;
        preference.instruction = instruction;
        preference.dpi = dpi;
        const PrinterProfile profile = preference.previewProfile(device);
        QCOMPARE(profile.profileId, profileId);
        QCOMPARE(profile.dpi, profileDpi);
    }

    // Nothing is sent unless the layout and the name pass; the layout is checked first.
    void saveChecksBeforeSending_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("validLayout");
        QTest::addColumn<QString>("error");
        const QString nameError = QStringLiteral("模板名称需为 1–100 个字符");
        QTest::newRow("spaces only") << " \n\t " << true << nameError;
        QTest::newRow("101 characters") << repeated(QStringLiteral("字"), 101) << true << nameError;
        // Length is counted in characters as a reader sees them. This emoji is two code points and
        // four UTF-16 units, so 101 of them are 404 units but must be counted as 101, one too
        // many.
        QTest::newRow("101 emoji") << repeated(QStringLiteral("👍🏽"), 101) << true << nameError;
        // Name and layout are both bad here, so the message that comes back tells which was
        // checked first. The error column stays empty because the test works out the layout's
        // message itself.
        QTest::newRow("layout first") << QString() << false << QString();
        // The limit applies after trimming: 103 units with the two spaces and the line break, 100
        // without them.
        QTest::newRow("100 characters") << QString(QStringLiteral("  ") + repeated(QStringLiteral("字"), 100) + QStringLiteral("\n")) << true << QString();
        // A flag is a pair of code points, so 100 flags are 400 UTF-16 units and still within the
        // limit.
        QTest::newRow("100 emoji") << repeated(QStringLiteral("🇨🇳"), 100) << true << QString();
    }
    void saveChecksBeforeSending()
    {
        QFETCH(QString, name);
        QFETCH(bool, validLayout);
        QFETCH(QString, error);
        OrderLabelLayout layout = smallLayout();
        QString layoutError;
        if (!validLayout) {
            layout.widthUm = 1000; // below the smallest page
            // The expected message is taken from the layout's own validation instead of being
            // copied here. The check below makes sure there was one, as an empty text would be
            // read as a successful save.
            try {
                (void)layout.validated();
            } catch (const PrintEngineError &e) {
                layoutError = e.userMessage();
            }
            QVERIFY(!layoutError.isEmpty());
        }
        OrderLabelTemplateService service(*m_client);
        QString thrown;
        try {
            const OrderLabelTemplate saved = waitForTask(service.save(std::nullopt, name, layout, std::nullopt));
            QCOMPARE(saved.templateName, name.trimmed());
        } catch (const PrintEngineError &e) {
            thrown = e.userMessage();
        }
        QCOMPARE(thrown, validLayout ? error : layoutError);
        // A refusal has to happen before any traffic: one request when nothing was thrown, none
        // otherwise. The count holds because init cleared the earlier requests.
        QCOMPARE(m_backend.requestsTo(kSave).size(), thrown.isEmpty() ? 1 : 0);
    }

    // Optional keys are left out, never null; the stored layout is the one passed in; a stale
    // revision is a business error of the service.
    void saveAndDeleteBodiesAndRevisions()
    {
        OrderLabelTemplateService service(*m_client);
        OrderLabelLayout layout = smallLayout();
        // Not normalised: a legacy-looking element stays as given.
        layout.elements.first().align = QStringLiteral("center");
        const OrderLabelTemplate created =
            waitForTask(service.save(std::nullopt, QStringLiteral("  日常  "), layout, std::nullopt));
        QJsonObject body = FakeBackend::jsonBody(m_backend.requestsTo(kSave).last()).toObject();
        // QJsonObject returns its keys sorted, so comparing the whole list also proves that id and
        // revision are absent for a new template.
        QCOMPARE(body.keys(), (QStringList{QStringLiteral("templateLayout"), QStringLiteral("templateName")}));
        QCOMPARE(body.value(QStringLiteral("templateName")).toString(), QStringLiteral("日常"));
        // The layout travels as a text holding JSON, not as a nested object, so it is parsed a
        // second time before comparing.
        QCOMPARE(OrderLabelLayout::fromJson(
                     QJsonDocument::fromJson(body.value(QStringLiteral("templateLayout")).toString().toUtf8()).object()),
                 layout);
        QCOMPARE(created.revision, 1);

        // Sending id and revision makes the save an update. The revision sent is the one last
        // read, 1, and the answer carries the next, 2.
        const OrderLabelTemplate updated =
            waitForTask(service.save(created.id, QStringLiteral("日常"), layout, created.revision));
        body = FakeBackend::jsonBody(m_backend.requestsTo(kSave).last()).toObject();
        QCOMPARE(body.value(QStringLiteral("id")).toString(), created.id);
        QCOMPARE(body.value(QStringLiteral("revision")).toInteger(), 1);
        QCOMPARE(updated.revision, 2);

        // The first revision is stale now.
        try {
            // created still holds revision 1 while the back end is at 2.
            waitForTask(service.save(created.id, QStringLiteral("日常"), layout, created.revision));
            QFAIL("a stale revision was accepted");
        } catch (const APIError &e) {
            QCOMPARE(e.kind(), APIError::Kind::business);
        }
        try {
            waitForTask(service.deleteTemplate(created.id, 1));
            QFAIL("a stale delete was accepted");
        } catch (const APIError &e) {
            QCOMPARE(e.kind(), APIError::Kind::business);
        }
        // Still one template: the update replaced the first instead of adding another, and neither
        // stale call changed the list.
        QCOMPARE(waitForTask(service.list()).size(), 1);
        waitForTask(service.deleteTemplate(updated.id, updated.revision));
        body = FakeBackend::jsonBody(m_backend.requestsTo(kDelete).last()).toObject();
        // The whole body is compared, so an additional key would fail too. The revision is the
        // current 2, which is why this delete goes through.
        QCOMPARE(body, (QJsonObject{{QStringLiteral("id"), updated.id}, {QStringLiteral("revision"), 2}}));
        QVERIFY(waitForTask(service.list()).isEmpty());
        // A list request carries an empty object as its body, not null.
        QCOMPARE(FakeBackend::jsonBody(m_backend.requestsTo(kList).last()), QJsonValue(QJsonObject()));
        // Revision 0 is sent as such.
        QCOMPARE(OrderLabelTemplateService::deleteBody(QStringLiteral("x"), 0),
                 (QJsonObject{{QStringLiteral("id"), QStringLiteral("x")}, {QStringLiteral("revision"), 0}}));
    }

    // A count of -1 stands for an answer the service refused, which keeps it apart from 0, a valid
    // answer without templates.
    void listAnswerNeedsTheList_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<int>("count");
        QTest::newRow("empty list") << QJsonValue(QJsonObject{{QStringLiteral("list"), QJsonArray()}}) << 0;
        // A revision sent as text is accepted when it is a number, here "7".
        QTest::newRow("numeric text revision")
            << QJsonValue(QJsonObject{{QStringLiteral("list"), QJsonArray{QJsonObject{
                   {QStringLiteral("id"), QStringLiteral("a")}, {QStringLiteral("templateName"), QStringLiteral("A")},
                   {QStringLiteral("templateLayout"), QStringLiteral("{}")}, {QStringLiteral("revision"), QStringLiteral("7")}}}}})
            << 1;
        QTest::newRow("no list") << QJsonValue(QJsonObject()) << -1;
        // One unreadable revision fails the whole answer. If the entry were merely skipped, the
        // count would be 0.
        QTest::newRow("bad revision")
            << QJsonValue(QJsonObject{{QStringLiteral("list"), QJsonArray{QJsonObject{
                   {QStringLiteral("id"), QStringLiteral("a")}, {QStringLiteral("templateName"), QStringLiteral("A")},
                   {QStringLiteral("templateLayout"), QStringLiteral("{}")}, {QStringLiteral("revision"), QStringLiteral("x")}}}}})
            << -1;
    }
    void listAnswerNeedsTheList()
    {
        QFETCH(QJsonValue, data);
        QFETCH(int, count);
        m_backend.script(kList, FakeBackend::ok(data));
        // Stays -1 when list() throws, since the assignment is then never reached.
        int listed = -1;
        try {
            listed = int(waitForTask(OrderLabelTemplateService(*m_client).list()).size());
        } catch (const APIError &) {
        }
        QCOMPARE(listed, count);
    }

private:
    // Members are destroyed in reverse order: the client goes before the back end it was made for,
    // and the folder with the defaults file goes last.
    QTemporaryDir m_home;
    FakeBackend m_backend;
    // Optional because it can only be made in initTestCase, after the back end has started.
    std::optional<APIClient> m_client;
};

NIMBREL_TEST_GUILESS_MAIN(TestOrderLabelStore)

} // namespace tst_orderlabelstore

#include "tst_orderlabelstore.moc"
