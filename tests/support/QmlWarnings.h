#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The warnings QML and Qt Quick print while a view test runs, collected so that the test fails on
// any of them; each still reaches the handler that was installed before.
namespace QmlWarnings {
inline QStringList captured;
inline QtMessageHandler previousHandler = nullptr;

inline void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    const bool fromQml = category == u"qml" || category == u"js" || category.startsWith(u"qt.qml") ||
                         category.startsWith(u"qt.quick") || message.contains(u".qml:") || message.contains(u"qrc:/");
    if (type != QtDebugMsg && type != QtInfoMsg && fromQml)
        captured.append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace QmlWarnings
