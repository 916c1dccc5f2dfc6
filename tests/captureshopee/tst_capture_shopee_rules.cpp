// The Shopee tables and checks: sites and identities, shop pages and shop answers, session
// answers and cookies, the chat-room poll answer, its names and its address.
#include "capture/shopee/ShopeeSession.h"
#include "capture/shopee/ShopeeShopIdentity.h"
#include "core/CommentError.h"

#include <QJsonDocument>
#include <QTest>
#include "runner/TestRegistry.h"

namespace tst_capture_shopee_rules {

namespace {
// Runs one call and turns either result into text, so a single expected column can hold a value or
// a refusal. A thrown AppError becomes "error: " plus its user message; an exception of another
// type passes through and fails the test.
template <typename F>
QString outcome(F run)
{
    try {
        return run();
    } catch (const AppError &error) {
        return u"error: "_qs + error.userMessage();
    }
}

// Dereferences the lookup without a check, so the code passed in must be one of the site table's,
// such as "sg".
ShopeeSite site(const QString &code) { return *ShopeeSite::withCode(code); }

// Carries the "error: " prefix that outcome() adds, so rows can compare against it directly. A
// change of the user message in the application has to be repeated here.
const QString siteError = u"error: 无法识别 Shopee 站点，请输入有效的店铺主页或直播分享链接。"_qs;
const QString identityError = u"error: Shopee 主播标识无效，请重新输入店铺主页或直播分享链接。"_qs;
} // namespace

class TestCaptureShopeeRules : public QObject {
    Q_OBJECT

private slots:
    // Joins four fields of each site into one line and compares the whole list, so a moved,
    // missing, added or edited site fails alike.
    void siteTableKeepsItsOrder()
    {
        QStringList rows;
        for (const ShopeeSite &s : ShopeeSite::all())
            rows << s.code + u' ' + s.name + u' ' + s.locale + u' ' + s.timezone;
        QCOMPARE(rows, (QStringList{
                           u"br 巴西站 pt-BR America/Sao_Paulo"_qs, u"id 印度尼西亚站 id-ID Asia/Jakarta"_qs,
                           u"vn 越南站 vi-VN Asia/Ho_Chi_Minh"_qs, u"th 泰国站 th-TH Asia/Bangkok"_qs,
                           u"la 老挝站 lo-LA Asia/Vientiane"_qs, u"tw 台湾站 zh-TW Asia/Taipei"_qs,
                           u"ph 菲律宾站 en-PH Asia/Manila"_qs, u"mx 墨西哥站 es-MX America/Mexico_City"_qs,
                           u"ar 阿根廷站 es-AR America/Argentina/Buenos_Aires"_qs, u"kh 柬埔寨站 km-KH Asia/Phnom_Penh"_qs,
                           u"sg 新加坡站 en-SG Asia/Singapore"_qs, u"my 马来西亚站 en-MY Asia/Kuala_Lumpur"_qs}));
        QSet<QString> hosts;
        for (const ShopeeSite &s : ShopeeSite::all()) {
            // QUrl lower-cases a host when it parses a link, so a table host with a capital could
            // not equal a parsed one in a plain comparison.
            QCOMPARE(s.webHost, s.webHost.toLower());
            hosts.insert(s.webHost);
        }
        // The list above has twelve rows, so a set of twelve hosts means that no two sites share
        // one; a repeated host would leave eleven or fewer.
        QCOMPARE(hosts.size(), 12);
    }

