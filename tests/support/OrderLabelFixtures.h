/*
 * Builds order label layouts in micrometres, turns them into the JSON text a template carries, and
 * signs a client in to the back-end double so that a test can seed it. The layout builders return
 * plain values that a test may alter before passing them to templateOf.
 */
#pragma once

// What the order label tests share: a signed-in client of the back-end double, layouts and
// templates to seed it with, and small text helpers.

#include "api/APIClient.h"
#include "fakes/FakeBackend.h"
#include "models/AccountModels.h"
#include "printing/orderlabel/OrderLabelTemplate.h"
#include "support/TaskWait.h"

#include <QJsonDocument>

namespace OrderLabelFixtures {

// Passed to OrderLabelElement::make as its text function, so texts come through unchanged.
inline QString identity(const QString &text) { return text; }

// A count of zero or less gives an empty text.
inline QString repeated(const QString &unit, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

// Signs in with a client that has no token, then returns a second one carrying the token from the
// answer. The double must be started first, since its base URL is read here.
inline APIClient signedInClient(FakeBackend &backend)
{
    const QJsonValue login = waitForTask(
        APIClient(backend.baseURL())
            .requestJson(QStringLiteral("/app/accountLogin"), QStringLiteral("POST"),
                         AccountLoginRequest{QStringLiteral("demo"), QStringLiteral("demo1234")}.toJson()));
    return APIClient(backend.baseURL(), LoginResponse::fromJson(login).token);
}

inline QString layoutText(const OrderLabelLayout &layout)
{
    return QString::fromUtf8(QJsonDocument(layout.toJson().toObject()).toJson(QJsonDocument::Compact));
}

// A 60 × 40 mm label with one order number field.
inline OrderLabelLayout smallLayout()
{
    OrderLabelLayout layout;
    // 1000 units are one millimetre: 60000 is 60 mm.
    layout.widthUm = 60000;
    layout.heightUm = 40000;
    OrderLabelElement text = OrderLabelElement::make(OrderLabelElementKind::TEXT, 60000, 40000, identity);
    text.source = OrderLabelField::ORDER_ID;
    text.text = QString();
    layout.elements.append(text);
    return layout;
}

// A page with `elements` thin lines at the top-left corner.
inline OrderLabelLayout pageWith(qint64 width, qint64 height, int elements)
{
    OrderLabelLayout layout;
    layout.widthUm = width;
    layout.heightUm = height;
    // All lines share one spot and size, 10 by 1 mm whatever the page, so only their number
    // varies; zero gives an empty page.
    for (int i = 0; i < elements; ++i) {
        OrderLabelElement e = OrderLabelElement::make(OrderLabelElementKind::LINE, width, height, identity);
        e.xUm = 0;
        e.yUm = 0;
        e.widthUm = 10000;
        e.heightUm = 1000;
        layout.elements.append(e);
    }
    return layout;
}

// Order field rows down the page.
inline OrderLabelLayout rowsLayout(qint64 width, qint64 height)
{
    OrderLabelLayout layout;
    layout.widthUm = width;
    layout.heightUm = height;
    const QList<OrderLabelField> fields{OrderLabelField::ORDER_ID, OrderLabelField::RECEIVER_NAME, OrderLabelField::ADDRESS};
    for (int i = 0; i < fields.size(); ++i) {
        OrderLabelElement e = OrderLabelElement::make(OrderLabelElementKind::TEXT, width, height, identity);
        e.source = fields[i];
        e.text = QString();
        e.xUm = 3000;
        // Rows start every 9 mm and are 8 mm high, leaving 1 mm between them: tops at 3000, 12000
        // and 21000, the last ending at 29000. The page must be at least that high to hold them.
        e.yUm = 3000 + i * 9000;
        // Leaves 3 mm on both sides: a 60000 page gives rows of 54000. The width must exceed 6000.
        e.widthUm = width - 6000;
        e.heightUm = 8000;
        layout.elements.append(e);
    }
    return layout;
}

// The layout is serialised at the call, so later changes to it do not reach the template.
inline OrderLabelTemplate templateOf(const QString &id, const QString &name, const OrderLabelLayout &layout, qint64 revision)
{
    return {id, name, layoutText(layout), revision, std::nullopt};
}

} // namespace OrderLabelFixtures
