#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class LiveRoomState;

// Keeps the updater from opening a downloaded update while the live room has a live connection
// or print work under way. It recomputes on every change of the room's comments, session and
// engine, so a print that starts or ends alone updates the gate too. UI thread only.
class LiveRoomBusyGate : public QObject {
    Q_OBJECT
public:
    static const QString connectionSource;
    static const QString printQueueSource;

    // `liveOperationBusy`: a live start or finish is under way (the page's own flags).
    LiveRoomBusyGate(LiveRoomState &state, std::function<bool()> liveOperationBusy, QObject *parent = nullptr);
    // Releases both sources: a page that is gone blocks no update.
    ~LiveRoomBusyGate() override;

    bool connectionBusy() const;
    bool printQueueBusy() const;
    // Writes both sources into the shared gate.
    void update();
    // Releases both sources (the page left the window).
    void release();

private:
    QPointer<LiveRoomState> m_state;
    std::function<bool()> m_liveOperationBusy;
};
