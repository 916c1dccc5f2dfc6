#include "EditCommit.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTouchEvent>

namespace {
constexpr char kCommitSignature[] = "commitEdit()";

QQuickItem *focusedItem()
{
    return qobject_cast<QQuickItem *>(QGuiApplication::focusObject());
}

// The one filter of the process, made with the application so every window (tests' included) has it.
void installOnApplication()
{
    if (auto *app = QCoreApplication::instance())
        app->installEventFilter(new EditCommit(app));
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(installOnApplication)

EditCommit::EditCommit(QObject *parent) : QObject(parent) {}

void EditCommit::commitFocused()
{
    QQuickItem *item = focusedItem();
    if (!item)
        return;
    const QPointer<QQuickItem> alive(item);
    if (QInputMethod *method = QGuiApplication::inputMethod())
        method->commit();
    if (!alive)
        return;
    for (QQuickItem *at = item; at; at = at->parentItem()) {
        if (at->metaObject()->indexOfMethod(kCommitSignature) >= 0) {
            QMetaObject::invokeMethod(at, "commitEdit", Qt::DirectConnection);
            return;
        }
    }
}

bool EditCommit::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress: {
        // Only as the press reaches the window, before any item sees it; a press inside the field
        // itself (placing the caret) leaves the edit alone.
        auto *window = qobject_cast<QQuickWindow *>(watched);
        QQuickItem *item = focusedItem();
        if (!window || !item || item->window() != window)
            break;
        auto *pointer = static_cast<QPointerEvent *>(event);
        if (pointer->pointCount() > 0 && item->contains(item->mapFromScene(pointer->point(0).scenePosition())))
            break;
        commitFocused();
        break;
    }
    case QEvent::Shortcut:
        commitFocused();
        break;
    case QEvent::Close:
        if (watched->isWindowType())
            commitFocused();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
