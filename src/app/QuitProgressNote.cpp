#include "QuitProgressNote.h"

#include <QEventLoop>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

namespace {
QPointer<QQuickWindow> g_note;

QQuickWindow *create(QQmlEngine &engine)
{
    QQmlComponent component(&engine);
    component.setData(QByteArrayLiteral(R"(
import QtQuick
import QtQuick.Controls
Window {
    id: box
    property string text
    width: 420; height: Math.max(90, label.implicitHeight + 40)
    flags: Qt.Dialog
    title: Qt.application.displayName
    Label {
        id: label
        objectName: "quitProgressText"
        anchors.fill: parent; anchors.margins: 20
        text: box.text; textFormat: Text.PlainText; wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
    }
}
)"),
                      QUrl());
    return qobject_cast<QQuickWindow *>(component.create());
}
} // namespace

void QuitProgressNote::show(QQmlEngine &engine, const QString &text)
{
    if (text.isEmpty()) {
        if (g_note)
            g_note->close();
        return;
    }
    if (!g_note)
        g_note = create(engine);
    if (!g_note)
        return;
    const bool changed = g_note->property("text").toString() != text || !g_note->isVisible();
    g_note->setProperty("text", text);
    g_note->show();
    if (!changed)
        return;
    // Until the new text is on screen, or the bound: a window the system never shows draws nothing.
    QEventLoop drawn;
    QObject::connect(g_note, &QQuickWindow::frameSwapped, &drawn, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(frameBound, &drawn, &QEventLoop::quit);
    g_note->update();
    drawn.exec(QEventLoop::ExcludeUserInputEvents);
}

QQuickWindow *QuitProgressNote::window() { return g_note; }
