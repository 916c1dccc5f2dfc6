/*
 * Holds the fixed table of platforms, maps live types to client keys and files capture adapters
 * under those keys. Live types and keys are resolved through LiveType, so both lookups here accept
 * the same spellings. The session coordinator normalises a key with clientPlatformKey first and
 * then asks the factory, whose lookup does no normalising of its own.
 */
#include "CommentPlatformRegistry.h"

#include "OverseasCommentAdapter.h"
#include "shopee/ShopeeLocalLiveReceiver.h"
#include "core/FlexibleValues.h"
#include "facebook/FacebookBrowserProfile.h"
#include "facebook/FacebookCommentAdapter.h"
#include "models/LiveType.h"
#include "tiktok/TikTokLocalLiveReceiver.h"

// Gives nothing when LiveType does not recognise the key, so a caller must handle a platform
// without a direct adapter.
std::optional<CommentDirectAdapterKind> CommentPlatform::directCommentAdapter() const
{
    const std::optional<LiveType::Platform> platform = LiveType::fromCodeOrKey(key);
    if (!platform)
        return std::nullopt;
    switch (*platform) {
    case LiveType::tiktok:
        return CommentDirectAdapterKind::tiktok;
    case LiveType::shopee:
        return CommentDirectAdapterKind::shopee;
    case LiveType::facebook:
        return CommentDirectAdapterKind::facebook;
    }
    return std::nullopt;
}

const QList<CommentPlatform> &CommentPlatform::all() { return CommentPlatformRegistry::platforms(); }

const QList<CommentPlatform> &CommentPlatformRegistry::platforms()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QList<CommentPlatform> table = [] {
        const QUrl tiktokLogin(QStringLiteral("https://seller.tiktokglobalshop.com/"));
        const QUrl shopeeLogin(QStringLiteral("https://seller.shopee.sg/"));
        // The first number is the id, not the position: Facebook is at index 2 with id 7.
        // Facebook's list of cookie URLs is empty, so code reading cookieURLs must not assume a
        // first entry.
        return QList<CommentPlatform>{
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

// An unrecognised type is returned trimmed and in lower case instead of failing; the missing
// adapter then shows up in the factory lookup.
QString CommentPlatformRegistry::clientPlatformKey(const std::optional<QString> &liveType)
{
    // An absent type is resolved as code "0", whereas a present but blank one goes straight to the
    // TikTok key.
    const QString normalised = trimmedUnicode(liveType.value_or(QStringLiteral("0"))).toLower();
    if (normalised.isEmpty())
        return LiveType::key(LiveType::tiktok);
    const std::optional<LiveType::Platform> platform = LiveType::fromCodeOrKey(normalised);
    return platform ? LiveType::key(*platform) : normalised;
}

QList<std::shared_ptr<CommentAdapter>> CommentAdapterFactory::defaultAdapters()
{
    // An app account's Facebook login goes when that account signs out.
    FacebookBrowserProfile::clearLoginOnSignOut();
    // The two overseas adapters get a function that makes a new receiver on each call, not a
    // shared receiver.
    return {
        std::make_shared<OverseasCommentAdapter>(
            QStringLiteral("tiktok"), [] { return std::make_shared<TikTokLocalLiveReceiver>(); }),
        std::make_shared<OverseasCommentAdapter>(
            QStringLiteral("shopee"), [] { return std::make_shared<ShopeeLocalLiveReceiver>(); }),
        std::make_shared<FacebookCommentAdapter>(FacebookCommentAdapter::browserBootstrapMaker()),
    };
}

CommentAdapterFactory::CommentAdapterFactory(std::optional<QList<std::shared_ptr<CommentAdapter>>> adapters)
{
    // Every entry must be non-null. Two adapters with the same key do not coexist: the later one
    // replaces the earlier. An explicitly empty list yields a factory that finds nothing.
    for (const auto &adapter : adapters.value_or(defaultAdapters()))
        m_adapters.insert(adapter->platformKey(), adapter);
}

std::shared_ptr<CommentAdapter> CommentAdapterFactory::adapter(const QString &platformKey) const
{
    // An unknown key gives a null pointer, which the coordinator turns into unsupportedPlatform.
    return m_adapters.value(platformKey);
}
