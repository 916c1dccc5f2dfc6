// The seller-centre rules that need no page: platforms and hosts, bridge answers, the shop
// session registry, seen orders, print preferences and the built-in label, remark composition
// and the run records.
#include "core/CoroutineLambda.h"
#include "models/DashboardModels.h"
#include "models/SettingsModels.h"
#include "platform/NotificationCenter.h"
#include "platform/Sha256.h"
#include "platform/UserDefaults.h"
#include "printing/PrintEngine.h"
#include "printing/PrinterProfile.h"
#include "sellercenter/MerchantOrderPrinting.h"
#include "sellercenter/MerchantOrderSeenStore.h"
#include "sellercenter/MerchantRemarkRunRecords.h"
#include "sellercenter/MerchantRemarkSessionRegistry.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"
#include "sellercenter/RemarkComposer.h"
#include "sellercenter/SellerCenterBridge.h"
#include "support/TaskWait.h"
#include "ui/pages/orderremark/OrderRemarkDataService.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

// Runs the registry, stores, label factory and parsers directly on small inputs, with data tables
// for the cases that differ only in values. The registry and the stores share
// UserDefaults::standard(), so init() points it at a new numbered file before each test and each
// row, and nextLaunch() carries the current file over to newly built objects. Registry tests take
// a session through creating, binding, expiring and removing, and wait for pendingRemovals() to
// reach zero because a removal ends later than the call that asks for it. The golden tests pin
// storage keys, identifiers and printer bytes exactly.
Q_DECLARE_METATYPE(OrderRemarkPlatform)

namespace tst_sellercenterrules {

namespace {
// A shop's stored output preference: printer language, resolution and rotation.
OrderLabelOutputPreference outputOf(const QString &instruction, qint64 dpi, qint64 rotation)
{
    // The parameters stay as wide as the stored fields; makeJob later hands them on as the job's
    // preferred resolution and the label's rotation.
    OrderLabelOutputPreference output;
    output.instruction = instruction;
    output.dpi = dpi;
    output.rotation = rotation;
    return output;
}
// One notice as it was received. The key is read out of a QVariant, so a notice that carried
// something else would show up here with a default-constructed key and not as a failure.
struct Posted {
    QString name;
    MerchantRemarkSessionKey key;
};

// Records the registry's notifications in order.
class NoticeLog : public QObject {
public:
    // The lambda takes the name by copy: the loop variable refers into a temporary list that is
    // gone by the time a notice arrives. One handler per name is what lets the log tell the three
    // notices apart.
    NoticeLog()
    {
        for (const QString &name : {MerchantSellerCenterNotifications::selectionDidChange, MerchantSellerCenterNotifications::shopIdentityDidChange,
                                    MerchantSellerCenterNotifications::sessionWillClear})
            NotificationCenter::defaultCenter().observe(name, this, [this, name](const QVariant &object) {
                posted << Posted{name, object.value<MerchantRemarkSessionKey>()};
            });
    }
    // Drops the keys so that a test can compare the kinds and their order with a plain string
    // list.
    QStringList names() const
    {
        QStringList list;
        for (const Posted &p : posted)
            list << p.name;
        return list;
    }
    // Filled in the order the notices arrive. Tests clear it between steps to see what a single
    // call posts.
    QList<Posted> posted;
};

// The order that the label tests share: one item with quantity 2, which agrees with totalQuantity.
// The refusal test varies only the receiver. The TSPL golden hash is taken over a label printed
// from these values, so changing a printed text here changes that hash as well.
MerchantOrderRecord order(const QString &receiver = QStringLiteral("张三"))
{
    MerchantOrderRecord o;
    o.id = QStringLiteral("PKG-1");
    o.orderId = QStringLiteral("577000001");
    o.buyerName = QStringLiteral("小美");
    o.receiverName = receiver;
    o.receiverAddress = QStringLiteral("吉隆坡 Jalan Ampang 1");
    o.amount = QStringLiteral("RM 20.00");
    o.createdAt = QStringLiteral("2026-12-14 10:00");
    o.totalQuantity = 2;
    o.items = {MerchantOrderItem{QStringLiteral("i1"), QStringLiteral("连衣裙"), QStringLiteral("红色 / M"), QStringLiteral("2"),
                                 {}, {}, {}, {}, {}}};
    return o;
}

// Stands in for the label translator and hands each caption back unchanged, so the expected lines
// can be written with the factory's own Chinese captions.
QString same(const QString &text) { return text; }
} // namespace

// Qt Test finds the tests as private slots and runs them in the order they are declared. A slot
// with the suffix _data fills the table for the slot of the same name without it, so the two have
// to be renamed together. Each test builds its own registry or store, and the only state kept in
// the class is the defaults file.
class SellerCenterRulesTest : public QObject {
    Q_OBJECT

private:
    // Holds every defaults file of the run and the path of the script that must not exist. It is
    // removed together with the test object.
    QTemporaryDir m_dir;
    // Number of the defaults file in use. It only grows, so no test gets a file that an earlier
    // one wrote; the first init() moves it from 0 to 1.
    int m_file = 0;
    QString defaultsFile() const { return m_dir.filePath(QStringLiteral("defaults-%1.conf").arg(m_file)); }
    // Steps the number before the path is built, so defaultsFile() names the file that is in use
    // from here on.
    void freshDefaults() { UserDefaults::standard().useFileForTesting(m_dir.filePath(QStringLiteral("defaults-%1.conf").arg(++m_file))); }
    // The settings file as the next launch finds it: written out, then read afresh (a copy, so that
    // nothing this run still holds of the file answers for it).
    void nextLaunch()
    {
        // Writes pending values out first, since the copy below sees only what is on disk.
        UserDefaults::standard().sync();
        const QString written = defaultsFile();
        // The old path is kept in a local because defaultsFile() follows the counter. The step is
        // also needed for the copy: QFile::copy does not overwrite, so the target must be a name
        // not used before.
        ++m_file;
        QVERIFY(QFile::copy(written, defaultsFile()));
        UserDefaults::standard().useFileForTesting(defaultsFile());
    }

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<MerchantRemarkSessionKey>(); }
    // Qt Test calls this before each test function and again before each row of a table, so a shop
    // bound in one row is not there in the next.
    void init() { freshDefaults(); }

    // The region is trimmed and matched in any letter case: "  my \n" gives the Malaysian host.
    // Shopee puts the region in the host and TikTok in the shop_region item, and on both an empty
    // region falls back to SG. The Shopee row with US shows the same fallback for a region without
    // a host of its own.
    void orderListAddresses_data()
    {
        QTest::addColumn<OrderRemarkPlatform>("platform");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("address");
        QTest::newRow("shopee my blanks") << OrderRemarkPlatform::shopee << QStringLiteral("  my \n") << QStringLiteral("https://seller.shopee.com.my/portal/sale/order");
        QTest::newRow("shopee unknown") << OrderRemarkPlatform::shopee << QStringLiteral("US") << QStringLiteral("https://seller.shopee.sg/portal/sale/order");
        QTest::newRow("shopee empty") << OrderRemarkPlatform::shopee << QString() << QStringLiteral("https://seller.shopee.sg/portal/sale/order");
        QTest::newRow("tiktok my") << OrderRemarkPlatform::tiktok << QStringLiteral("my") << QStringLiteral("https://seller.tiktokglobalshop.com/?shop_region=MY");
        QTest::newRow("tiktok empty") << OrderRemarkPlatform::tiktok << QString() << QStringLiteral("https://seller.tiktokglobalshop.com/?shop_region=SG");
    }
    void orderListAddresses()
    {
        QFETCH(OrderRemarkPlatform, platform);
        QFETCH(QString, region);
        QFETCH(QString, address);
        QCOMPARE(OrderRemarkPlatforms::sellerCenterURL(platform, region).toString(), address);
        QCOMPARE(OrderRemarkPlatforms::workbenchURL(OrderRemarkPlatform::shopee).toString(), QStringLiteral("https://seller.shopee.sg/"));
        // Platform names are matched with their exact letter case: "TikTok" is no platform,
        // although region codes are accepted in any case.
        QCOMPARE(OrderRemarkPlatforms::fromString(QStringLiteral("TikTok")), std::nullopt);
    }

