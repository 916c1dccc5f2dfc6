#pragma once

// Doubles of what the live room page reads and asks for: a recorder in front of its room list
// host, the rooms and the room's print configuration as a test scripts them, and the toasts the
// application shows.

#include "app/AppToastCenter.h"
#include "live/config/LiveRoomPrintConfiguration.h"
#include "ui/pages/liveroom/LiveRoomListController.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace LiveRoomDoubles {
// Stands in front of a page's own room list host: what the list asks of the room's set-up and of
// the live lands in `calls` ("preferences:<room>", "config:<room>", "resetConfig", "finishLive")
// and goes no further; everything else reaches the page. Put in place with `recordAt`; it must
// outlive the page.
class RecordingListHost : public LiveRoomListHost {
public:
    explicit RecordingListHost(QStringList &calls) : m_calls(calls) {}
    void recordAt(LiveRoomListController &list)
    {
        m_page = &list.host();
        list.setHost(*this);
    }
    // Runs after a finish is recorded (a test ends its live there).
    std::function<void()> onFinish;

    AppState *appState() const override { return m_page->appState(); }
    const LiveRoomState *liveState() const override { return m_page->liveState(); }
    void showToast(const QString &text) override { m_page->showToast(text); }
    void setErrorText(const QString &text) override { m_page->setErrorText(text); }
    void roomLeft(bool tabSwitch) override { m_page->roomLeft(tabSwitch); }
    void resetLiveRounds() override { m_page->resetLiveRounds(); }
    void clearPlatformBroadcastStatus() override { m_page->clearPlatformBroadcastStatus(); }
    void roomsChanged() override { m_page->roomsChanged(); }
    void roomListRefreshed() override { m_page->roomListRefreshed(); }
    QCoro::Task<void> finishLive() override
    {
        m_calls.append(QStringLiteral("finishLive"));
        if (onFinish)
            onFinish();
        co_return;
    }
    void loadPrintPreferences(const QString &roomId) override { m_calls.append(QStringLiteral("preferences:") + roomId); }
    QCoro::Task<void> loadRoomPrintConfig(QString roomId) override
    {
        m_calls.append(QStringLiteral("config:") + roomId);
        co_return;
    }
    void resetRoomPrintConfigState() override { m_calls.append(QStringLiteral("resetConfig")); }

private:
    QStringList &m_calls;
    LiveRoomListHost *m_page = nullptr;
};

// Rooms as the given function answers them, in place of the live rooms service.
inline std::shared_ptr<LiveRoomDirectory>
roomsFrom(std::function<QCoro::Task<QList<RoomListItem>>(QString userId)> answer)
{
    class Scripted : public LiveRoomDirectory {
    public:
        explicit Scripted(std::function<QCoro::Task<QList<RoomListItem>>(QString)> answer) : m_answer(std::move(answer)) {}
        QCoro::Task<QList<RoomListItem>> rooms(QString userId) override { return m_answer(std::move(userId)); }

    private:
        std::function<QCoro::Task<QList<RoomListItem>>(QString)> m_answer;
    };
    return std::make_shared<Scripted>(std::move(answer));
}

// Every read of the room's configuration answers `snapshot`, in place of the services; a load reads
// the room's own configuration twice (before and after the lists). `roomRead`, when given, runs
// first at each of those reads (a test records or holds them there).
inline std::shared_ptr<LiveRoomPrintConfigReader>
configFrom(LiveRoomPrintConfigurationSnapshot snapshot = {},
           std::function<QCoro::Task<void>(QString roomId)> roomRead = {})
{
    class Fixed : public LiveRoomPrintConfigReader {
    public:
        Fixed(LiveRoomPrintConfigurationSnapshot snapshot, std::function<QCoro::Task<void>(QString)> roomRead)
            : m_snapshot(std::move(snapshot)), m_roomRead(std::move(roomRead))
        {
        }
        QCoro::Task<RoomPrintConfigResponse> roomConfiguration(QString roomId) override
        {
            if (m_roomRead) {
                auto step = m_roomRead(roomId);
                co_await std::move(step);
            }
            RoomPrintConfigResponse answer = m_snapshot.configuration;
            co_return answer;
        }
        QCoro::Task<QList<TagTemplateItem>> tagTemplates(QString) override
        {
            QList<TagTemplateItem> answer = m_snapshot.tagTemplates;
            co_return answer;
        }
        QCoro::Task<QList<CommentTemplateItem>> danmuTemplates(CancellationToken) override
        {
            QList<CommentTemplateItem> answer = m_snapshot.danmuTemplates;
            co_return answer;
        }

    private:
        LiveRoomPrintConfigurationSnapshot m_snapshot;
        std::function<QCoro::Task<void>(QString)> m_roomRead;
    };
    return std::make_shared<Fixed>(std::move(snapshot), std::move(roomRead));
}

// The texts of the toasts the application shows from now on, in order; the screen starts clean.
class ToastLog {
public:
    ToastLog()
    {
        AppToastCenter &center = AppToastCenter::shared();
        center.dismiss();
        m_connection = QObject::connect(&center, &AppToastCenter::toastChanged, [this, &center] {
            if (center.hasToast())
                texts.append(center.text());
        });
    }
    ~ToastLog() { QObject::disconnect(m_connection); }
    ToastLog(const ToastLog &) = delete;
    ToastLog &operator=(const ToastLog &) = delete;
    QStringList texts;

private:
    QMetaObject::Connection m_connection;
};
} // namespace LiveRoomDoubles
