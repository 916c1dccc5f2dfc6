#pragma once

// The signed-in back-end double and the TikTok double the live session tests run against.

#include "support/LiveSessionDoubles.h"
#include "fakes/FakeBackend.h"
#include "fakes/FakeTikTok.h"
#include "live/LiveClock.h"
#include "models/AccountModels.h"
#include "models/LiveModels.h"
#include "platform/AppPaths.h"
#include "services/DomainServices.h"
#include "support/LiveFixtures.h"
#include "support/SignedInClient.h"
#include "support/TaskWait.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>

namespace LiveRoadFixture {

inline const QByteArray finishPrefix = "/app/cvLiveRecord/finishLive/";
inline const QByteArray printV3 = "/app/cvLiveTag/printLiveTagV3";

// A client of the demo account; a rejected token is the test's to see, not a sign-out.
inline void signIn(const FakeBackend &backend, std::optional<APIClient> &client)
{
    client.emplace(backend.baseURL(), SignedIn::demoToken(backend), nullptr,
                   [](QString) -> QCoro::Task<bool> { co_return false; });
}

inline qsizetype allFinishes(const FakeBackend &backend)
{
    return std::count_if(backend.requests().begin(), backend.requests().end(), [](const auto &request) {
        return FakeBackend::servicePath(request).startsWith(finishPrefix);
    });
}

} // namespace LiveRoadFixture

// The same start context on every start, so that the start body can be compared whole.
inline LiveStartContext fixedContext()
{
    LiveStartContext context;
    context.clientInstanceId = u"instance-1"_qs;
    context.clientSessionId = u"session-1"_qs;
    context.startRequestId = u"request-1"_qs;
    context.deviceName = u"Mac mini"_qs;
    return context;
}

// The start-live body the fixed context sends for the demo account's TikTok room.
inline QJsonObject expectedStartLiveBody()
{
    return QJsonObject{{u"userId"_qs, u"10001"_qs},
                       {u"userRoomId"_qs, u"room-tt"_qs},
                       {u"liveTitle"_qs, u"TikTok 主播间"_qs},
                       {u"clientInstanceId"_qs, u"instance-1"_qs},
                       {u"clientSessionId"_qs, u"session-1"_qs},
                       {u"startRequestId"_qs, u"request-1"_qs},
                       {u"deviceName"_qs, u"Mac mini"_qs},
                       {u"clientPlatform"_qs, u"macos"_qs},
                       {u"clientVersion"_qs, StartLiveRequest::clientVersion()}};
}

using LiveFixtures::viewerChat;

// The engine's clock is the session's manual clock.
class EngineClock : public LiveClock {
public:
    explicit EngineClock(ManualSessionClock &clock) : m_clock(clock) {}
    QDateTime now() const override { return m_clock.now(); }
    QCoro::Task<bool> sleep(qint64 milliseconds, CancellationToken token) override
    {
        auto waiting = m_clock.sleep(milliseconds, std::move(token));
        co_return co_await std::move(waiting);
    }
    QCoro::Task<> yield() override
    {
        QTimer turn;
        turn.setSingleShot(true);
        turn.start(0);
        co_await qCoro(&turn).waitForTimeout();
    }

private:
    ManualSessionClock &m_clock;
};

// A live room's whole road: a signed-in back-end, a TikTok double per test and a print folder.
class LiveRoadTest : public QObject {
protected:
    QTemporaryDir m_home;
    FakeBackend m_backend;
    std::optional<APIClient> m_client;
    std::unique_ptr<FakeTikTok> m_tiktok;
    QTemporaryDir m_printRoot;

    [[nodiscard]] bool startBackend()
    {
        if (!m_home.isValid() || !m_printRoot.isValid())
            return false;
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_home.path());
        if (!m_backend.start())
            return false;
        LiveRoadFixture::signIn(m_backend, m_client);
        return true;
    }

    // A fresh back-end state and a TikTok double the capture is pointed at.
    [[nodiscard]] bool startTikTok()
    {
        m_backend.state() = FakeBackend::defaultFixture();
        m_backend.clearRequests();
        m_tiktok = std::make_unique<FakeTikTok>();
        if (!m_tiktok->start())
            return false;
        qputenv("NIMBREL_TIKTOK_WEB_HOST", m_tiktok->webHost().toUtf8());
        qputenv("NIMBREL_TIKTOK_PUSH_HOST", m_tiktok->pushHost().toUtf8());
        qputenv("NIMBREL_TEST_CA_FILE", FakeTikTok::authorityFile().toUtf8());
        m_tiktok->setRoom(
            {u"nimbrel_live"_qs, 2, u"7"_qs, u"Nimbrel Live"_qs, u"Evening sale"_qs, u"https://img/a.png"_qs});
        return true;
    }

    RoomListItem fixtureRoom(const QString &id) const
    {
        for (const QJsonValue &room : FakeBackend::defaultFixture().value(u"rooms"_qs).toArray()) {
            if (room.toObject().value(u"id"_qs).toString() == id)
                return RoomListItem::fromJson(room);
        }
        return {};
    }
    qsizetype allFinishes() const { return LiveRoadFixture::allFinishes(m_backend); }
    QList<QJsonObject> printedOrders() const
    {
        QList<QJsonObject> orders;
        for (const HttpRecordedRequest &request : m_backend.requestsTo(LiveRoadFixture::printV3))
            orders.append(FakeBackend::jsonBody(request).toObject());
        return orders;
    }
};
