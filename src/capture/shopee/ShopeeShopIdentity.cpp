/*
 * Finds the streamer behind a shop home page. username() takes the shop's name out of a link,
 * matches() tells whether a request to the site's shop endpoints asks for that name, and parse()
 * turns the endpoint's answer into a LocalLiveRoom whose input is the "uid:" identity built by
 * ShopeeSite. The name links the three steps and is compared without regard to case. No state is
 * kept between calls, so the caller must pass the same name and site to each step.
 */
#include "ShopeeShopIdentity.h"
#include "core/AppText.h"

#include "core/CommentError.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>
#include <cmath>

namespace {
const QString shopText = QStringLiteral("无法识别该 Shopee 店铺，请检查店铺主页链接。");
const QString unavailableText = QStringLiteral("该 Shopee 店铺或账号当前不可用。");
// These words fit the user-name pattern but are refused as shop names. They are compared with a
// lower-cased name, so entries must be lower case.
const QStringList reservedNames = {QStringLiteral("api"),    QStringLiteral("buyer"), QStringLiteral("seller"),
                                   QStringLiteral("search"), QStringLiteral("mall"),  QStringLiteral("m"),
                                   QStringLiteral("user"),   QStringLiteral("shop"),  QStringLiteral("product"),
                                   QStringLiteral("verify")};
// Applied to the UTF-8 size of a request body in matches().
constexpr qsizetype maximumPostBytes = 65536;

// Allows 1 to 64 characters and no leading dot. The static is compiled on first use and shared
// afterwards.
const QRegularExpression &namePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.]{0,63}$"));
    return pattern;
}

const QRegularExpression &imageIDPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return pattern;
}

// The endpoint of a URL exactly as written: scheme and host are compared without normalising.
std::optional<ShopeeShopIdentity::Endpoint> endpointOfText(const QString &text, const ShopeeSite &site)
{
    static const QString scheme = QStringLiteral("https://");
    if (!text.startsWith(scheme))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    qsizetype end = text.size();
    for (QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype at = text.indexOf(stop, scheme.size());
        if (at >= 0)
            end = std::min(end, at);
    }
    const QString authority = text.mid(scheme.size(), end - scheme.size());
    // The whole authority is compared, so user info or a port other than 443 makes it differ and
    // the URL is refused.
    if (authority != site.webHost && authority != site.webHost + QStringLiteral(":443"))
        return std::nullopt;
    return ShopeeShopIdentity::endpointFromRawValue(url.path(QUrl::FullyEncoded));
}
} // namespace

// The one place where the endpoint paths are written; endpointFromRawValue searches through it. A
// new Endpoint needs a branch here, since any value but detail gets the second path, and an entry
// in that function's list.
QString ShopeeShopIdentity::rawValue(Endpoint endpoint)
{
    return endpoint == Endpoint::detail ? QStringLiteral("/api/v4/shop/get_shop_detail")
                                        : QStringLiteral("/api/v4/shop/get_shop_base_v2");
}

std::optional<ShopeeShopIdentity::Endpoint> ShopeeShopIdentity::endpointFromRawValue(const QString &text)
{
    for (Endpoint endpoint : {Endpoint::detail, Endpoint::baseV2}) {
        if (rawValue(endpoint) == text)
            return endpoint;
    }
    return std::nullopt;
}

QString ShopeeShopIdentity::exampleShop() { return QStringLiteral("harbourhome.sg"); }

// Returns nothing for a share link, which carries no shop name, and throws for a link of neither
// kind. ShopeeSite::url has already refused hosts of unknown sites.
std::optional<QString> ShopeeShopIdentity::username(const QString &text)
{
    const QUrl url = ShopeeSite::url(text);
    const ShopeeSite site = ShopeeSite::from(url);
    const QString host = url.host().toLower();
    if (host == site.shortLinkHost() || host == site.liveHost())
        return std::nullopt;
    QString path = url.path(QUrl::FullyDecoded);
    if (path.endsWith(u'/'))
        path.chop(1);
    // A path with one name splits into an empty part and the name: "/Harbour/" loses its last
    // slash and gives "" and "Harbour". The bare home page gives one part and "/a/b" gives three,
    // so both throw.
    const QStringList parts = path.split(u'/');
    const QString example = site.webHost + u'/' + exampleShop();
    if (parts.size() != 2 || !parts[0].isEmpty())
        throw CommentError(AppText::fill(QStringLiteral("请输入完整店铺主页，例如 {0}。"), {example}));
    const QString name = parts[1].toLower();
    if (!namePattern().match(name).hasMatch() || reservedNames.contains(name))
        throw CommentError(AppText::fill(QStringLiteral("请输入有效的店铺主页，例如 {0}，不支持店铺名称或昵称。"), {example}));
    return name;
}

std::optional<ShopeeShopIdentity::Endpoint> ShopeeShopIdentity::endpoint(const QUrl &url, const ShopeeSite &site)
{
    // QUrl has already lower-cased scheme and host, so this accepts spellings that matches()
    // refuses when it checks the raw text.
    return endpointOfText(url.toString(QUrl::FullyEncoded), site);
}

