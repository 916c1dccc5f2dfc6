/*
 * Carries all names over one signal; each observer's connection compares the name and drops the
 * rest. A post on the center's own thread emits before it returns, while one from elsewhere is
 * queued to that thread.
 */
#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter *center = [] {
        auto *c = new NotificationCenter;
        // The first call may come from a worker thread, whose event loop might not outlive it.
        if (QCoreApplication::instance())
            c->moveToThread(QCoreApplication::instance()->thread());
        return c;
    }();
    return *center;
}

void NotificationCenter::post(const QString &name, const QVariant &object)
{
    if (QThread::currentThread() == thread()) {
        Q_EMIT posted(name, object);
        return;
    }
    // Captured by value, since the caller's references may be gone when this runs.
    QMetaObject::invokeMethod(this, [this, name, object] { Q_EMIT posted(name, object); }, Qt::QueuedConnection);
}

QMetaObject::Connection NotificationCenter::observe(const QString &name, QObject *context,
                                                    std::function<void(const QVariant &)> handler)
{
    return connect(this, &NotificationCenter::posted, context,
                   [name, handler = std::move(handler)](const QString &posted, const QVariant &object) {
                       if (posted == name)
                           handler(object);
                   });
}
