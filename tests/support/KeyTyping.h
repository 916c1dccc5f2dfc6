#pragma once

// Driving a page by keyboard as a merchant does: a click into a field, real key events typed
// into the window (select all, erase, the text), Tab and Shift+Tab, a click on a button while the
// field still holds the focus; and a request body read with its JSON-text members unpacked, to
// see what reached the back-end double. Header-only; the programs that include it link Qt Quick.

#include "fakes/HttpTestServer.h"
#include "support/ScaledWaits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

namespace KeyTyping {

// A left click where `item` is drawn (the layouts polished first); `at` in the item's own points,
// its middle when not given.
inline void click(QQuickWindow *window, QQuickItem *item, QPointF at = QPointF(-1, -1))
{
    window->grabWindow();
    const QPointF local = at.x() < 0 ? QPointF(item->width() / 2, item->height() / 2) : at;
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(local).toPoint());
}

// Keys for `text`, one by one; characters beyond ASCII as the text of an unnamed key.
inline void type(QQuickWindow *window, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(window, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// `field` takes the focus by a click, its text is selected and erased, and `text` is typed.
// False when the field did not take the focus.
inline bool replaceText(QQuickWindow *window, QQuickItem *field, const QString &text)
{
    click(window, field, QPointF(std::max(1.0, field->width() - 6), field->height() / 2));
    if (!QTest::qWaitFor([field] { return field->hasActiveFocus(); }, scaledWaitMs(5000)))
        return false;
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Backspace);
    type(window, text);
    return true;
}

// The object name of the item holding the keyboard, empty when none.
inline QString focusName(QQuickWindow *window)
{
    QQuickItem *item = window->activeFocusItem();
    return item ? item->objectName() : QString();
}

// The body as compact JSON text, with every member that holds JSON text (an object or array
// written as a string) put in as that JSON, so a test looks for `"tagWidth":73` directly.
inline QString unpackedBody(const HttpRecordedRequest &request)
{
    QJsonObject body = QJsonDocument::fromJson(request.body).object();
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (!it->isString())
            continue;
        const QJsonDocument inner = QJsonDocument::fromJson(it->toString().toUtf8());
        if (inner.isObject())
            *it = inner.object();
        else if (inner.isArray())
            *it = inner.array();
    }
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

} // namespace KeyTyping