// The two endpoints carry the name in different places: baseV2 in the JSON body of a POST, detail
// in the query of a GET. The wrong method for the endpoint is no match.
bool ShopeeShopIdentity::matches(const QJsonObject &request, const QString &username, const ShopeeSite &site)
{
    const QJsonValue urlValue = request.value(QStringLiteral("url"));
    if (!urlValue.isString())
        return false;
    const auto which = endpointOfText(urlValue.toString(), site);
    if (!which)
        return false;
    const QString method = request.value(QStringLiteral("method")).toString();
    if (*which == Endpoint::baseV2) {
        const QJsonValue body = request.value(QStringLiteral("postData"));
        if (method != u"POST" || !body.isString())
            return false;
        const QString text = body.toString();
        // Bounded before the body is converted or parsed (UTF-8 needs at least one byte a unit).
        if (text.size() > maximumPostBytes)
            return false;
        const QByteArray bytes = text.toUtf8();
        // The first bound counts UTF-16 units, so a second is needed on the bytes: 30000 Chinese
        // characters pass the first test but take 90000 bytes.
        if (bytes.size() > maximumPostBytes)
            return false;
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        const QJsonValue name = document.object().value(QStringLiteral("username"));
        return document.isObject() && name.isString() && name.toString().toLower() == username.toLower();
    }
    if (method != u"GET")
        return false;
    const QUrlQuery query(QUrl(urlValue.toString()));
    const QStringList values = query.allQueryItemValues(QStringLiteral("username"), QUrl::FullyDecoded);
    const auto items = query.queryItems();
    const auto named = std::count_if(items.cbegin(), items.cend(),
                                     [](const auto &item) { return item.first == u"username"; });
    // Exactly one non-empty "username" is required. With "username=a&username=b" it would be
    // unclear which shop the answer describes, so that is no match.
    if (named != 1 || values.size() != 1 || values.first().isEmpty())
        return false;
    return values.first().toLower() == username.toLower();
}

std::optional<qint64> ShopeeShopIdentity::integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const QVariant variant = value.toVariant();
    // Qt keeps whole JSON numbers as 64-bit integers, and taking them directly preserves every
    // digit. Through a double, 9007199254740993 would become 9007199254740992 and name another
    // user.
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    // 5.0 gives 5 and 5.5 gives nothing. The upper bound is exclusive because 2^63 itself does not
    // fit, while -2^63 does. The range must be tested before the cast, which is undefined for
    // values outside it.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 ||
        number >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(number);
}

QString ShopeeShopIdentity::avatar(const QString &portrait, const ShopeeSite &site)
{
    const QString text = imageIDPattern().match(portrait).hasMatch() ? site.imageURL(portrait) : portrait;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == u"https" && text.startsWith(QStringLiteral("https:")) ? text : QString();
}

// Throws one message when the answer does not describe the requested shop and another when it does
// but the shop or account is not active.
LocalLiveRoom ShopeeShopIdentity::parse(const QJsonObject &json, const QString &username, const ShopeeSite &site,
                                        Endpoint endpoint)
{
    const QJsonValue dataValue = json.value(QStringLiteral("data"));
    if (integer(json.value(QStringLiteral("error"))) != 0 || !dataValue.isObject())
        throw CommentError(shopText);
    const QJsonObject data = dataValue.toObject();
    const auto userID = integer(data.value(QStringLiteral("userid")));
    const auto shopID = integer(data.value(QStringLiteral("shopid")));
    const QJsonValue accountValue = data.value(QStringLiteral("account"));
    const QJsonObject account = accountValue.toObject();
    const QJsonValue accountName = account.value(QStringLiteral("username"));
    // The account name must be the one asked for, so the answer of another shop cannot supply the
    // uid.
    if (!userID || *userID < 1 || !shopID || *shopID < 1 || !accountValue.isObject() || !accountName.isString() ||
        accountName.toString().toLower() != username.toLower())
        throw CommentError(shopText);

    // Only baseV2 may leave out the shop status. A status that is present must be 1 for both
    // endpoints, and the account's own status must be 1 in either case.
    const bool statusMissing = !data.contains(QStringLiteral("status"));
    const bool shopActive = (statusMissing && endpoint == Endpoint::baseV2) ||
                            integer(data.value(QStringLiteral("status"))) == 1;
    const QJsonValue censored = data.value(QStringLiteral("is_censored"));
    if (!shopActive || integer(account.value(QStringLiteral("status"))) != 1 || (censored.isBool() && censored.toBool()))
        throw CommentError(unavailableText);

    LocalLiveRoom room;
    room.id = QString::number(*userID);
    room.input = ShopeeSite::identity(site, *userID);
    const QString name = data.value(QStringLiteral("name")).toString();
    room.name = name.isEmpty() ? username : name;
    room.avatar = avatar(account.value(QStringLiteral("portrait")).toString(), site);
    // No live status is read from a shop answer, so the state stays unknown rather than offline.
    room.state = LocalLiveRoom::LiveState::unknown;
    room.checkedAt = QDateTime::currentDateTimeUtc();
    return room;
}
