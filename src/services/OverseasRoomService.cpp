#include "OverseasRoomService.h"

#include "capture/facebook/FacebookChromiumBootstrap.h"
#include "capture/facebook/FacebookEndpoints.h"
#include "capture/facebook/FacebookLocalLiveReceiver.h"
#include "capture/shopee/ShopeeLocalLiveReceiver.h"
#include "capture/shopee/ShopeeSite.h"
#include "capture/tiktok/TikTokLocalLiveReceiver.h"
#include "core/AppError.h"
#include "core/CommentError.h"

const QString OverseasRoomService::savePath = QStringLiteral("/app/cvUserRoom/desktop/saveLocalRoom");
const QString OverseasRoomService::unsupportedPlatformMessage = QStringLiteral("请选择 TikTok、Shopee 或 Facebook。");

namespace {
const QString kTikTok = QStringLiteral("tiktok");
const QString kShopee = QStringLiteral("shopee");
const QString kFacebook = QStringLiteral("facebook");
} // namespace

namespace overseas_rooms {
// The receiver's one cancel, whoever asks first.
struct CancelOnce {
    explicit CancelOnce(std::shared_ptr<LocalLiveReceiver> receiver) : receiver(std::move(receiver)) {}
    void operator()()
    {
        if (!std::exchange(done, true))
            receiver->cancel();
    }
    std::shared_ptr<LocalLiveReceiver> receiver;
    bool done = false;
};
struct CancelAtExit {
    std::shared_ptr<CancelOnce> once;
    ~CancelAtExit() { (*once)(); }
};
} // namespace overseas_rooms

OverseasRoomService::OverseasRoomService(APIClient apiClient, OverseasRoomReceiverFactory receivers)
    : apiClient(std::move(apiClient)), m_receivers(receivers ? std::move(receivers) : standardReceivers())
{
}

OverseasRoomReceiverFactory OverseasRoomService::standardReceivers()
{
    return [](const QString &platform, const std::optional<FacebookOwnedRoom> &ownedRoom) -> std::shared_ptr<LocalLiveReceiver> {
        if (platform == kTikTok)
            return std::make_shared<TikTokLocalLiveReceiver>();
        if (platform == kShopee)
            return std::make_shared<ShopeeLocalLiveReceiver>();
        if (platform == kFacebook) {
            // The merchant's own browser confirms the live (the picked one when there is one);
            // its progress lines are not shown in the sheet. Nothing prints from a resolving.
            auto browser = std::make_shared<FacebookChromiumBootstrap>(ownedRoom, [](const QString &) {});
            return std::make_shared<FacebookLocalLiveReceiver>(std::move(browser), false);
        }
        return nullptr;
    };
}

namespace overseas_rooms {
// One discovery in the merchant's browser; the browser is closed however it ends, and at once
// when the caller cancels.
QCoro::Task<FacebookDiscoveryResult> discoverOwnedLives(CancellationToken cancellation)
{
    const auto browser = std::make_shared<FacebookChromiumBootstrap>(std::nullopt, [](const QString &) {});
    struct CloseAtExit {
        std::shared_ptr<FacebookChromiumBootstrap> browser;
        ~CloseAtExit() { browser->close(); }
    } const closeAtExit{browser};
    const CancellationToken::Registration stop = cancellation.onCancel([browser] { browser->cancel(); });
    Q_UNUSED(stop);
    cancellation.throwIfCancelled();
    auto discovering = browser->discover();
    FacebookDiscoveryResult result = co_await std::move(discovering);
    cancellation.throwIfCancelled();
    co_return result;
}
} // namespace overseas_rooms

FacebookOwnedLiveDiscovery OverseasRoomService::standardDiscovery() { return overseas_rooms::discoverOwnedLives; }

bool OverseasRoomService::isSupportedPlatform(const QString &platform)
{
    return platform == kTikTok || platform == kShopee || platform == kFacebook;
}

QString OverseasRoomService::sourceUrl(const QString &platform, const QString &trimmedInput, const LocalLiveRoom &room)
{
    if (platform == kShopee) {
        // A streamer saved as "uid:…" stays an identity: with "https://" in front the capture
        // could read neither a site nor a user from it.
        if (ShopeeSite::savedIdentity(trimmedInput))
            return trimmedInput;
        return trimmedInput.contains(QStringLiteral("://")) ? trimmedInput : QStringLiteral("https://") + trimmedInput;
    }
    if (platform == kFacebook)
        return FacebookEndpoints::current().watchURL(room.id);
    return trimmedInput;
}

QJsonObject OverseasRoomService::requestBody(const QString &platform, const QString &sourceUrl, const LocalLiveRoom &room,
                                             const std::optional<FacebookOwnedRoom> &ownedRoom)
{
    QJsonObject body{{QStringLiteral("platformKey"), platform},
                     {QStringLiteral("ownerId"), room.id},
                     {QStringLiteral("sourceUrl"), sourceUrl},
                     {QStringLiteral("roomName"), room.name.isEmpty() ? room.id : room.name}};
    if (room.avatar)
        body.insert(QStringLiteral("avatarUrl"), *room.avatar);
    if (platform == kFacebook)
        body.insert(QStringLiteral("facebookSelection"), ownedRoom ? QStringLiteral("mine") : QStringLiteral("link"));
    if (ownedRoom)
        body.insert(QStringLiteral("facebookOwnedRoom"), ownedRoom->toJson());
    return body;
}

QCoro::Task<QString> OverseasRoomService::add(QString platform, QString input, std::optional<FacebookOwnedRoom> ownedRoom,
                                              CancellationToken cancellation) const
{
    if (!isSupportedPlatform(platform))
        throw CommentError(unsupportedPlatformMessage);
    const std::shared_ptr<LocalLiveReceiver> receiver = m_receivers(platform, ownedRoom);
    if (!receiver)
        throw CommentError(unsupportedPlatformMessage);
    // Cancelled exactly once on every path: early when the caller cancels during the resolving
    // (so the receiver's own work stops), else when add() ends.
    const auto once = std::make_shared<overseas_rooms::CancelOnce>(receiver);
    const overseas_rooms::CancelAtExit atExit{once};
    const CancellationToken::Registration stopResolving = cancellation.onCancel([once] { (*once)(); });
    Q_UNUSED(stopResolving);

    const QString trimmed = input.trimmed();
    cancellation.throwIfCancelled();
    auto inspecting = receiver->inspect(trimmed);
    const LocalLiveRoom room = co_await std::move(inspecting);
    cancellation.throwIfCancelled();

    const QJsonObject body = requestBody(platform, sourceUrl(platform, trimmed, room), room, ownedRoom);
    auto saving = apiClient.request<QString>(savePath, QStringLiteral("POST"), QJsonValue(body), {}, cancellation);
    QString id = co_await std::move(saving);
    co_return id;
}
