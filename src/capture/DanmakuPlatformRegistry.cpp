/*
 * Holds the table of supported platforms, reduces the spellings of a platform to one client key,
 * and files capture adapters under such keys. A caller normalises a live type with
 * clientPlatformKey first and then asks the factory for the adapter. The lookup does no
 * normalising itself, so with the default adapters an alias such as "tk" finds nothing.
 */
#include "DanmakuPlatformRegistry.h"

#include "OverseasNativeDanmakuAdapter.h"
#include "ShopeeStandIns.h"
#include "core/FlexibleValues.h"
#include "facebook/FacebookBrowserProfile.h"
#include "facebook/FacebookNativeDanmakuAdapter.h"
#include "tiktok/TikTokLocalLiveReceiver.h"

// Compares the key as it stands, without the trimming and lower-casing of clientPlatformKey, so
// "TikTok" yields nothing here.
std::optional<DanmakuDirectAdapterKind> DanmakuPlatform::directDanmuAdapter() const
{
    if (key == u"0" || key == u"tiktok" || key == u"tk")
        return DanmakuDirectAdapterKind::tiktok;
    if (key == u"6" || key == u"shopee")
        return DanmakuDirectAdapterKind::shopee;
    if (key == u"7" || key == u"facebook")
        return DanmakuDirectAdapterKind::facebook;
    return std::nullopt;
}

const QList<DanmakuPlatform> &DanmakuPlatform::all() { return DanmakuPlatformRegistry::platforms(); }

const QList<DanmakuPlatform> &DanmakuPlatformRegistry::platforms()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The language guarantees a single initialisation even when first calls coincide.
    static const QList<DanmakuPlatform> table = [] {
        const QUrl tiktokLogin(QStringLiteral("https://seller.tiktokglobalshop.com/"));
        const QUrl shopeeLogin(QStringLiteral("https://seller.shopee.sg/"));
        return QList<DanmakuPlatform>{
            {0, QStringLiteral("tiktok"), QStringLiteral("TikTok"), QStringLiteral("tiktok.com"),
             QStringLiteral("*://*.tiktok.com/*"), QStringLiteral("*://*.tiktok.com/*"), tiktokLogin, {tiktokLogin},
             {QStringLiteral("tiktokglobalshop.com"), QStringLiteral("tiktok.com")}, QStringLiteral("music.note.tv.fill")},
            {6, QStringLiteral("shopee"), QStringLiteral("Shopee"), QStringLiteral("shopee.sg"),
             QStringLiteral("*://*.shopee.*/*"), QStringLiteral("*://*.shopee.*/*"), shopeeLogin, {shopeeLogin},
             {QStringLiteral("shopee.sg"), QStringLiteral("shopee.com.my"), QStringLiteral("shopee.co.th"),
              QStringLiteral("shopee.vn"), QStringLiteral("shopee.ph"), QStringLiteral("shopee.co.id")},
             QStringLiteral("bag.fill")},
            {7, QStringLiteral("facebook"), QStringLiteral("Facebook"), QStringLiteral("facebook.com"),
             QStringLiteral("*://*.facebook.com/*"), QStringLiteral("*://*.facebook.com/*"),
             QUrl(QStringLiteral("https://www.facebook.com/")), {}, {QStringLiteral("facebook.com")},
             QStringLiteral("person.2.fill")},
        };
    }();
    return table;
}

QString DanmakuPlatformRegistry::clientPlatformKey(const std::optional<QString> &liveType)
{
    // An absent live type counts as "0" and a blank one is accepted below, so both become
    // "tiktok". For example, " TK " is trimmed and lowered to "tk" and also ends as "tiktok".
    const QString normalised = trimmedUnicode(liveType.value_or(QStringLiteral("0"))).toLower();
    if (normalised.isEmpty() || normalised == u"0" || normalised == u"tiktok" || normalised == u"tk")
        return QStringLiteral("tiktok");
    if (normalised == u"6" || normalised == u"shopee")
        return QStringLiteral("shopee");
    if (normalised == u"7" || normalised == u"facebook")
        return QStringLiteral("facebook");
    // An unknown value passes through in its cleaned form, so the later adapter lookup can fail
    // and the error can name it. Applying the function to its own result changes nothing, which
    // lets callers normalise twice.
    return normalised;
}

QList<std::shared_ptr<NativeDanmakuAdapter>> NativeDanmakuAdapterFactory::defaultAdapters()
{
    // An app account's Facebook login goes when that account signs out.
    FacebookBrowserProfile::clearLoginOnSignOut();
    // TikTok and Shopee share one adapter class and differ in their key and in the function that
    // makes their receiver; passing a function leaves the creation of the receiver to the adapter.
    return {
        std::make_shared<OverseasNativeDanmakuAdapter>(
            QStringLiteral("tiktok"), [] { return std::make_shared<TikTokLocalLiveReceiver>(); }),
        std::make_shared<OverseasNativeDanmakuAdapter>(
            QStringLiteral("shopee"), [] { return std::make_shared<ShopeeLocalLiveReceiver>(); }),
        std::make_shared<FacebookNativeDanmakuAdapter>(FacebookNativeDanmakuAdapter::browserBootstrapMaker()),
    };
}

NativeDanmakuAdapterFactory::NativeDanmakuAdapterFactory(std::optional<QList<std::shared_ptr<NativeDanmakuAdapter>>> adapters)
{
    // The key comes from the adapter itself, so list entries must not be null, and a later adapter
    // with the same key replaces an earlier one. A list that is given but empty makes a factory
    // that finds nothing.
    for (const auto &adapter : adapters.value_or(defaultAdapters()))
        m_adapters.insert(adapter->platformKey(), adapter);
}

std::shared_ptr<NativeDanmakuAdapter> NativeDanmakuAdapterFactory::adapter(const QString &platformKey) const
{
    // An unknown key gives a null pointer, which the caller has to test.
    return m_adapters.value(platformKey);
}
