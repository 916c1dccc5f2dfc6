#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// Keeps the tag rows and the fixed action column at one vertical offset. Each side is a
// Flickable (anything with contentY, contentHeight and height); the views are held weakly.
class PickTableScrollSynchronizer : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    enum class Role { data, actions };
    Q_ENUM(Role)

    using QObject::QObject;

    // A newly registered view takes over the offset of the one already there; the same view
    // again changes nothing.
    void registerView(QObject *view, Role role);
    // For views: `role` is "data" or "actions".
    Q_INVOKABLE void registerView(QObject *view, const QString &role);
    QObject *view(Role role) const { return role == Role::data ? m_data.data() : m_actions.data(); }
    bool isSynchronizing() const { return m_isSynchronizing; }

    // Differences of half a point or less are left alone.
    static constexpr double threshold = 0.5;

private Q_SLOTS:
    void offsetChanged();

private:
    void synchronize(QObject *source, QObject *target);

    QPointer<QObject> m_data;
    QPointer<QObject> m_actions;
    QMetaObject::Connection m_dataConnection;
    QMetaObject::Connection m_actionsConnection;
    bool m_isSynchronizing = false;
};
