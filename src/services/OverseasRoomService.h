#pragma once

// Adds one of the merchant's TikTok, Shopee or Facebook rooms to the account: what the merchant
// typed is resolved on this machine by a fresh receiver of that platform, then the resolved
// identity, name and avatar are saved on the back-end. The receiver only resolves (it never
// captures) and is cancelled exactly once before add() ends, whatever the outcome.

#include "api/APIClient.h"
#include "capture/LocalLiveReceiver.h"
#include "capture/facebook/FacebookDiscovery.h"
#include "core/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Makes the resolving receiver of a platform key (for Facebook over a browser driver expecting
// the picked live, if any); null for a key it does not know (refused before anything is sent).
using OverseasRoomReceiverFactory =
    std::function<std::shared_ptr<LocalLiveReceiver>(const QString &platform, const std::optional<FacebookOwnedRoom> &ownedRoom)>;

// Looks up the live videos of the merchant's Facebook account and of the pages it manages, for
// the merchant to pick one. A cancelled token ends it as a cancellation; its browser is closed
// on every path.
using FacebookOwnedLiveDiscovery = std::function<QCoro::Task<FacebookDiscoveryResult>(CancellationToken cancellation)>;

class OverseasRoomService {
public:
    static const QString savePath;            // "/app/cvUserRoom/desktop/saveLocalRoom"
    static const QString unsupportedPlatformMessage;

    explicit OverseasRoomService(APIClient apiClient, OverseasRoomReceiverFactory receivers = standardReceivers());

    // The id of the saved room as the back-end returns it. A cancelled token ends the call as a
    // cancellation (the receiver's inspect is cancelled with it); nothing is saved then.
    QCoro::Task<QString> add(QString platform, QString input, std::optional<FacebookOwnedRoom> ownedRoom,
                             CancellationToken cancellation = CancellationToken::none()) const;

    // The platforms' own receivers: TikTok, Shopee, and Facebook over the merchant's browser.
    static OverseasRoomReceiverFactory standardReceivers();
    // The discovery in the merchant's browser.
    static FacebookOwnedLiveDiscovery standardDiscovery();

    // The rules on their own inputs.
    static bool isSupportedPlatform(const QString &platform);
    static QString sourceUrl(const QString &platform, const QString &trimmedInput, const LocalLiveRoom &room);
    static QJsonObject requestBody(const QString &platform, const QString &sourceUrl, const LocalLiveRoom &room,
                                   const std::optional<FacebookOwnedRoom> &ownedRoom);

    APIClient apiClient;

private:
    OverseasRoomReceiverFactory m_receivers;
};
