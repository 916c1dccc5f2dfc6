#include "QuitProgressNote.h"

#include <QEventLoop>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqml.h>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

namespace {
QPointer<QQuickWindow> g_note;
QPointer<QWindow> g_over;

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

// A bare note in the screen's corner reads as another program's: it stands over the window it
// speaks for, and the window system keeps it there as that window's transient.
void place(QQuickWindow &note, QWindow *over)
{
    g_over = over;
    const bool shown = over && over->isVisible() && !(over->windowStates() & Qt::WindowMinimized);
    if (shown && note.transientParent() != over)
        note.setTransientParent(over);
    QScreen *screen = over && over->screen() ? over->screen() : note.screen();
    const QRect area = shown ? over->frameGeometry() : (screen ? screen->availableGeometry() : QRect());
    if (!area.isEmpty())
        note.setPosition(area.center() - QPoint(note.width() / 2, note.height() / 2));
}
} // namespace

void QuitProgressNote::show(QQmlEngine &engine, const QString &text, QWindow *over)
{
    if (text.isEmpty()) {
        if (g_note)
            g_note->close();
        return;
    }
    // A note made by an engine since gone binds nothing any more.
    if (g_note && qmlEngine(g_note) != &engine)
        delete g_note.data();
    if (!g_note) {
        g_note = create(engine);
        if (!g_note)
            return;
        // Its height follows the text: it stays centred as it grows.
        QObject::connect(g_note, &QWindow::heightChanged, g_note, [] {
            if (g_note)
                place(*g_note, g_over);
        });
    }
    const bool changed = g_note->property("text").toString() != text || !g_note->isVisible();
    g_note->setProperty("text", text);
    place(*g_note, over);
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
