#pragma once

#include <QObject>
#include <QVariant>
#include <functional>

// Name-to-observers broadcast between parts that do not know each other. Lives on the UI thread;
// posts from other threads are delivered there.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter &defaultCenter();

    void post(const QString &name, const QVariant &object = {});
    // The observer lives as long as `context`.
    QMetaObject::Connection observe(const QString &name, QObject *context,
                                    std::function<void(const QVariant &object)> handler);

Q_SIGNALS:
    void posted(const QString &name, const QVariant &object);
};
