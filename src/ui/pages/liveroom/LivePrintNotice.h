#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

// The live room's print history notice (printing paused while records cannot be saved, what a
// live that ended then left unprinted) for the pages outside the room, such as the home page: the
// live room page publishes it, the others only present it. UI thread only.
class LivePrintNotice : public QObject {
    Q_OBJECT
public:
    static LivePrintNotice &shared();

    // A text to look up (empty: none); "{0}" in it stands for `time`.
    QString text() const { return m_text; }
    QString time() const { return m_time; }

    // A page that has something to say takes the notice over; an empty one only clears its own.
    void publish(const QObject *page, const QString &text, const QString &time);
    void withdraw(const QObject *page);

Q_SIGNALS:
    void changed();

private:
    QPointer<const QObject> m_page;
    QString m_text;
    QString m_time;
};
