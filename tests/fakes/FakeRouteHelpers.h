#pragma once

// Small helpers shared by the route modules of the back-end double.

#include "FakeBackend.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>

namespace FakeRoutes {

// State keys shared by more than one route module.
inline const QString kRooms = QStringLiteral("rooms");
inline const QString kTagTemplates = QStringLiteral("tagTemplates");

// The account the double keeps under `username`; empty when there is none.
inline QJsonObject findAccount(const QJsonObject &state, const QString &username)
{
    for (const QJsonValue &account : state.value(QStringLiteral("accounts")).toArray()) {
        if (account.toObject().value(QStringLiteral("username")).toString() == username)
            return account.toObject();
    }
    return {};
}

// The percent-decoded id that follows `prefix` in the request's path.
inline QString idAfter(const HttpRecordedRequest &request, const QByteArray &prefix)
{
    return QUrl::fromPercentEncoding(FakeBackend::servicePath(request).mid(prefix.size()));
}

inline QJsonArray array(FakeBackend &backend, const QString &key) { return backend.state().value(key).toArray(); }
inline void setArray(FakeBackend &backend, const QString &key, const QJsonArray &items)
{
    backend.state().insert(key, items);
}

inline qsizetype indexById(const QJsonArray &items, const QString &id)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).toObject().value(QStringLiteral("id")).toString() == id)
            return i;
    }
    return -1;
}

inline QJsonObject findById(const QJsonArray &items, const QString &id)
{
    const qsizetype index = indexById(items, id);
    return index < 0 ? QJsonObject() : items.at(index).toObject();
}

// A JSON value as the text the service compares it by ("1" for 1, "1" for "1").
inline QString text(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return {};
}

// One page of `items` in the page envelope; the page number counts from 1.
// The slice of `total` items the body's page shows. Clamped so that no request can make the
// arithmetic overflow.
struct PageWindow {
    qsizetype first = 0;
    qsizetype end = 0;
    qint64 pageSize = 1;
};
inline PageWindow pageWindow(qsizetype total, const QJsonObject &body, qint64 defaultSize = 20)
{
    const qint64 pageIndex = std::clamp<qint64>(body.value(QStringLiteral("pageIndex")).toInteger(1), 1, 1'000'000);
    const qint64 pageSize = std::clamp<qint64>(body.value(QStringLiteral("pageSize")).toInteger(defaultSize), 1, 1000);
    const qint64 first = std::min<qint64>((pageIndex - 1) * pageSize, total);
    return {qsizetype(first), qsizetype(std::min<qint64>(first + pageSize, total)), pageSize};
}

inline QJsonObject pageAnswer(const QJsonArray &list, qsizetype total, qint64 pageSize)
{
    return {{QStringLiteral("list"), list},
            {QStringLiteral("total"), total},
            {QStringLiteral("pages"), (total + pageSize - 1) / pageSize}};
}

inline QJsonObject page(const QJsonArray &items, const QJsonObject &body, qint64 defaultSize = 20)
{
    const PageWindow window = pageWindow(items.size(), body, defaultSize);
    QJsonArray list;
    for (qsizetype i = window.first; i < window.end; ++i)
        list.append(items.at(i));
    return pageAnswer(list, items.size(), window.pageSize);
}

// Every route answers 401 without a known session token.
template <typename F>
FakeBackend::Route guarded(FakeBackend &backend, F handler)
{
    return [&backend, handler](const HttpRecordedRequest &request) {
        if (auto refused = backend.requireSession(request))
            return *refused;
        return handler(request);
    };
}

// A guarded route for "<prefix><id>"; `handler` gets the percent-decoded id.
template <typename F>
void routeById(FakeBackend &backend, const QByteArray &prefix, F handler)
{
    backend.routePrefix(prefix, guarded(backend, [prefix, handler](const HttpRecordedRequest &request) {
                            return handler(idAfter(request, prefix));
                        }));
}

// A fresh id "<prefix>-<n>" not yet used in `items`.
inline QString nextId(const QJsonArray &items, const QString &prefix)
{
    for (qsizetype n = items.size() + 1;; ++n) {
        const QString id = prefix + u'-' + QString::number(n);
        if (indexById(items, id) < 0)
            return id;
    }
}

inline QString now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

inline HttpResponse notFound() { return FakeBackend::fail(500, QStringLiteral("记录不存在")); }
// The service's answer to a body that does not have the agreed shape.
inline HttpResponse malformed(const QString &key)
{
    return FakeBackend::fail(400, QStringLiteral("参数格式错误：") + key);
}

// The body's members under `keys` when each is a JSON string; otherwise the first key that is not.
inline std::optional<QString> missingText(const QJsonObject &body, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        if (!body.value(QLatin1String(key)).isString())
            return QString::fromLatin1(key);
    }
    return std::nullopt;
}

// A JSON array held as text, or nothing.
inline std::optional<QJsonArray> arrayInText(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

// A stored id list: comma text, trimmed, without empties, "none" or repeats.
inline QStringList idList(const QString &text)
{
    QStringList ids;
    for (const QString &piece : text.split(u',')) {
        const QString id = piece.trimmed();
        if (!id.isEmpty() && id.compare(QStringLiteral("none"), Qt::CaseInsensitive) != 0 && !ids.contains(id))
            ids.append(id);
    }
    return ids;
}

} // namespace FakeRoutes
