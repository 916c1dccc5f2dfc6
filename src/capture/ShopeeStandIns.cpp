/*
 * Recognises which Shopee site a room belongs to and builds the text a receiver is given to find
 * it. A source is either a saved "uid:" identity or a page address whose host is compared with the
 * site table; both lead to one site, to which a separately known owner can then be bound. Text
 * that names no known site throws rather than falling back to a default. The receiver itself fails
 * on inspection and on run.
 */
#include "ShopeeStandIns.h"

#include "NativeDanmakuSupport.h"
#include "core/FlexibleValues.h"

#include <QUrl>

namespace {
const QString invalidIdentityText = QStringLiteral("Shopee 主播标识无效，请重新输入店铺主页或直播分享链接。");
const QString invalidOwnerText = QStringLiteral("Shopee 主播 UID 无效。");
// Used both to read and to write identities, so the output of connectionInput can be parsed again
// by savedIdentity.
const QString uidPrefix = QStringLiteral("uid:");

std::optional<qint64> positiveDecimal(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // toLongLong alone would also accept a sign or surrounding spaces, so only ASCII digits get
    // that far. Leading zeros are allowed: "007" gives 7.
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Zero is refused here, and so is a number too large for qint64, such as 9223372036854775808.
    if (!ok || value < 1)
        return std::nullopt;
    return value;
}
} // namespace

// The list is built on first use and lives until the program ends, so the returned reference stays
// valid. Codes and hosts are lowercase, because callers lowercase their text before comparing.
const QList<ShopeeSite> &ShopeeSite::all()
{
    static const QList<ShopeeSite> sites = {
        {QStringLiteral("br"), QStringLiteral("shopee.com.br"), QStringLiteral("巴西"), QStringLiteral("pt-BR"), QStringLiteral("America/Sao_Paulo")},
        {QStringLiteral("id"), QStringLiteral("shopee.co.id"), QStringLiteral("印度尼西亚"), QStringLiteral("id-ID"), QStringLiteral("Asia/Jakarta")},
        {QStringLiteral("vn"), QStringLiteral("shopee.vn"), QStringLiteral("越南"), QStringLiteral("vi-VN"), QStringLiteral("Asia/Ho_Chi_Minh")},
        {QStringLiteral("th"), QStringLiteral("shopee.co.th"), QStringLiteral("泰国"), QStringLiteral("th-TH"), QStringLiteral("Asia/Bangkok")},
        {QStringLiteral("la"), QStringLiteral("shopee.la"), QStringLiteral("老挝"), QStringLiteral("lo-LA"), QStringLiteral("Asia/Vientiane")},
        {QStringLiteral("tw"), QStringLiteral("shopee.tw"), QStringLiteral("台湾"), QStringLiteral("zh-TW"), QStringLiteral("Asia/Taipei")},
        {QStringLiteral("ph"), QStringLiteral("shopee.ph"), QStringLiteral("菲律宾"), QStringLiteral("en-PH"), QStringLiteral("Asia/Manila")},
        {QStringLiteral("mx"), QStringLiteral("shopee.com.mx"), QStringLiteral("墨西哥"), QStringLiteral("es-MX"), QStringLiteral("America/Mexico_City")},
        {QStringLiteral("ar"), QStringLiteral("shopee.com.ar"), QStringLiteral("阿根廷"), QStringLiteral("es-AR"), QStringLiteral("America/Argentina/Buenos_Aires")},
        {QStringLiteral("kh"), QStringLiteral("shopee.com.kh"), QStringLiteral("柬埔寨"), QStringLiteral("km-KH"), QStringLiteral("Asia/Phnom_Penh")},
        {QStringLiteral("sg"), QStringLiteral("shopee.sg"), QStringLiteral("新加坡"), QStringLiteral("en-SG"), QStringLiteral("Asia/Singapore")},
        {QStringLiteral("my"), QStringLiteral("shopee.com.my"), QStringLiteral("马来西亚"), QStringLiteral("ms-MY"), QStringLiteral("Asia/Kuala_Lumpur")},
    };
    return sites;
}

std::optional<ShopeeSite> ShopeeSite::withCode(const QString &code)
{
    for (const ShopeeSite &site : all()) {
        if (site.code == code)
            return site;
    }
    return std::nullopt;
}

// No value means the text is not an identity and may be tried as something else; a text that has
// the prefix but is malformed throws instead. The prefix is case-sensitive, the site code is not.
std::optional<std::pair<ShopeeSite, qint64>> ShopeeSite::savedIdentity(const QString &text)
{
    const QString trimmed = trimmedUnicode(text);
    if (!trimmed.startsWith(uidPrefix))
        return std::nullopt;
    const QStringList parts = trimmed.split(u':');
    if (parts.size() != 2 && parts.size() != 3)
        throw NativeDanmakuError(invalidIdentityText);
    // The form without a site code means Taiwan: "uid:123" is user 123 on tw, while "uid:SG:123"
    // is user 123 on sg.
    const QString code = parts.size() == 2 ? QStringLiteral("tw") : parts[1].toLower();
    const auto site = withCode(code);
    const auto uid = positiveDecimal(parts.last());
    if (!site || !uid)
        throw NativeDanmakuError(invalidIdentityText);
    return std::pair{*site, *uid};
}

QString ShopeeSite::connectionInput(const QString &source, const std::optional<QString> &owner)
{
    std::optional<ShopeeSite> site;
    if (const auto identity = savedIdentity(source)) {
        site = identity->first;
    } else {
        const QString host = QUrl(trimmedUnicode(source)).host().toLower();
        for (const ShopeeSite &candidate : all()) {
            // The dot in front of the suffix admits subdomains but not a different domain that
            // merely ends in the same letters. Text that QUrl finds no host in matches nothing and
            // throws below.
            if (!host.isEmpty() && (host == candidate.webHost || host.endsWith(u'.' + candidate.webHost)))
                site = candidate;
        }
        if (!site)
            throw NativeDanmakuError(invalidIdentityText);
    }
    // The site has been checked by now even though it is not needed here; without an owner the
    // source goes back exactly as it came, spaces included.
    if (!owner || owner->isEmpty())
        return source;
    const auto uid = positiveDecimal(*owner);
    if (!uid)
        throw NativeDanmakuError(invalidOwnerText);
    // The owner replaces a user ID already in the source: "uid:my:5" with owner "042" becomes
    // "uid:my:42".
    return uidPrefix + site->code + u':' + QString::number(*uid);
}

QString ShopeeLocalLiveReceiver::unavailableText() { return QStringLiteral("Shopee 弹幕接收尚未接入本版本。"); }

QCoro::Task<LocalLiveRoom> ShopeeLocalLiveReceiver::inspect(QString)
{
    throw NativeDanmakuError(unavailableText());
    // The co_return is not reached, but it makes the function a coroutine, so the error is kept in
    // the task and appears when that is awaited, not at the call. The same holds for run.
    co_return LocalLiveRoom{};
}

QCoro::Task<void> ShopeeLocalLiveReceiver::run(QString, LocalLiveEmit)
{
    throw NativeDanmakuError(unavailableText());
    co_return;
}