    void linksNameASite_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Typed or pasted text is accepted with blanks and a line break around it, and a missing
        // scheme does not stop the site from being found.
        QTest::newRow("spaces, no scheme") << u"  shopee.sg/kopi \n"_qs << u"sg"_qs;
        QTest::newRow("www host") << u"https://www.shopee.co.th/x"_qs << u"th"_qs;
        QTest::newRow("live host") << u"https://live.shopee.tw/share?session=1"_qs << u"tw"_qs;
        QTest::newRow("short link") << u"https://my.shp.ee/abc"_qs << u"my"_qs;
        QTest::newRow("capital host and scheme") << u"HTTPS://SHOPEE.VN/a"_qs << u"vn"_qs;
        // 443 is the port https uses anyway, so naming it changes nothing, while 8443 below is
        // refused even though the host is right.
        QTest::newRow("explicit 443") << u"https://shopee.sg:443/a"_qs << u"sg"_qs;
        QTest::newRow("http") << u"http://shopee.sg/a"_qs << siteError;
        QTest::newRow("port 8443") << u"https://shopee.sg:8443/a"_qs << siteError;
        QTest::newRow("user name") << u"https://me@shopee.sg/a"_qs << siteError;
        // Without a scheme this text can still be read as a host name, so it gets the message for
        // an unknown site and not the one for an unreadable URL.
        QTest::newRow("bare user name") << u"kopi.corner"_qs << siteError;
        // The host has the shape of a short link, but zz is no code of the site table, so the
        // shape alone is not enough.
        QTest::newRow("short link of another code") << u"https://zz.shp.ee/a"_qs << siteError;
        // The space inside the host makes the URL invalid. That has its own message, apart from
        // the one for a valid URL that belongs to no site.
        QTest::newRow("not a URL") << u"https://exa mple"_qs << u"error: 请输入 Shopee 店铺主页或直播分享链接。"_qs;
    }
    void linksNameASite()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Either step may refuse the text, reading it as a URL or finding the site of its host;
        // both run inside outcome() so both messages can be compared.
        QCOMPARE(outcome([&]() -> QString { return ShopeeSite::from(ShopeeSite::url(text)).code; }), expected);
    }

    // Three results are told apart: a site code with a number, "none" for text that is no identity
    // at all, and an error for text that starts as an identity but is malformed. Callers can go on
    // to treat "none" as a link, but not the error.
    void savedIdentities_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("three parts") << u" uid:sg:42 "_qs << u"sg 42"_qs;
        // An identity without a site code stands for the Taiwan site, so uid:42 and uid:tw:42 name
        // the same user.
        QTest::newRow("two parts mean Taiwan") << u"uid:42"_qs << u"tw 42"_qs;
        QTest::newRow("code in capitals") << u"uid:SG:42"_qs << u"sg 42"_qs;
        // The letter case of the site code is ignored, but that of the prefix is not: UID: yields
        // no identity instead of an error.
        QTest::newRow("prefix in capitals is no identity") << u"UID:sg:42"_qs << u"none"_qs;
        QTest::newRow("a link") << u"https://shopee.sg/x"_qs << u"none"_qs;
        QTest::newRow("four parts") << u"uid:sg:1:2"_qs << identityError;
        QTest::newRow("unknown code") << u"uid:zz:42"_qs << identityError;
        QTest::newRow("zero") << u"uid:sg:0"_qs << identityError;
        // An ordinary conversion to a number would take "+4" as 4, so a check of the converted
        // value alone would let this row through.
        QTest::newRow("signed") << u"uid:sg:+4"_qs << identityError;
        QTest::newRow("negative") << u"uid:sg:-4"_qs << identityError;
        QTest::newRow("letters") << u"uid:sg:4a"_qs << identityError;
        // This is 2^63, one more than a signed 64-bit number holds. Together with the zero row and
        // the largest row it fixes the accepted range as 1 to 2^63 - 1.
        QTest::newRow("beyond 64 bits") << u"uid:sg:9223372036854775808"_qs << identityError;
        QTest::newRow("largest") << u"uid:sg:9223372036854775807"_qs << u"sg 9223372036854775807"_qs;
    }
    void savedIdentities()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(outcome([&]() -> QString {
                     const auto identity = ShopeeSite::savedIdentity(text);
                     return identity ? identity->first.code + u' ' + QString::number(identity->second) : u"none"_qs;
                 }),
                 expected);
    }

    void connectionInputsAndBookmarks_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("owner"); // "-" for none
        QTest::addColumn<QString>("expected");
        // With no owner an ordinary link comes back exactly as given, blanks included; the stored
        // identities further down are the case where the text is rewritten.
        QTest::newRow("no owner keeps the source") << u" https://sg.shp.ee/a "_qs << u"-"_qs << u" https://sg.shp.ee/a "_qs;
        QTest::newRow("empty owner") << u"uid:7"_qs << QString() << u"uid:7"_qs;
        // The site comes from the link's host and the user from the owner: sg.shp.ee gives sg, 99
        // is the owner, and the link's path is dropped.
        QTest::newRow("owner on the link's site") << u"https://sg.shp.ee/a"_qs << u"99"_qs << u"uid:sg:99"_qs;
        // The source has no site code, so it means tw; its 7 gives way to the owner and the result
        // is written with all three parts.
        QTest::newRow("owner replaces the user") << u"uid:7"_qs << u"99"_qs << u"uid:tw:99"_qs;
        QTest::newRow("owner with a space") << u"uid:7"_qs << u"9 9"_qs << u"error: Shopee 主播 UID 无效。"_qs;
        // A site is needed to build an identity once an owner is given, so a source that names
        // none is refused rather than passed on unchanged.
        QTest::newRow("source of no site") << u"https://example.com/a"_qs << u"99"_qs << siteError;
        // Rooms saved before identities were kept as typed hold them behind "https://".
        QTest::newRow("stored https://uid: identity") << u"https://uid:sg:880002"_qs << u"-"_qs << u"uid:sg:880002"_qs;
        // The scheme is removed whatever its letter case, and the blanks go with it. The identity
        // keeps its two parts here: without an owner it is not expanded to uid:tw:880003.
        QTest::newRow("stored two-part identity") << u" HTTPS://uid:880003 "_qs << QString() << u"uid:880003"_qs;
        QTest::newRow("stored identity and its owner") << u"https://uid:sg:880002"_qs << u"880002"_qs << u"uid:sg:880002"_qs;
        // Removing the scheme does not skip the check of the identity: xx is no site, so the text
        // is refused even though no owner was given.
        QTest::newRow("stored identity of no site") << u"https://uid:xx:5"_qs << u"-"_qs
                                                      << u"error: Shopee 主播标识无效，请重新输入店铺主页或直播分享链接。"_qs;
    }
    void connectionInputsAndBookmarks()
    {
        QFETCH(QString, source);
        QFETCH(QString, owner);
        QFETCH(QString, expected);
        // Keeps a missing owner apart from an empty one: "-" in the table becomes nullopt, while
        // QString() is passed on as an owner that is present but empty.
        const std::optional<QString> given = owner == u"-" ? std::nullopt : std::optional(owner);
        QCOMPARE(outcome([&]() -> QString { return ShopeeSite::connectionInput(source, given); }), expected);

        // These checks do not depend on the row. The key is written with the site code, so uid:7
        // and uid:tw:7 share one bookmark; an input whose site is unknown falls back to the room's
        // id and raises no error.
        LocalLiveRoom room;
        room.id = u"room-id"_qs;
        room.input = u"uid:7"_qs;
        QCOMPARE(room.bookmarkKey(), u"uid:tw:7"_qs);
        room.input = u"uid:xx:7"_qs;
        QCOMPARE(room.bookmarkKey(), u"room-id"_qs);
    }

    void shopUserNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The two messages separate two faults: this one is for a path that is not exactly one
        // segment, the next for a single segment that cannot be a user name.
        const QString single = u"error: 请输入完整店铺主页，例如 shopee.sg/harbourhome.sg。"_qs;
        const QString pattern = u"error: 请输入有效的店铺主页，例如 shopee.sg/harbourhome.sg，不支持店铺名称或昵称。"_qs;
        QTest::newRow("plain") << u"shopee.sg/Kopi.Corner"_qs << u"kopi.corner"_qs;
        QTest::newRow("one trailing slash") << u"https://www.shopee.sg/kopi/"_qs << u"kopi"_qs;
        // One trailing slash is forgiven, not a run of them: what remains here still ends in a
        // slash and does not count as a single segment.
        QTest::newRow("two trailing slashes") << u"https://shopee.sg/kopi//"_qs << single;
        QTest::newRow("home page") << u"https://shopee.sg/"_qs << single;
        QTest::newRow("no path") << u"https://shopee.sg"_qs << single;
        QTest::newRow("two segments") << u"https://shopee.sg/a/b"_qs << single;
        QTest::newRow("leading dot") << u"https://shopee.sg/.kopi"_qs << pattern;
        QTest::newRow("hyphen") << u"https://shopee.sg/ko-pi"_qs << pattern;
        // One character over the limit; the next row, with 64, is the longest name shown to pass.
        QTest::newRow("65 characters") << u"https://shopee.sg/"_qs + QString(65, u'a') << pattern;
        QTest::newRow("64 characters") << u"https://shopee.sg/"_qs + QString(64, u'a') << QString(64, u'a');
        // The name fits the permitted characters but is a reserved word of the site, and capitals
        // do not get around the comparison.
        QTest::newRow("reserved in capitals") << u"https://shopee.sg/SHOP"_qs << pattern;
        // Hosts of shared links carry no shop name, so the result is no value instead of an error,
        // and the shape of the path, several segments here, does not matter.
        QTest::newRow("share link") << u"https://live.shopee.sg/anything/at/all"_qs << u"none"_qs;
        QTest::newRow("short link") << u"https://sg.shp.ee/x"_qs << u"none"_qs;
    }
    void shopUserNames()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(outcome([&]() -> QString { return ShopeeShopIdentity::username(text).value_or(u"none"_qs); }), expected);
    }

    void shopRequestsAreMatched_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("matched");
        const QString detail = u"https://shopee.sg/api/v4/shop/get_shop_detail?username="_qs;
        const QString v2 = u"https://shopee.sg/api/v4/shop/get_shop_base_v2"_qs;
        QTest::newRow("detail") << detail + u"Kopi"_qs << u"GET"_qs << QString() << true;
        // The parameter must occur once. Two are refused even when both hold the wanted name,
        // which leaves no question of which one counts.
        QTest::newRow("detail, two names") << detail + u"kopi&username=kopi"_qs << u"GET"_qs << QString() << false;
        QTest::newRow("detail by POST") << detail + u"kopi"_qs << u"POST"_qs << QString() << false;
        QTest::newRow("detail, other name") << detail + u"kopy"_qs << u"GET"_qs << QString() << false;
        // Matching is stricter than reading a typed link: the www host, another port and a scheme
        // in capitals are refused here, although a link with www or HTTPS in capitals is accepted
        // as input.
        QTest::newRow("www host") << u"https://www.shopee.sg/api/v4/shop/get_shop_detail?username=kopi"_qs << u"GET"_qs
                                  << QString() << false;
        QTest::newRow("port 8443") << u"https://shopee.sg:8443/api/v4/shop/get_shop_detail?username=kopi"_qs << u"GET"_qs
                                   << QString() << false;
        QTest::newRow("HTTPS in capitals") << u"HTTPS://shopee.sg/api/v4/shop/get_shop_detail?username=kopi"_qs
                                           << u"GET"_qs << QString() << false;
        // This endpoint takes the name from the JSON body instead of the query, again without
        // regard to letter case, and it must be a POST.
        QTest::newRow("base v2") << v2 << u"POST"_qs << u"{\"username\":\"KOPI\"}"_qs << true;
        QTest::newRow("base v2 by GET") << v2 << u"GET"_qs << u"{\"username\":\"kopi\"}"_qs << false;
        // The fixed text around the filler is 26 bytes, so the body is 65537 bytes, one over 64
        // KiB. It is valid JSON and names the right shop, so its size is the one thing that can
        // make it fail.
        QTest::newRow("base v2, 65537 bytes")
            << v2 << u"POST"_qs << u"{\"username\":\"kopi\",\"p\":\""_qs + QString(65537 - 26, u'x') + u"\"}"_qs << false;
    }
    void shopRequestsAreMatched()
    {
        QFETCH(QString, url);
        QFETCH(QString, method);
        QFETCH(QString, body);
        QFETCH(bool, matched);
        QJsonObject request{{u"url"_qs, url}, {u"method"_qs, method}};
        // A null QString means a request without the postData key at all; an empty but non-null
        // body would still be inserted.
        if (!body.isNull())
            request.insert(u"postData"_qs, body);
        QCOMPARE(ShopeeShopIdentity::matches(request, u"kopi"_qs, site(u"sg"_qs)), matched);
    }

    void shopAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("baseV2");
        QTest::addColumn<QString>("expected");
        const QString shop = u"error: 无法识别该 Shopee 店铺，请检查店铺主页链接。"_qs;
        const QString unavailable = u"error: 该 Shopee 店铺或账号当前不可用。"_qs;
        // The base answer that most rows below change in one place. QByteArray::replace changes
        // every match, and "status":1 occurs twice, so the rows include the neighbouring key:
        // "name" follows the shop's status and "portrait" the account's. The user id 5 and shop id
        // 6 differ so that a mix-up of the two would show.
        const QByteArray good = "{\"error\":0,\"data\":{\"userid\":5,\"shopid\":6,\"status\":1,\"name\":\"Kopi\",\"account\":{\"username\":\"KOPI\",\"status\":1,\"portrait\":\"abc_1-2\"}}}";
        QTest::newRow("good") << good << false << u"5 uid:sg:5 Kopi https://down-sg.img.susercontent.com/file/abc_1-2"_qs;
        // A missing error field does not count as zero, and neither does the text "0" two rows
        // down; the field has to be the number 0.
        QTest::newRow("error missing") << QByteArray("{\"data\":{}}") << false << shop;
        QTest::newRow("error 1") << QByteArray(good).replace("\"error\":0", "\"error\":1") << false << shop;
        QTest::newRow("error as text") << QByteArray(good).replace("\"error\":0", "\"error\":\"0\"") << false << shop;
        QTest::newRow("userid 0") << QByteArray(good).replace("\"userid\":5", "\"userid\":0") << false << shop;
        QTest::newRow("other account") << QByteArray(good).replace("KOPI", "kopy") << false << shop;
        QTest::newRow("censored") << QByteArray(good).replace("\"status\":1,\"name\"", "\"status\":1,\"is_censored\":true,\"name\"")
                                  << false << unavailable;
        QTest::newRow("account status 2") << QByteArray(good).replace("\"status\":1,\"portrait\"", "\"status\":2,\"portrait\"")
                                          << false << unavailable;
        // The same change gives two results: the detail endpoint needs the shop's status, while
        // the next row shows base v2 accepting an answer without it.
        QTest::newRow("detail without status") << QByteArray(good).replace("\"status\":1,\"name\"", "\"name\"") << false
                                               << unavailable;
        QTest::newRow("base v2 without status") << QByteArray(good).replace("\"status\":1,\"name\"", "\"name\"") << true
                                                << u"5 uid:sg:5 Kopi https://down-sg.img.susercontent.com/file/abc_1-2"_qs;
        // A portrait that is already an https address is used as it stands, where a bare id such
        // as abc_1-2 gets the site's image host in front. An empty name is replaced by the user
        // name in small letters.
        QTest::newRow("https portrait kept, empty name")
            << QByteArray(good).replace("abc_1-2", "https://x.test/p.png").replace("\"Kopi\"", "\"\"") << false
            << u"5 uid:sg:5 kopi https://x.test/p.png"_qs;
        // The expected text ends in a space because the avatar is present but empty; a missing
        // avatar would print as "-".
        QTest::newRow("http portrait dropped") << QByteArray(good).replace("abc_1-2", "http://x.test/p.png") << false
                                               << u"5 uid:sg:5 Kopi "_qs;
    }
    void shopAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, baseV2);
        QFETCH(QString, expected);
        using E = ShopeeShopIdentity::Endpoint;
        QCOMPARE(outcome([&]() -> QString {
                     const LocalLiveRoom room = ShopeeShopIdentity::parse(QJsonDocument::fromJson(answer).object(), u"kopi"_qs,
                                                                          site(u"sg"_qs), baseV2 ? E::baseV2 : E::detail);
                     return room.id + u' ' + room.input + u' ' + room.name + u' ' + room.avatar.value_or(u"-"_qs);
                 }),
                 expected);
    }

    void sessionAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected");
        // The answer has no nickname, so the name is built from the uid as "Shopee 主播 5", and the
        // numeric chat-room id is handed on as text.
        const QByteArray live = "{\"err_code\":0,\"data\":{\"session\":{\"session_id\":9,\"uid\":5,\"status\":1,\"start_time\":1000,\"chatroom_id\":123,\"avatar\":\"img9\"}}}";
        QTest::newRow("live, numeric chat room")
            << live << u"123 1000 live Shopee 主播 5 https://down-sg.img.susercontent.com/file/img9"_qs;
        // The session asked for is 9. An answer about another one is refused even though its
        // err_code is 0, and as it has no error field the message says the error is unknown.
        QTest::newRow("other session id") << QByteArray(live).replace("\"session_id\":9", "\"session_id\":8")
                                          << u"error: Shopee 未返回合法房间信息（错误 未知）。"_qs;
        // The number in the message is taken from the error field, 77, and not from err_code, 3.
        QTest::newRow("error code named") << QByteArray("{\"err_code\":3,\"error\":77}")
                                          << u"error: Shopee 未返回合法房间信息（错误 77）。"_qs;
        QTest::newRow("err_code as text") << QByteArray(live).replace("\"err_code\":0", "\"err_code\":\"0\"")
                                          << u"error: Shopee 未返回合法房间信息（错误 未知）。"_qs;
        QTest::newRow("status 5") << QByteArray(live).replace("\"status\":1", "\"status\":5")
                                  << u"error: Shopee 缺少有效的主播 UID 或开播状态。"_qs;
        // A live session needs a start time, and zero counts as missing.
        QTest::newRow("live without start") << QByteArray(live).replace("\"start_time\":1000", "\"start_time\":0")
                                            << u"error: Shopee 房间缺少弹幕连接信息。"_qs;
        // An ended session needs neither chat room nor start time: the id stays empty, hence the
        // leading space, and the start is 0. The plain http avatar becomes no value here, unlike
        // the empty text a shop answer gives.
        QTest::newRow("ended without chat room")
            << QByteArray("{\"err_code\":0,\"data\":{\"session\":{\"session_id\":9,\"uid\":5,\"status\":2,\"nickname\":\"N\",\"avatar\":\"http://a/b\"}}}")
            << u" 0 offline N -"_qs;
    }
    void sessionAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        QCOMPARE(outcome([&]() -> QString {
                     const LocalShopeeSession s =
                         ShopeeSessionAnswer::parse(QJsonDocument::fromJson(answer).object(), site(u"sg"_qs), 9);
                     return s.chatroomID + u' ' + QString::number(s.startTime) + u' ' +
                            LocalLiveRoom::toString(s.profile.state) + u' ' + s.profile.name + u' ' +
                            s.profile.avatar.value_or(u"-"_qs);
                 }),
                 expected);
    }

    void cookieDomains_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("kept");
        QTest::newRow("live host") << u"live.shopee.sg"_qs << true;
        QTest::newRow("parent with dot") << u".shopee.sg"_qs << true;
        QTest::newRow("parent without dot") << u"shopee.sg"_qs << true;
        // The chat-room host is a sibling of the live host, not its parent, and its cookies are
        // kept as well because the polls go to that host.
        QTest::newRow("chat-room host") << u"chatroom-live.shopee.sg"_qs << true;
        QTest::newRow("other site") << u".shopee.com.my"_qs << false;
        QTest::newRow("unrelated") << u"example.test"_qs << false;
        // "ee.sg" is a textual ending of "shopee.sg", so a bare suffix comparison would keep it; a
        // parent domain has to begin after a dot.
        QTest::newRow("suffix without a dot boundary") << u"ee.sg"_qs << false;
    }
    void cookieDomains()
    {
        QFETCH(QString, domain);
        QFETCH(bool, kept);
        // The second cookie has a number for a name and is dropped whatever its domain, so a
        // fitting domain leaves one cookie and not two. The -1 for expires stands for a cookie
        // without an expiry date.
        const QJsonArray cookies{QJsonObject{{u"domain"_qs, domain}, {u"name"_qs, u"a"_qs}, {u"value"_qs, u"b"_qs},
                                             {u"path"_qs, u"/"_qs}, {u"expires"_qs, -1}, {u"secure"_qs, true}},
                                 QJsonObject{{u"domain"_qs, domain}, {u"name"_qs, 5}, {u"value"_qs, u"b"_qs}, {u"path"_qs, u"/"_qs}}};
        const auto made = ShopeeSessionAnswer::cookies(cookies, site(u"sg"_qs));
        QCOMPARE(made.size(), kept ? 1 : 0);
        if (kept) {
            QVERIFY(made.first().isSessionCookie());
            QVERIFY(made.first().isSecure());
            QCOMPARE(made.first().domain(), domain);
        }
    }

    void pollAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected");
        const QString bad = u"error: Shopee 弹幕轮询返回异常，请重新连接。"_qs;
        // Builds one message as JSON. The id and uid are inserted raw, so they can be numbers or
        // quoted text, and a null uid leaves the field out. The payload is JSON inside a JSON
        // string: wrapping it in an array lets Qt do the escaping, then the outer brackets are cut
        // off, so ["x"] becomes "x".
        const auto msg = [](const char *id, const char *uid, const char *payload, const char *names = "") {
            QByteArray text = "{\"id\":" + QByteArray(id) + (uid ? ",\"uid\":" + QByteArray(uid) : QByteArray()) +
                              ",\"content\":" + QJsonDocument(QJsonArray{QString::fromUtf8(payload)}).toJson(QJsonDocument::Compact).mid(1).chopped(1) +
                              QByteArray(names) + "}";
            return text;
        };
        const QByteArray head = "{\"code\":0,\"data\":{\"timestamp\":100,\"poll_interval\":3,\"message\":[{\"msgs\":[";
        const QByteArray tail = "]}]}}";
        // The id 1 and the id "1" are the same key, so the second message is dropped as a repeat.
        // Types 100 and 101 both give comments, and the blanks around " hi " are kept.
        QTest::newRow("two types, one repeat")
            << head + msg("1", "7", "{\"type\":100,\"content\":\" hi \"}") + "," + msg("\"1\"", "7", "{\"type\":100,\"content\":\"again\"}") +
                   "," + msg("2", "\"8\"", "{\"type\":101,\"content\":\"yo\"}") + tail
            << u"1:7: hi |2:8:yo"_qs;
        // Another type, blank text, a payload that is not JSON, a missing uid and an empty object
        // are each passed over. The result is an empty list, not the error, so one odd message
        // does not cost the whole poll.
        QTest::newRow("skipped messages")
            << head + msg("3", "7", "{\"type\":102,\"content\":\"gift\"}") + "," + msg("4", "7", "{\"type\":100,\"content\":\"  \"}") +
                   "," + msg("5", "7", "not json") + "," + msg("6", nullptr, "{\"type\":100,\"content\":\"x\"}") + ",{}" + tail
            << QString();
        // The cursor passed in below is 50. A server time that stands still is accepted, also
        // without any message list, while 49 in the next row is refused.
        QTest::newRow("timestamp equal to the cursor") << QByteArray("{\"code\":0,\"data\":{\"timestamp\":50,\"poll_interval\":1}}")
                                                       << QString();
        QTest::newRow("timestamp going back") << QByteArray("{\"code\":0,\"data\":{\"timestamp\":49,\"poll_interval\":1}}") << bad;
        QTest::newRow("poll interval 0") << QByteArray("{\"code\":0,\"data\":{\"timestamp\":60,\"poll_interval\":0}}") << bad;
        QTest::newRow("poll interval 301") << QByteArray("{\"code\":0,\"data\":{\"timestamp\":60,\"poll_interval\":301}}") << bad;
        QTest::newRow("code 1") << QByteArray("{\"code\":1,\"data\":{\"timestamp\":60,\"poll_interval\":3}}") << bad;
        QTest::newRow("empty data") << QByteArray("{\"code\":0,\"data\":{}}") << bad;
    }
    void pollAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        // A fresh set for each row, so a repeat is found within one answer and no row depends on
        // the ones before it.
        ShopeeSeenKeys seen;
        QCOMPARE(outcome([&]() -> QString {
                     const auto read = ShopeeChatPoll::read(QJsonDocument::fromJson(answer).object(), 50, seen, true,
                                                            QDateTime::currentDateTimeUtc());
                     QStringList texts;
                     for (const LocalLiveComment &c : read.comments) {
                         // A comment that lacks either flag adds an extra entry to the joined
                         // text, so the comparison with the expected column fails and shows it.
                         if (!c.initial || !c.canPrint)
                             texts << u"not initial"_qs;
                         texts << c.id + u':' + c.userID + u':' + c.text;
                     }
                     return texts.join(u'|');
                 }),
                 expected);
    }

    // Fills the set with keys 0 to capacity - 1 and then adds one more, so the key dropped must be
    // the oldest.
    void seenKeysForgetTheOldest()
    {
        ShopeeSeenKeys seen;
        for (int key = 0; key < ShopeeSeenKeys::capacity; ++key)
            QVERIFY(seen.insert(QString::number(key)));
        // A repeat is refused and must not renew the key's age. If it did, "new" would push out
        // "1" instead of "0", and the later insert of "0" would fail.
        QVERIFY(!seen.insert(u"0"_qs));
        QVERIFY(seen.insert(u"new"_qs));
        QCOMPARE(seen.size(), ShopeeSeenKeys::capacity);
        QVERIFY(seen.insert(u"0"_qs)); // forgotten after 4096 newer keys
        // Bringing "0" back pushes out the next oldest key, "1", and not the one added just
        // before.
        QVERIFY(!seen.insert(u"new"_qs));
    }

    void commentNames_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("expected");
        // The text NULL counts as no nickname, so the nickname falls back to the user name, which
        // is trimmed from "  bob " to "bob".
        QTest::newRow("null nickname, spaced user name") << QByteArray("{\"nickname\":\"NULL\",\"username\":\"  bob \"}")
                                                         << u"bob/bob"_qs;
        // The second name prefers display_name to username, so "user" appears in neither half of
        // the result.
        QTest::newRow("display name first for the user name")
            << QByteArray("{\"nickname\":\"Nick\",\"username\":\"user\",\"display_name\":\"Disp\"}") << u"Nick/Disp"_qs;
        // A blank nickname and a user name that is a number are both unusable, so the user id
        // passed in, 77, fills both names.
        QTest::newRow("nothing usable") << QByteArray("{\"nickname\":\" \",\"username\":5}") << u"77/77"_qs;
    }
    void commentNames()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, expected);
        const auto [nickname, username] = ShopeeChatPoll::commentNames(QJsonDocument::fromJson(message).object(), u"77"_qs);
        QCOMPARE(nickname + u'/' + username, expected);
    }

    void pollAddressKeepsTheChatRoomOneSegment_data()
    {
        QTest::addColumn<QString>("chatroom");
        QTest::addColumn<QString>("expected");
        const QString bad = u"error: Shopee 弹幕地址不正确。"_qs;
        QTest::newRow("digits") << u"123"_qs
                                << u"https://chatroom-live.shopee.sg/api/v1/fetch/chatroom/123/message?uuid=U&timestamp=5&version=v2"_qs;
        // The slashes and the question mark are percent-encoded, so the id can neither add path
        // segments nor start the query. The dots may stay, as they are only part of a longer
        // segment.
        QTest::newRow("slash and dots") << u"../a/b?c"_qs
                                        << u"https://chatroom-live.shopee.sg/api/v1/fetch/chatroom/..%2Fa%2Fb%3Fc/message?uuid=U&timestamp=5&version=v2"_qs;
        // An empty id would leave the segment blank, and "." or ".." as a whole segment means a
        // step in the path, which encoding the reserved characters would not change. These three
        // are refused instead of encoded.
        QTest::newRow("empty") << QString() << bad;
        QTest::newRow("dot") << u"."_qs << bad;
        QTest::newRow("dot dot") << u".."_qs << bad;
    }
    void pollAddressKeepsTheChatRoomOneSegment()
    {
        QFETCH(QString, chatroom);
        QFETCH(QString, expected);
        QCOMPARE(outcome([&]() -> QString {
                     // The fully encoded form is compared because the default form of toString()
                     // may decode parts of the address for reading.
                     return ShopeeChatPoll::url(site(u"sg"_qs), chatroom, u"U"_qs, 5).toString(QUrl::FullyEncoded);
                 }),
                 expected);
    }
};

NIMBREL_TEST_GUILESS_MAIN(TestCaptureShopeeRules)

} // namespace tst_capture_shopee_rules

#include "tst_capture_shopee_rules.moc"