    // Scheme, port and host all have to match. The rows mark where a subdomain counts: below
    // shopee.co.id and tiktok.com it does, while ads.tiktokglobalshop.com and a name below
    // accounts.shopee.com are refused.
    void navigationPolicy_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("seller host") << "https://seller.tiktokglobalshop.com/order" << true;
        QTest::newRow("explicit 443") << "https://seller.shopee.co.th:443/x" << true;
        QTest::newRow("plain http") << "http://seller.tiktokglobalshop.com/" << false;
        QTest::newRow("port 8443") << "https://seller.tiktokglobalshop.com:8443/" << false;
        QTest::newRow("unlisted") << "https://example.com/" << false;
        // Ends with the letters of an allowed domain but has no dot before them. A bare
        // endsWith("shopee.sg") would let it through, so the match has to stop at a label
        // boundary.
        QTest::newRow("look-alike suffix") << "https://evilshopee.sg/" << false;
        QTest::newRow("shopee region subdomain") << "https://cf.shopee.co.id/img" << true;
        QTest::newRow("tiktok subdomain") << "https://www.tiktok.com/" << true;
        QTest::newRow("other tiktok shop subdomain") << "https://ads.tiktokglobalshop.com/" << false;
        QTest::newRow("account host subdomain") << "https://x.accounts.shopee.com/" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
    }
    void navigationPolicy()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        QCOMPARE(SellerCenterNavigation::isAllowed(QUrl(address)), allowed);
    }

    // Decides whether a page already belongs to the wanted region. TikTok is judged by shop_region
    // in any letter case, and an address without that item fits every region tried here, as the TH
    // row shows. Shopee is judged by the host: the path may differ, but seller.shopee.ph does not
    // serve MY. Plain http never matches in these rows.
    void samePage_data()
    {
        QTest::addColumn<OrderRemarkPlatform>("platform");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("region");
        QTest::addColumn<bool>("same");
        QTest::newRow("tiktok same region") << OrderRemarkPlatform::tiktok << "https://seller.tiktokglobalshop.com/o?shop_region=my" << "MY" << true;
        QTest::newRow("tiktok no item") << OrderRemarkPlatform::tiktok << "https://seller.tiktokglobalshop.com/o" << "TH" << true;
        QTest::newRow("tiktok other region") << OrderRemarkPlatform::tiktok << "https://seller.tiktokglobalshop.com/?shop_region=SG" << "MY" << false;
        QTest::newRow("shopee other path") << OrderRemarkPlatform::shopee << "https://seller.shopee.ph/portal/product" << "ph" << true;
        QTest::newRow("shopee other region") << OrderRemarkPlatform::shopee << "https://seller.shopee.ph/portal/sale/order" << "MY" << false;
        QTest::newRow("http") << OrderRemarkPlatform::shopee << "http://seller.shopee.ph/" << "PH" << false;
    }
    void samePage()
    {
        QFETCH(OrderRemarkPlatform, platform);
        QFETCH(QString, address);
        QFETCH(QString, region);
        QFETCH(bool, same);
        QCOMPARE(SellerCenterNavigation::sameSellerCenterPage(QUrl(address), platform, region), same);
    }

    // An override list is comma-separated role=host pairs. The host must be a bare name: a port, a
    // scheme or a wildcard is refused, and so is a role the code does not know. One bad pair
    // throws, so no partly applied set of hosts comes back.
    void hostOverridesTakeNamesOnly_data()
    {
        QTest::addColumn<QString>("overrides");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("names") << "tiktok-seller=seller.tiktokshop.test,shopee-seller-kh=seller.shopee-kh.test" << true;
        QTest::newRow("port") << "tiktok-seller=seller.tiktokshop.test:8443" << false;
        QTest::newRow("scheme") << "tiktok-seller=https://x.test" << false;
        QTest::newRow("wildcard") << "tiktok-domain=*.test" << false;
        QTest::newRow("unknown role") << "bank=seller.example.test" << false;
    }
    void hostOverridesTakeNamesOnly()
    {
        QFETCH(QString, overrides);
        QFETCH(bool, accepted);
        bool ok = true;
        try {
            const SellerCenterHosts hosts = SellerCenterHosts::withOverrides(overrides);
            // Reached only when the whole list was accepted, so these values belong to the "names"
            // row. The role ends in lower-case kh while the lookup asks for KH.
            QCOMPARE(hosts.tiktokSeller, QStringLiteral("seller.tiktokshop.test"));
            QCOMPARE(hosts.shopeeSellerHost(QStringLiteral("KH")), QStringLiteral("seller.shopee-kh.test"));
        } catch (const std::invalid_argument &) {
            ok = false;
        }
        QCOMPARE(ok, accepted);
    }

    void storeIdentifierGolden()
    {
        const QByteArray digest = MerchantSellerCenterSessionStore::digestBytes("abc");
        // The digest is 32 bytes long and the identifier is made from its first 16. These bytes
        // are compared literally because the identifier has to come out the same for the same
        // session on every run; with another result a shop would no longer be matched to what was
        // stored under its old identifier.
        QCOMPARE(digest.toHex(), QByteArray("61636561000000000000c40000000000008d0000000000000000000000000000"));
        // The bytes go through QUuid in RFC 4122 order and come back unchanged. Bytes 6 and 8,
        // where a generated UUID carries its version and variant, stay zero, so nothing is stamped
        // into them on this path.
        QCOMPARE(QUuid::fromRfc4122(digest.left(16)).toRfc4122().toHex(), QByteArray("61636561000000000000c40000000000"));
        const MerchantRemarkSessionKey a{QStringLiteral("u1"), OrderRemarkPlatform::tiktok, QStringLiteral("A")};
        const MerchantRemarkSessionKey b{QStringLiteral("u1"), OrderRemarkPlatform::tiktok, QStringLiteral("B")};
        QVERIFY(MerchantSellerCenterSessionStore::persistentStoreIdentifier(a) != MerchantSellerCenterSessionStore::persistentStoreIdentifier(b));
        QCOMPARE(MerchantSellerCenterSessionStore::persistentStoreIdentifier(a), MerchantSellerCenterSessionStore::persistentStoreIdentifier(a));
        // Shows the text that is hashed: user, platform name and session id joined by line feeds.
        // Empty parts keep their separators, which gives "\ntiktok\n" here. Only the first three
        // bytes are compared.
        QCOMPARE(QByteArray(MerchantSellerCenterSessionStore::persistentStoreIdentifier({QString(), OrderRemarkPlatform::tiktok, QString()}).toRfc4122().left(3)),
                 MerchantSellerCenterSessionStore::digestBytes("\ntiktok\n").left(3));
    }

    // Answers are decoded by type and not converted: "true" as text is no boolean and 1.5 is no
    // version. The column is a QByteArray and the literals are wrapped explicitly, because Qt Test
    // stores a plain char literal as a QString and the fetch would then fail on the type.
    void bridgeAnswersAreStrict_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("valid");
        const QByteArray good = R"({"protocolVersion":1,"platform":"tiktok","region":"MY","authenticated":true,"shopName":"S","shopKey":"tiktok:1","shopId":"1","href":"https://x/"})";
        QTest::newRow("good") << good << true;
        QTest::newRow("no href") << QByteArray(R"({"protocolVersion":1,"platform":"tiktok","region":"","authenticated":true,"shopName":"","shopKey":"","shopId":""})") << false;
        // Works on a copy, as replace() changes the array in place and the good answer is still
        // needed by the next row. Each changed row differs from it in exactly one value.
        QTest::newRow("authenticated as text") << QByteArray(good).replace("\"authenticated\":true", "\"authenticated\":\"true\"") << false;
        QTest::newRow("fractional version") << QByteArray(good).replace("\"protocolVersion\":1", "\"protocolVersion\":1.5") << false;
        QTest::newRow("not json") << QByteArray("{oops") << false;
        QTest::newRow("array") << QByteArray("[]") << false;
        QTest::newRow("bad utf8") << QByteArray("{\"a\":\"\xff\"}") << false;
    }
    void bridgeAnswersAreStrict()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, valid);
        try {
            const SellerCenterStatus status = SellerCenterStatus::fromJsonText(answer);
            // Comes after the parse on purpose: it is reached only when nothing was thrown, so a
            // bad answer that gets accepted fails here. The catch branch checks the opposite case.
            QVERIFY(valid);
            QCOMPARE(status.shopKey, QStringLiteral("tiktok:1"));
        } catch (const MerchantRemarkExecutorError &error) {
            QVERIFY(!valid);
            // Broken JSON, a wrong type, a missing field and bad UTF-8 all give the user this one
            // message.
            QCOMPARE(error.userMessage(), QStringLiteral("业务服务返回了无法识别的订单备注结果"));
        }
    }

    void snapshotDefaultsAndRequiredKeys()
    {
        // Leaves out authenticated and ready, which are then taken as true. The other keys are not
        // optional by default: dropping total is an error and is not read as zero.
        const QByteArray withoutOptional = R"({"protocolVersion":1,"platform":"tiktok","shopName":"S","shopKey":"tiktok:1","fetchedAt":"t","total":0,"listPath":"/","orders":[]})";
        const MerchantOrderSnapshot snapshot = MerchantOrderSnapshot::fromJsonText(withoutOptional);
        QVERIFY(snapshot.authenticated);
        QVERIFY(snapshot.ready);
        // The trailing comma is removed along with the key, so the text is still valid JSON and
        // the exception comes from the missing total and not from a syntax error.
        QVERIFY_THROWS_EXCEPTION(std::exception, MerchantOrderSnapshot::fromJsonText(QByteArray(withoutOptional).replace("\"total\":0,", "")));
        const SellerCenterRemarkResult result = SellerCenterRemarkResult::fromJsonText(R"({"status":"Updated","reason":"","matchedOrders":2,"updatedOrders":2})");
        QCOMPARE(result.matchedOrders, 2);
        QVERIFY(!result.resendPossible);
        // A count sent as text is refused even though "2" could be converted.
        QVERIFY_THROWS_EXCEPTION(MerchantRemarkExecutorError, SellerCenterRemarkResult::fromJsonText(R"({"status":"updated","reason":"","matchedOrders":"2","updatedOrders":2})"));
        // The optional mark of a write the browser may have sent again: a boolean when present.
        QVERIFY(SellerCenterRemarkResult::fromJsonText(R"({"status":"result_unknown","reason":"","matchedOrders":0,"updatedOrders":0,"resendPossible":true})")
                    .resendPossible);
        // Optional means it may be absent, not that it may have another type. Without the key the
        // mark reads as false, as the first result above shows, while "yes" rejects the whole
        // answer.
        QVERIFY_THROWS_EXCEPTION(MerchantRemarkExecutorError,
                                 SellerCenterRemarkResult::fromJsonText(R"({"status":"result_unknown","reason":"","matchedOrders":0,"updatedOrders":0,"resendPossible":"yes"})"));
    }

    void missingScriptResource()
    {
        // Points the loader at a path in the temporary folder where no file was created. The
        // expected message names the resource, not this path.
        OrderRemarkSharedResources::setBridgeScriptPathForTesting(m_dir.filePath(QStringLiteral("nothing.js")));
        try {
            OrderRemarkSharedResources::loadSellerCenterBridgeScript();
            QFAIL("a missing script must fail");
        } catch (const OrderRemarkSharedResourceError &error) {
            QCOMPARE(error.userMessage(), QStringLiteral("Missing order remark shared resource: seller-center-bridge.js"));
        }
        // An empty path puts the loader back on its regular resource. The override is not tied to
        // this test object, so it must be undone before a later load; the next line proves that
        // the real script is found again.
        OrderRemarkSharedResources::setBridgeScriptPathForTesting({});
        QVERIFY(OrderRemarkSharedResources::loadSellerCenterBridgeScript().contains(QStringLiteral("__nimbrelSellerCenter")));
    }

    // MARK: registry

    void freshUserHasTheLegacySession()
    {
        // A user with nothing stored still gets one session, under the fixed legacy id, with a
        // placeholder name, region SG and a sign-in due. The user id is trimmed, so " u1 " and
        // "u1" are the same owner.
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        // The expected key stands in its own parentheses because QCOMPARE is a macro: commas
        // inside braces alone would split it into further arguments.
        QCOMPARE(registry.activeKey(QStringLiteral(" u1 "), OrderRemarkPlatform::tiktok),
                 (MerchantRemarkSessionKey{QStringLiteral("u1"), OrderRemarkPlatform::tiktok, kLegacySessionID}));
        const QList<MerchantShopProfile> shops = registry.shops(QStringLiteral("u1"), OrderRemarkPlatform::tiktok);
        QCOMPARE(shops.size(), 1);
        QCOMPARE(shops[0].id, kLegacySessionID);
        QCOMPARE(shops[0].identity.shopName, QStringLiteral("待登录店铺"));
        QCOMPARE(shops[0].region, QStringLiteral("SG"));
        QVERIFY(shops[0].requiresLogin);
    }

    void createAndSelect()
    {
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        NoticeLog log;
        const MerchantRemarkSessionKey first = registry.createSession(QStringLiteral("u1"), OrderRemarkPlatform::tiktok);
        // A UUID as text without braces: 32 hex digits and 4 hyphens make 36 characters. The next
        // check adds that the letters are upper case.
        QCOMPARE(first.localSessionID.size(), 36);
        QCOMPARE(first.localSessionID, first.localSessionID.toUpper());
        // Reads the stored list directly to pin its key, which ends in user and platform, and its
        // order: the legacy session stays first and the new one is appended. Sessions saved under
        // this key would not be found again if its form changed.
        QCOMPARE(UserDefaults::standard().value(QStringLiteral("nimbrel.merchant-shops.sessions.u1.tiktok")).toStringList(),
                 (QStringList{kLegacySessionID, first.localSessionID}));
        // Creating also selects, hence the two notices, the selection first.
        QCOMPARE(log.names(), (QStringList{MerchantSellerCenterNotifications::selectionDidChange, MerchantSellerCenterNotifications::shopIdentityDidChange}));
        log.posted.clear();
        // The new session is already the active one, so selecting it again must stay silent;
        // otherwise listeners would react to a change that did not happen.
        registry.selectSession(first);
        QVERIFY(log.posted.isEmpty());
        // A second new session while the first is still unbound drops the first shortly after.
        const MerchantRemarkSessionKey second = registry.createSession(QStringLiteral("u1"), OrderRemarkPlatform::tiktok);
        // The dropped session is removed from the event loop after createSession has returned.
        // QTRY_COMPARE keeps that loop running until the count is zero; reading the list at once
        // could still find the first session.
        QTRY_COMPARE(registry.pendingRemovals(), 0);
        QStringList ids;
        for (const MerchantShopProfile &shop : registry.shops(QStringLiteral("u1"), OrderRemarkPlatform::tiktok))
            ids << shop.id;
        QCOMPARE(ids, (QStringList{kLegacySessionID, second.localSessionID}));
        // An id that is not in the list is refused and not added.
        QVERIFY_THROWS_EXCEPTION(MerchantRemarkSessionError, registry.selectSession({QStringLiteral("u1"), OrderRemarkPlatform::tiktok, QStringLiteral("nope")}));
    }

    // A new session needs the platform prefix, in any letter case, with something after it. The
    // legacy session also takes bare digits such as 12345, but not an empty key. Each refusal
    // carries the message that the shop is still being identified.
    void bindingRules_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QString>("shopKey");
        QTest::addColumn<QString>("error");
        QTest::newRow("digits on a new session") << false << "12345" << "正在识别当前商家店铺，请等待商家后台加载完成";
        QTest::newRow("prefix only") << false << "tiktok:" << "正在识别当前商家店铺，请等待商家后台加载完成";
        QTest::newRow("prefixed any case") << false << "TikTok:12345" << "";
        QTest::newRow("digits on legacy") << true << "12345" << "";
        QTest::newRow("empty on legacy") << true << "" << "正在识别当前商家店铺，请等待商家后台加载完成";
    }
    void bindingRules()
    {
        QFETCH(bool, legacy);
        QFETCH(QString, shopKey);
        QFETCH(QString, error);
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        // The key is needed before the bind, and the two ways to get it decide which rule applies:
        // activeKey() on fresh defaults gives the legacy session, createSession() a new one with a
        // UUID.
        const MerchantRemarkSessionKey key = legacy ? registry.activeKey(QStringLiteral("u1"), OrderRemarkPlatform::tiktok)
                                                    : registry.createSession(QStringLiteral("u1"), OrderRemarkPlatform::tiktok);
        try {
            registry.validateAndBind({QStringLiteral("Shop"), shopKey}, key);
            QVERIFY(error.isEmpty());
            // The shop key is kept as reported: "TikTok:12345" is accepted with its capitals and
            // not rewritten to lower case.
            QCOMPARE(registry.identity(key)->shopKey, shopKey);
        } catch (const MerchantRemarkSessionError &failure) {
            QCOMPARE(failure.userMessage(), error);
        }
    }

    // Binding the same shop twice posts one notice, so a page that reports its shop repeatedly
    // does not stir the listeners each time. Expiring the session and then binding it again adds
    // two more, which makes three. The second bind also lifts the sign-in mark and leaves a
    // verification time.
    void bindingNoticesAndExpiry()
    {
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        const MerchantRemarkSessionKey key = registry.activeKey(QStringLiteral("u1"), OrderRemarkPlatform::tiktok);
        NoticeLog log;
        const MerchantRemarkShopIdentity shop{QStringLiteral("A"), QStringLiteral("tiktok:1")};
        registry.validateAndBind(shop, key);
        registry.validateAndBind(shop, key);
        QCOMPARE(log.posted.size(), 1);
        registry.markExpired(key);
        QVERIFY(registry.shops(QStringLiteral("u1"), OrderRemarkPlatform::tiktok)[0].requiresLogin);
        registry.validateAndBind(shop, key);
        QCOMPARE(log.posted.size(), 3);
        QVERIFY(!registry.shops(QStringLiteral("u1"), OrderRemarkPlatform::tiktok)[0].requiresLogin);
        QVERIFY(registry.shops(QStringLiteral("u1"), OrderRemarkPlatform::tiktok)[0].lastVerifiedAt.has_value());
    }

    // Both rows report another shop id for a bound session. When the names differ, the message
    // names both shops; when they are equal that would tell the user nothing, so it shows the two
    // ids instead.
    void mismatchMessages_data()
    {
        QTest::addColumn<QString>("boundName");
        QTest::addColumn<QString>("reportedName");
        QTest::addColumn<QString>("message");
        QTest::newRow("names differ") << "Alpha" << "Beta" << "当前店铺“Beta”与本账号已绑定店铺“Alpha”不一致，请先切换店铺";
        QTest::newRow("names equal") << "Alpha" << "Alpha" << "店铺名称相同，但当前店铺编号（tiktok:2）与本机记录（tiktok:1）不同，请检查所选国家和店铺";
    }
    void mismatchMessages()
    {
        QFETCH(QString, boundName);
        QFETCH(QString, reportedName);
        QFETCH(QString, message);
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        const MerchantRemarkSessionKey key = registry.activeKey(QStringLiteral("u1"), OrderRemarkPlatform::tiktok);
        registry.validateAndBind({boundName, QStringLiteral("tiktok:1")}, key);
        try {
            registry.validateAndBind({reportedName, QStringLiteral("tiktok:2")}, key);
            QFAIL("another shop must not bind");
        } catch (const MerchantRemarkSessionError &error) {
            QCOMPARE(error.userMessage(), message);
        }
        // The refused bind still has an effect: the session is marked as needing a sign-in,
        // because the page is now showing some other shop.
        QVERIFY(registry.shops(QStringLiteral("u1"), OrderRemarkPlatform::tiktok)[0].requiresLogin);
    }

    // An older binding may hold the normalised shop name as its key in place of a platform id.
    // Here "MY SHOP" matches the saved "My  Shop" once letter case and the doubled space are set
    // aside, so the binding takes over tiktok:9 and is not refused as a different shop.
    void legacyBindingUpgrades()
    {
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        const MerchantRemarkSessionKey key = registry.activeKey(QStringLiteral("u1"), OrderRemarkPlatform::tiktok);
        registry.saveBinding({QStringLiteral("My  Shop"), QStringLiteral("my shop")}, key);
        QCOMPARE(registry.validateAndBind({QStringLiteral("MY SHOP"), QStringLiteral("tiktok:9")}, key).shopKey, QStringLiteral("tiktok:9"));
    }

    // Binding a shop that another session already holds throws, but first it moves the selection
    // to that session and queues the fresh one for removal. The first session survives the second
    // createSession because it is bound by then; an unbound one would have been dropped.
    void duplicateShopSwitchesToTheSavedSession()
    {
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        const MerchantRemarkSessionKey saved = registry.createSession(QStringLiteral("u1"), OrderRemarkPlatform::tiktok);
        registry.validateAndBind({QStringLiteral("Alpha"), QStringLiteral("tiktok:1")}, saved);
        const MerchantRemarkSessionKey fresh = registry.createSession(QStringLiteral("u1"), OrderRemarkPlatform::tiktok);
        QList<MerchantRemarkSessionKey> dataRemoved;
        // Takes the place of the code that wipes a session's web data and only notes the key. The
        // key is a value parameter, so it lives in the coroutine frame. The list is captured by
        // reference and must outlive any removal that is still waiting, which the wait for
        // pendingRemovals() below takes care of.
        registry.setWebsiteDataRemover(coroutineLambda([&dataRemoved](MerchantRemarkSessionKey key) -> QCoro::Task<void> {
            dataRemoved << key;
            co_return;
        }));
        try {
            registry.validateAndBind({QStringLiteral("Alpha"), QStringLiteral("tiktok:1")}, fresh);
            QFAIL("a duplicate shop must not bind");
        } catch (const MerchantRemarkSessionError &error) {
            QCOMPARE(error.userMessage(), QStringLiteral("本机已保存店铺“Alpha”，已切换到已有店铺"));
        }
        QCOMPARE(registry.activeKey(QStringLiteral("u1"), OrderRemarkPlatform::tiktok), saved);
        // The exception arrives before the removal has run. Only after this wait do the remover's
        // list and the session list show the final state.
        QTRY_COMPARE(registry.pendingRemovals(), 0);
        QVERIFY(dataRemoved.contains(fresh));
        QStringList ids;
        for (const MerchantShopProfile &shop : registry.shops(QStringLiteral("u1"), OrderRemarkPlatform::tiktok))
            ids << shop.id;
        QVERIFY(!ids.contains(fresh.localSessionID));
    }

    void runsBlockTheUsersSessionsOfThatPlatform()
    {
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        const MerchantRemarkSessionKey key = registry.activeKey(QStringLiteral("u1"), OrderRemarkPlatform::tiktok);
        // The run is registered for a session id that none of the calls below use. They are
        // refused all the same, since a run blocks by user and platform and not by single session.
        registry.beginExecution({QStringLiteral("u1"), OrderRemarkPlatform::tiktok, QStringLiteral("other")});
        const QString inUse = QStringLiteral("订单打印或备注任务执行期间不能清除或切换店铺");
        for (const auto &attempt : std::initializer_list<std::function<void()>>{
                 [&] { registry.createSession(QStringLiteral("u1"), OrderRemarkPlatform::tiktok); },
                 [&] { registry.selectSession(key); },
                 [&] { waitForTask(registry.removeSession(key)); },
                 [&] { waitForTask(registry.clearForRebinding(key)); }}) {
            // The last two attempts return tasks, which are awaited inside the lambda so that
            // their refusal is thrown within this try. If an attempt goes through, QFAIL reports
            // it.
            try {
                attempt();
                QFAIL("must be refused during a run");
            } catch (const MerchantRemarkSessionError &error) {
                QCOMPARE(error.userMessage(), inUse);
            }
        }
        // Another platform of the same user is not held up by the TikTok run.
        registry.createSession(QStringLiteral("u1"), OrderRemarkPlatform::shopee);
        registry.finishExecution({QStringLiteral("u1"), OrderRemarkPlatform::tiktok, QStringLiteral("other")});
        // Ending the same run a second time has no effect: it neither throws nor leaves the
        // platform busy.
        registry.finishExecution({QStringLiteral("u1"), OrderRemarkPlatform::tiktok, QStringLiteral("other")});
        QVERIFY(!registry.isBusy(QStringLiteral("u1"), OrderRemarkPlatform::tiktok));
    }

    // Regions are trimmed and stored in upper case, so "th  " becomes TH. An unknown one such as
    // US is stored as SG and does not leave the earlier TH in place.
    void regionsAndRemovingTheLastSession()
    {
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        const MerchantRemarkSessionKey key = registry.activeKey(QStringLiteral("u1"), OrderRemarkPlatform::shopee);
        registry.setRegion(QStringLiteral("th  "), key);
        QCOMPARE(registry.region(key), QStringLiteral("TH"));
        registry.setRegion(QStringLiteral("US"), key);
        QCOMPARE(registry.region(key), QStringLiteral("SG"));
        waitForTask(registry.removeSession(key));
        QTRY_COMPARE(registry.pendingRemovals(), 0);
        const QList<MerchantShopProfile> shops = registry.shops(QStringLiteral("u1"), OrderRemarkPlatform::shopee);
        QCOMPARE(shops.size(), 1);
        // Removing the only session does not leave the list empty. A new session takes its place,
        // with a 36-character UUID and not the legacy id, and it becomes the active one.
        QCOMPARE(shops[0].id.size(), 36);
        QCOMPARE(registry.activeKey(QStringLiteral("u1"), OrderRemarkPlatform::shopee).localSessionID, shops[0].id);
    }

    // The newcomer's road: the first shop is added beside the "awaiting sign-in" row, which the
    // merchant then removes. The one shop left is what the next launch lists and selects.
    void aShopSavedAloneStaysSaved_data()
    {
        QTest::addColumn<OrderRemarkPlatform>("platform");
        QTest::addColumn<QString>("shopKey");
        QTest::newRow("tiktok") << OrderRemarkPlatform::tiktok << QStringLiteral("tiktok:7001");
        QTest::newRow("shopee") << OrderRemarkPlatform::shopee << QStringLiteral("shopee:8002");
    }
    void aShopSavedAloneStaysSaved()
    {
        QFETCH(OrderRemarkPlatform, platform);
        QFETCH(QString, shopKey);
        const QString user = QStringLiteral("u1");
        MerchantRemarkSessionKey shop;
        {
            MerchantRemarkSessionRegistry registry(UserDefaults::standard());
            // Taken before createSession, because creating moves the selection and activeKey()
            // would then return the new shop.
            const MerchantRemarkSessionKey placeholder = registry.activeKey(user, platform);
            shop = registry.createSession(user, platform);
            registry.validateAndBind({QStringLiteral("Alpha 旗舰店"), shopKey}, shop);
            QCOMPARE(registry.shops(user, platform).size(), 2);
            // With the placeholder gone the stored list has a single entry, and that entry is not
            // the legacy id. This is the state that has to survive the restart below.
            waitForTask(registry.removeSession(placeholder));
            QTRY_COMPARE(registry.pendingRemovals(), 0);
            QCOMPARE(registry.shops(user, platform).size(), 1);
        }
        // The first registry has gone out of scope, so the one built next can know the shop only
        // from the file.
        nextLaunch();
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        const QList<MerchantShopProfile> shops = registry.shops(user, platform);
        QCOMPARE(shops.size(), 1);
        // The list must not gain the legacy row again, and the shop keeps its id, name and key
        // without asking for a new sign-in.
        QCOMPARE(shops[0].id, shop.localSessionID);
        QCOMPARE(shops[0].identity, (MerchantRemarkShopIdentity{QStringLiteral("Alpha 旗舰店"), shopKey}));
        QVERIFY(!shops[0].requiresLogin);
        QCOMPARE(registry.activeKey(user, platform), shop);
        // Still the merchant's to choose and to remove.
        registry.selectSession(shop);
        waitForTask(registry.removeSession(shop));
        QTRY_COMPARE(registry.pendingRemovals(), 0);
        QVERIFY(!registry.identity(shop));
        QCOMPARE(registry.shops(user, platform).size(), 1);
        // As with any last session, removing the shop leaves one row, and that row must be a new
        // session and not the removed one.
        QVERIFY(registry.shops(user, platform)[0].id != shop.localSessionID);
    }

    // Every setting that holds a list, written by its own store with one entry, reads back the
    // same list at the next launch.
    void listSettingsSurviveTheNextLaunch_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QStringList>("entries");
        const QString session = QStringLiteral("5B0C7E52-6D1A-4F0E-9C39-2D5A8E1F0A11");
        QTest::newRow("shop sessions, one") << "shop sessions" << QStringList{session};
        QTest::newRow("shop sessions, two") << "shop sessions" << QStringList{kLegacySessionID, session};
        QTest::newRow("remark fields, one") << "remark fields" << QStringList{QStringLiteral("orderCount")};
        QTest::newRow("remark fields, two") << "remark fields" << QStringList{QStringLiteral("orderIndex"), QStringLiteral("orderName")};
        QTest::newRow("seen orders, one") << "seen orders" << QStringList{QStringLiteral("576001")};
        QTest::newRow("seen orders, two") << "seen orders" << QStringList{QStringLiteral("576001"), QStringLiteral("576002")};
        QTest::newRow("seen orders, none") << "seen orders" << QStringList();
    }
    void listSettingsSurviveTheNextLaunch()
    {
        QFETCH(QString, setting);
        QFETCH(QStringList, entries);
        const QString user = QStringLiteral("u1");
        const auto platform = OrderRemarkPlatform::shopee;
        if (setting == u"shop sessions") {
            // The list is put straight under the registry's key, so the row without the legacy id
            // can be tested without creating and removing sessions first.
            UserDefaults::standard().setValue(QStringLiteral("nimbrel.merchant-shops.sessions.u1.shopee"), entries);
        } else if (setting == u"remark fields") {
            QList<RemarkField> fields;
            for (const QString &name : entries)
                fields.append(*RemarkFields::fromString(name));
            OrderRemarkPreferenceStore(UserDefaults::standard()).saveFields(fields, user);
        } else {
            // The first ingest for a shop only records what is there, even when that is nothing.
            MerchantOrderSeenStore(UserDefaults::standard(), 2000).ingest(user, platform, QStringLiteral("k"), entries);
        }
        nextLaunch();
        if (setting == u"shop sessions") {
            QStringList ids;
            for (const MerchantShopProfile &shop : MerchantRemarkSessionRegistry(UserDefaults::standard()).shops(user, platform))
                ids << shop.id;
            // Compared whole and in order: a single stored session must come back alone, without
            // the legacy session added beside it.
            QCOMPARE(ids, entries);
        } else if (setting == u"remark fields") {
            QStringList names;
            for (RemarkField field : OrderRemarkPreferenceStore(UserDefaults::standard()).fields(user))
                names << RemarkFields::toString(field);
            QCOMPARE(names, entries);
        } else {
            // What was seen is not new at the next look at the shop.
            const QStringList listed{QStringLiteral("576001"), QStringLiteral("576002"), QStringLiteral("576003")};
            // Starts with all three listed orders and takes out the ones seen before the restart.
            // With 576001 stored, 576002 and 576003 are expected as new; with nothing stored, all
            // three are.
            QSet<QString> fresh(listed.cbegin(), listed.cend());
            for (const QString &id : entries)
                fresh.remove(id);
            const auto result = MerchantOrderSeenStore(UserDefaults::standard(), 2000).ingest(user, platform, QStringLiteral("k"), listed);
            // This holds for the empty row too: having looked once is remembered, so the shop's
            // first real orders are reported as new and not swallowed as a second baseline.
            QVERIFY(!result.isBaseline);
            QCOMPARE(result.newOrderIDs, fresh);
        }
    }

    // MARK: seen orders

    void seenOrders()
    {
        // The first look at a shop sets a baseline and reports nothing, so a merchant is not told
        // about every old order. Later looks report only ids not yet stored. Ids are trimmed, so "
        // B " is known as B, and empty ids are left out.
        MerchantOrderSeenStore store(UserDefaults::standard(), 2000);
        const auto first = store.ingest(QStringLiteral("u1"), OrderRemarkPlatform::tiktok, QStringLiteral("tiktok:1"), {QStringLiteral("A"), QStringLiteral(" B ")});
        QVERIFY(first.isBaseline);
        QVERIFY(first.newOrderIDs.isEmpty());
        // User and shop key are normalised before they are used: " u1" and " TIKTOK:1 " reach the
        // record made above, because the shop key is both trimmed and lower-cased. Otherwise this
        // call would be a baseline again and C would go unreported.
        const auto second = store.ingest(QStringLiteral(" u1"), OrderRemarkPlatform::tiktok, QStringLiteral(" TIKTOK:1 "), {QStringLiteral("B"), QStringLiteral("C"), QString()});
        QVERIFY(!second.isBaseline);
        QCOMPARE(second.newOrderIDs, QSet<QString>{QStringLiteral("C")});
        // Another user looking at the same shop starts with a baseline of their own.
        QVERIFY(store.ingest(QStringLiteral("u2"), OrderRemarkPlatform::tiktok, QStringLiteral("tiktok:1"), {QStringLiteral("C")}).isBaseline);
        // The record's key hashes user, platform and normalised shop key, joined by line feeds.
        // The stored list keeps the order in which the ids were first seen, which trimming to the
        // newest depends on.
        const QString key = QStringLiteral("nimbrel.merchant-order-seen.") + Sha256::hex("u1\ntiktok\ntiktok:1");
        QCOMPARE(UserDefaults::standard().value(key).toStringList(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    }

    void seenOrdersKeepTheNewest()
    {
        // The store is limited to 2000 ids. It is filled with 0 to 1999 and then given five more,
        // so the five oldest, 0 to 4, have to go. Afterwards 0 counts as new again, while 5, the
        // oldest one left, is still known. Those two ids sit on either side of the cut.
        MerchantOrderSeenStore store(UserDefaults::standard(), 2000);
        QStringList ids;
        for (int i = 0; i < 2000; ++i)
            ids << QString::number(i);
        store.ingest(QStringLiteral("u1"), OrderRemarkPlatform::shopee, QStringLiteral("k"), ids);
        store.ingest(QStringLiteral("u1"), OrderRemarkPlatform::shopee, QStringLiteral("k"), {"a", "b", "c", "d", "e"});
        const auto again = store.ingest(QStringLiteral("u1"), OrderRemarkPlatform::shopee, QStringLiteral("k"), {QStringLiteral("0"), QStringLiteral("5")});
        QCOMPARE(again.newOrderIDs, QSet<QString>{QStringLiteral("0")});
    }

    // MARK: print preferences and the built-in label

    void preferences()
    {
        MerchantOrderPrintPreferenceStore store(UserDefaults::standard());
        // A session with nothing saved loads the default preferences, so callers need no separate
        // case for it.
        QCOMPARE(store.load(QStringLiteral("u1"), OrderRemarkPlatform::tiktok, kLegacySessionID), MerchantOrderPrintPreferences{});
        store.save({100, 50, true}, QStringLiteral(" u1 "), OrderRemarkPlatform::tiktok, kLegacySessionID);
        QCOMPARE(store.load(QStringLiteral("u1"), OrderRemarkPlatform::tiktok, kLegacySessionID), (MerchantOrderPrintPreferences{100, 50, true}));
        // Preferences belong to one session: what the legacy session saved does not reach S1.
        QCOMPARE(store.load(QStringLiteral("u1"), OrderRemarkPlatform::tiktok, QStringLiteral("S1")), MerchantOrderPrintPreferences{});
        // The legacy session's key is hashed from user and platform alone, without a session id.
        // Adding the id would cut users off from preferences saved under this key.
        const QString legacyKey = QStringLiteral("nimbrel.merchant-order-print.") + Sha256::hex("u1\ntiktok");
        QVERIFY(UserDefaults::standard().contains(legacyKey));
        UserDefaults::standard().setValue(legacyKey, QByteArray(R"({"paperWidthMM":70,"paperHeightMM":40})"));
        // The record lacks one field, and then the whole record counts as unreadable. The result
        // is the plain defaults and not a mixture with 70 by 40.
        QCOMPARE(store.load(QStringLiteral("u1"), OrderRemarkPlatform::tiktok, kLegacySessionID), MerchantOrderPrintPreferences{});
    }

    // The layout is drawn for 60 by 40 mm and scaled by the smaller of width/60 and height/40, in
    // micrometres. At 100 by 40 the scale stays 1 and the 40 mm to spare are split evenly: 20000 +
    // 1200 = 21200. At 120 by 80 the scale is 2, so 1200, 2800 and 57600 all double.
    void builtInLabelGeometry_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<qint64>("firstX");
        QTest::addColumn<qint64>("firstY");
        QTest::addColumn<qint64>("addressWidth");
        QTest::newRow("60x40") << 60.0 << 40.0 << qint64(1200) << qint64(2800) << qint64(57600);
        QTest::newRow("100x40") << 100.0 << 40.0 << qint64(21200) << qint64(2800) << qint64(57600);
        QTest::newRow("120x80") << 120.0 << 80.0 << qint64(2400) << qint64(5600) << qint64(115200);
    }
    void builtInLabelGeometry()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(qint64, firstX);
        QFETCH(qint64, firstY);
        QFETCH(qint64, addressWidth);
        const ResolvedPrintJobV3 job = MerchantOrderPrintJobFactory::makeJob(order(), width, height, std::nullopt, same);
        // The label tests address lines by index, so the number and order of the elements matter:
        // 0 is the receiver, 2 the address, 3 to 5 variant, quantity and amount, 6 the goods, 7
        // the order number and 8 a centred line. A line inserted in between shifts the meaning of
        // these checks.
        QCOMPARE(job.elements.size(), 9);
        QCOMPARE(job.elements[0].id, QStringLiteral("receiver-name"));
        QCOMPARE(job.elements[0].xUm, firstX);
        QCOMPARE(job.elements[0].yUm, firstY);
        QCOMPARE(job.elements[2].maxWidthUm, addressWidth);
        QCOMPARE(job.label.widthUm, qint64(width * 1000));
        // With no output preference given, the job names no printer language and the label is not
        // rotated.
        QVERIFY(!job.preferredInstructionType);
        QCOMPARE(job.label.rotation, 0);
        QCOMPARE(job.templateId, QStringLiteral("builtin-merchant-order-v1"));
        QCOMPARE(job.elements[8].align, QStringLiteral("center"));
        QCOMPARE(job.elements[7].bold, false);
    }

    // Two different refusals: paper outside 5 to 300 mm, and text that does not fit even at the
    // smallest size. An empty expected message means the job must be built. Both limits are
    // inclusive, as the row with 5 and 300 shows.
    void builtInLabelRefusals_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QString>("receiver");
        QTest::addColumn<QString>("message");
        const QString paper = QStringLiteral("标签纸宽高需要在 5–300 mm 之间");
        const QString fit = QStringLiteral("内置订单标签无法完整显示当前订单，请选择包含商品明细表的订单模板并调整字段空间。");
        QTest::newRow("4.9 wide") << 4.9 << 40.0 << "张三" << paper;
        QTest::newRow("300.1 high") << 60.0 << 300.1 << "张三" << paper;
        // NaN makes every ordered comparison false, so a check written as "below 5 or above 300"
        // would let it pass. The size has to be refused unless it is proved to be in range.
        QTest::newRow("not a number") << qQNaN() << 40.0 << "张三" << paper;
        QTest::newRow("5 and 300 are accepted") << 5.0 << 300.0 << "" << "";
        // The same character 40 times is too long for the receiver line on this paper, while 20
        // times still fits, so the limit lies between these two rows.
        QTest::newRow("40 CJK names on 60x40") << 60.0 << 40.0 << QString(40, QChar(0x5F20)) << fit;
        QTest::newRow("20 CJK names on 60x40") << 60.0 << 40.0 << QString(20, QChar(0x5F20)) << "";
    }
    void builtInLabelRefusals()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QString, receiver);
        QFETCH(QString, message);
        try {
            MerchantOrderPrintJobFactory::makeJob(order(receiver), width, height, std::nullopt, same);
            QVERIFY(message.isEmpty());
        } catch (const AppError &error) {
            QCOMPARE(error.userMessage(), message);
        }
    }

    void builtInLabelLines()
    {
        MerchantOrderRecord twoItems = order();
        twoItems.items << MerchantOrderItem{QStringLiteral("i2"), QStringLiteral("围巾"), QString(), QStringLiteral("1"), {}, {}, {}, {}, {}};
        twoItems.totalQuantity = -3;
        twoItems.amount.clear();
        ResolvedPrintJobV3 job;
        try {
            job = MerchantOrderPrintJobFactory::makeJob(twoItems, 100, 60, outputOf(QStringLiteral("TSPL"), 300, 180), same);
        } catch (const AppError &error) {
            QFAIL(qPrintable(error.userMessage()));
        }
        QCOMPARE(job.elements[6].text, QStringLiteral("商品 连衣裙 ×2 / 围巾 ×1"));
        QCOMPARE(job.elements[3].text, QStringLiteral("规格 1. 红色 / M / 2. -"));
        QCOMPARE(job.elements[4].text, QStringLiteral("数量 0"));
        QCOMPARE(job.elements[5].text, QStringLiteral("金额 -"));
        // The output preference reaches the job in two places: the resolution as preferredDpi and
        // the rotation on the label itself.
        QCOMPARE(job.preferredDpi, 300);
        QCOMPARE(job.label.rotation, 180);
        MerchantOrderRecord empty;
        ResolvedPrintJobV3 bare;
        try {
            // The return type is spelled out because with QT_USE_STRINGBUILDER the sum is only a
            // proxy that refers to its operands, and the temporary literal would be gone before
            // the conversion. The colon shows that captions go through the translator, while the
            // dash for a missing value does not.
            bare = MerchantOrderPrintJobFactory::makeJob(empty, 60, 40, std::nullopt, [](const QString &label) -> QString { return label + QStringLiteral(":"); });
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        QCOMPARE(bare.elements[6].text, QStringLiteral("商品: -"));
        QCOMPARE(bare.elements[7].text, QStringLiteral("订单号: -"));
    }

    // The width estimate of a label line, in CJK characters: a mark drawn on its letter adds
    // nothing, an accented Latin letter counts as the letter.
    void builtInLabelTextWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("units");
        QTest::newRow("CJK") << QStringLiteral("规格") << 2.0;
        // Adds up R 0.65, M 1.0, the space 0.35 and the digit 0.65, so Latin text is not counted
        // at one fixed width per letter.
        QTest::newRow("ASCII") << QStringLiteral("RM 4") << 0.65 + 1.0 + 0.35 + 0.65;
        // Eight code points, two of them vowel marks drawn above their consonant, which leaves 6
        // units. Counting code points would overrate Thai text and refuse labels that fit.
        QTest::newRow("Thai with its vowel marks") << QStringLiteral("ตัวเลือก") << 6.0;
        // Six code points, of which only the subscript sign adds nothing. The vowel sign that
        // takes up room of its own still counts as one.
        QTest::newRow("Khmer with a subscript sign") << QStringLiteral("ប្រភេទ") << 5.0;
        QTest::newRow("Vietnamese, precomposed") << QStringLiteral("Phân") << 4 * 0.65;
        // Five code points here against four in the row above, yet the same width: the estimate
        // must not depend on how the text was normalised.
        QTest::newRow("Vietnamese, decomposed") << QStringLiteral("Pha\u0302n") << 4 * 0.65;
        QTest::newRow("a letter without a Latin base") << QStringLiteral("Ж") << 1.0;
        QTest::newRow("empty") << QString() << 0.0;
    }
    void builtInLabelTextWidth()
    {
        QFETCH(QString, text);
        QFETCH(double, units);
        // QCOMPARE allows doubles a small relative tolerance, so sums of 0.65 need not agree in
        // the last bit.
        QCOMPARE(MerchantOrderPrintJobFactory::estimatedTextUnits(text), units);
    }

    // When the variant, quantity and amount do not fit their own boxes, they share their row by
    // need: side by side in order, inside the row, each at least at the smallest size; the lines
    // of the other rows keep their places.
    void builtInLabelSharesTheVariantRow()
    {
        // Four items make the variant line long, and the translator below stretches the amount
        // caption to nine characters, so that the row no longer fits its fixed boxes.
        MerchantOrderRecord several = order();
        several.items = {};
        for (int i = 0; i < 4; ++i)
            several.items << MerchantOrderItem{QStringLiteral("i%1").arg(i), QStringLiteral("连衣裙"), QStringLiteral("红色 / M"), QStringLiteral("1"),
                                             {}, {}, {}, {}, {}};
        const auto longTitles = [](const QString &label) { return label == QStringLiteral("金额") ? QString(9, QChar(0x91D1)) : label; };
        // The one-item label fits its boxes and so gives the regular places to compare with.
        const ResolvedPrintJobV3 fixed = MerchantOrderPrintJobFactory::makeJob(order(), 60, 40, std::nullopt, same);
        ResolvedPrintJobV3 shared;
        try {
            shared = MerchantOrderPrintJobFactory::makeJob(several, 60, 40, std::nullopt, longTitles);
        } catch (const AppError &error) {
            QFAIL(qPrintable(error.userMessage()));
        }
        // Walks the row from the left inset of 1200 and moves on to the right edge of each box, so
        // a box that starts before its neighbour ends fails. The last edge may reach 58800, which
        // is the 60000 of the paper less the same inset.
        qint64 right = 1200;
        for (int i = 3; i <= 5; ++i) {
            const ResolvedPrintElementV3 &line = shared.elements[i];
            QVERIFY2(line.xUm >= right, qPrintable(line.id));
            QVERIFY(line.fontSizeUm >= 1000);
            QCOMPARE(line.yUm, fixed.elements[i].yUm);
            right = line.xUm + *line.maxWidthUm;
        }
        QVERIFY2(right <= 58800, qPrintable(QString::number(right)));
        // The variant took width from its neighbours.
        QVERIFY(*shared.elements[3].maxWidthUm > *fixed.elements[3].maxWidthUm);
        // Sharing is limited to the variant row: the six other lines keep both position and width.
        for (int i : {0, 1, 2, 6, 7, 8}) {
            QCOMPARE(shared.elements[i].xUm, fixed.elements[i].xUm);
            QCOMPARE(shared.elements[i].maxWidthUm, fixed.elements[i].maxWidthUm);
        }
        // Ten items do not fit even so.
        for (int i = 4; i < 10; ++i)
            several.items << several.items.first();
        // Sharing has a limit: lines do not go below the smallest size, so with ten items the
        // label is refused and the variant text is not cut short.
        QVERIFY_THROWS_EXCEPTION(SettingsValidationError, MerchantOrderPrintJobFactory::makeJob(several, 60, 40, std::nullopt, longTitles));
    }

    void builtInLabelTsplGolden()
    {
        const ResolvedPrintJobV3 job = MerchantOrderPrintJobFactory::makeJob(order(), 60, 40, outputOf(QStringLiteral("TSPL"), 203, 0), same);
        const PrinterProfile profile = PrinterProfile::genericProfile(PrinterInstructionLanguage::tspl, 203);
        const QByteArray program = PrintEngine().encode(job, profile).bytes;
        // Header and bitmap count are checked before the hash because they say what went wrong,
        // while a different hash only says that something did. Each of the nine lines is sent as
        // an image of its own.
        QVERIFY(program.startsWith("SIZE 60.000 mm,40.000 mm\r\nGAP 2.000 mm,0.000 mm\r\nDIRECTION 1\r\nDENSITY 15\r\n"));
        QCOMPARE(program.count("BITMAP "), 9);
        // Covers every byte of the program, the drawn text included. A change to the layout, the
        // sample order or the way text is rendered changes it, and a new value belongs here only
        // after the label has been looked at.
        QCOMPARE(Sha256::hex(program), QStringLiteral("2a507c96694acd2c84c2bfbccceeb9b7802b9256848c002b5c08b717c17eee37"));
    }

    // MARK: remark composition

    void sanitizeSelection_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("trim and dedupe") << QStringList{" orderCount ", "orderName", "orderCount", "bogus"} << QStringList{"orderCount", "orderName"};
        QTest::newRow("empty") << QStringList{} << QStringList{"orderName", "orderNumber"};
        QTest::newRow("case matters") << QStringList{"OrderName"} << QStringList{"orderName", "orderNumber"};
    }
    void sanitizeSelection()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, fields);
        QStringList got;
        for (const RemarkField field : RemarkComposer::sanitizeSelection(names))
            got << RemarkFields::toString(field);
        QCOMPARE(got, fields);
    }

    void composeAndPreview()
    {
        // Splits at the ASCII and the full-width comma, trims the parts, drops empty ones and
        // joins the rest with the full-width comma: " 10 ,，20, " becomes "10，20". Text made of
        // separators alone becomes empty.
        QCOMPARE(RemarkComposer::formatOrderAmountDetails(QStringLiteral(" 10 ,，20, ")), QStringLiteral("10，20"));
        QCOMPARE(RemarkComposer::formatOrderAmountDetails(QStringLiteral(",，")), QString());
        OrderRemarkSourceRow row;
        row.orderName = QStringLiteral("A");
        row.orderNumber = QStringLiteral("12");
        row.orderCount = QStringLiteral("2");
        row.orderAmountDetails = QStringLiteral("10, 20，");
        QCOMPARE(RemarkComposer::compose(row, {RemarkField::orderName, RemarkField::orderNumber, RemarkField::orderCount, RemarkField::orderAmountDetails}),
                 QStringLiteral("A #12 x2 10，20"));
        // A field without a value leaves nothing behind, not even its "#" sign.
        QCOMPARE(RemarkComposer::compose(OrderRemarkSourceRow{}, {RemarkField::orderNumber}), QString());
        row.danmuUserId = QStringLiteral("d1");
        row.shortId = QStringLiteral("s1");
        // When a row carries both ids, danmuUserId is used for Shopee before shortId.
        QCOMPARE(RemarkComposer::buyerId(row, OrderRemarkPlatform::shopee), QStringLiteral("d1"));
        OrderRemarkSourceRow tagged;
        tagged.id = QStringLiteral("t1");
        tagged.remarkBuyerId = QStringLiteral("u9");
        // The preview id joins row id, buyer id and row index. A row without an id gets a name
        // made from its index, and a missing buyer id is left out together with its separator. The
        // index keeps two otherwise equal rows apart.
        QCOMPARE(RemarkComposer::preview(tagged, OrderRemarkPlatform::tiktok, {}, 3).id, QStringLiteral("t1|u9|3"));
        QCOMPARE(RemarkComposer::preview(OrderRemarkSourceRow{}, OrderRemarkPlatform::tiktok, {}, 3).id, QStringLiteral("remark-row-3|3"));
        // The server may send the number as a JSON number and the name with blanks around it. The
        // row holds the text "12" and the trimmed name.
        const LiveTagItem item = LiveTagItem::fromJson(QJsonDocument::fromJson(R"({"orderNumber": 12, "orderName": " 小美 "})").object());
        const OrderRemarkSourceRow fromServer = OrderRemarkSourceRow::fromLiveTagItem(item);
        QCOMPARE(fromServer.orderNumber, QStringLiteral("12"));
        QCOMPARE(fromServer.orderName, QStringLiteral("小美"));
    }

    // MARK: run records

    void runRecordJson()
    {
        // The smallest record that is accepted. metrics and rawPayload are absent and stay unset,
        // an empty result object equals a default one, and writing the record back gives the same
        // JSON, so unset fields are left out and not written as null.
        const QJsonObject bare = QJsonDocument::fromJson(R"({"status":"completed","summary":{"buyers":0,"matchedOrders":0,"updatedOrders":0,"skippedOrders":0,"failedBuyers":0,"failedOrders":0,"unknownOrders":0},"failureReasons":{"emptyBuyerId":0,"notFound":0,"other":0},"message":"m","results":[{}]})").object();
        const MerchantRemarkExecutionResult result = MerchantRemarkExecutionResult::fromJson(bare);
        QVERIFY(!result.metrics && !result.rawPayload);
        QCOMPARE(result.results[0], MerchantRemarkItemResult{});
        QCOMPARE(result.toJson(), bare);
        QJsonObject noUnknown = bare.value(QStringLiteral("summary")).toObject();
        noUnknown.remove(QStringLiteral("unknownOrders"));
        // The counters are required: a summary without unknownOrders is refused and not read as
        // zero, which would hide orders whose outcome is unclear. The failure reasons follow the
        // same rule.
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, MerchantRemarkExecutionSummary::fromJson(noUnknown));
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, MerchantRemarkFailureReasons::fromJson(QJsonObject{{"notFound", 1}, {"other", 1}}));
        // These counters use snake_case keys. The camel-case exactSearchHit is ignored and its
        // field stays unset, while not_found is read as 2.
        const MerchantRemarkResolvePathStats camel = MerchantRemarkResolvePathStats::fromJson(QJsonObject{{"exactSearchHit", 1}, {"not_found", 2}});
        QVERIFY(!camel.exactSearchHit);
        QCOMPARE(camel.notFound, 2);
        QCOMPARE(MerchantRemarkExecutionStages::fromString(QStringLiteral("Executing")), std::nullopt);
        MerchantRemarkExecutionSnapshot snapshot;
        snapshot.requestId = QStringLiteral("r");
        snapshot.fields = RemarkFields::defaultSelection;
        QCOMPARE(snapshot.toJson().value(QStringLiteral("remarkMap")).toArray().size(), 0);
        // A snapshot with only a request id and fields set must come back equal, so each member
        // that takes part in the comparison has to be both written and read.
        QCOMPARE(MerchantRemarkExecutionSnapshot::fromJson(snapshot.toJson()), snapshot);
    }
};

NIMBREL_TEST_MAIN(SellerCenterRulesTest)

} // namespace tst_sellercenterrules

#include "tst_sellercenterrules.moc"
