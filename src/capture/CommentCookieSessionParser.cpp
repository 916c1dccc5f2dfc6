/*
 * Turns a room's stored session text into a Cookie header value, and separately looks up a
 * platform key in it. Both entry points try the text as a JSON object: for the header, text that
 * is not one is used as it stands, while the platform lookup gives up. Inside an object, keys
 * holding plain text are searched before keys holding a map or list, which are flattened into
 * name=value pairs. Nothing is kept between calls.
 */
#include "CommentCookieSessionParser.h"

#include "core/FlexibleValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {
const QStringList cookieTextKeys = {QStringLiteral("cookie"),        QStringLiteral("cookies"),
                                    QStringLiteral("cookieHeader"),  QStringLiteral("cookie_header"),
                                    QStringLiteral("liveSession"),   QStringLiteral("session")};
// Three of these names are also in cookieTextKeys: a non-blank string under them is taken in the
// first pass, an object or array in the second.
const QStringList cookieContainerKeys = {QStringLiteral("cookies"), QStringLiteral("cookieMap"),
                                         QStringLiteral("cookie"), QStringLiteral("session")};
const QStringList platformKeys = {QStringLiteral("platform"), QStringLiteral("platformKey"),
                                  QStringLiteral("platform_key")};
// A JSON null renders as this marker, which lets fromCookieMap leave such entries out.
const QString nullText = QStringLiteral("<null>");

// A value as string interpolation renders it.
QString render(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return jsonNumberText(value);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Null:
        return nullText;
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // A missing key arrives as Undefined and renders empty, so fromCookieItems skips an item
    // without a name or value.
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

// Blank and null entries are dropped: {"b":true,"a":" x ","c":null} gives "a=x; b=1". Sorting the
// finished pairs makes the result independent of the order in the stored text.
QString fromCookieMap(const QJsonObject &map)
{
    QStringList pairs;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString value = trimmedUnicode(render(it.value()));
        if (value.isEmpty() || value == nullText)
            continue;
        pairs.append(it.key() + u'=' + value);
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs.join(QStringLiteral("; "));
}

// Keeps the order of the list and repeated names; fields other than name and value are ignored.
QString fromCookieItems(const QJsonArray &items)
{
    QStringList pairs;
    for (const QJsonValue &item : items) {
        const QJsonObject object = item.toObject();
        const QString name = trimmedUnicode(render(object.value(QStringLiteral("name"))));
        const QString value = trimmedUnicode(render(object.value(QStringLiteral("value"))));
        if (!name.isEmpty() && !value.isEmpty())
            pairs.append(name + u'=' + value);
    }
    return pairs.join(QStringLiteral("; "));
}

// The first usable key wins: {"cookie":"","cookies":{"a":"1"}} passes over the blank text and
// gives "a=1".
std::optional<QString> fromJSONObject(const QJsonObject &object)
{
    for (const QString &key : cookieTextKeys) {
        const QJsonValue value = object.value(key);
        if (value.isString() && !trimmedUnicode(value.toString()).isEmpty())
            return value.toString();
    }
    for (const QString &key : cookieContainerKeys) {
        const QJsonValue value = object.value(key);
        if (value.isObject())
            return fromCookieMap(value.toObject());
        if (value.isArray()) {
            const QJsonArray items = value.toArray();
            // A list with a non-object item is passed over and the next key tried; an empty list
            // passes this test and ends the search with an empty text.
            if (std::all_of(items.begin(), items.end(), [](const QJsonValue &item) { return item.isObject(); }))
                return fromCookieItems(items);
        }
    }
    return std::nullopt;
}

std::optional<QJsonObject> parseObject(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Applied to the final text because a JSON string can hold an escaped line break in its middle,
// where trimming does not reach.
bool isHeaderSafe(const QString &text)
{
    return !text.contains(u'\r') && !text.contains(u'\n') && !text.contains(QChar(0));
}
} // namespace

QString CommentCookieSessionParser::cookieHeader(const std::optional<QString> &liveSession)
{
    if (!liveSession)
        return QString();
    const QString trimmed = trimmedUnicode(*liveSession);
    if (trimmed.isEmpty())
        return QString();
    const auto object = parseObject(trimmed);
    // An object without a usable key gives an empty header, so raw JSON is not sent as a cookie.
    const QString header = object ? fromJSONObject(*object).value_or(QString()) : trimmed;
    // A header with a line break or NUL could smuggle further headers; it is not used at all.
    return isHeaderSafe(header) ? header : QString();
}

std::optional<QString> CommentCookieSessionParser::platformKey(const std::optional<QString> &liveSession)
{
    if (!liveSession)
        return std::nullopt;
    const auto object = parseObject(*liveSession);
    if (!object)
        return std::nullopt;
    for (const QString &key : platformKeys) {
        const QJsonValue value = object->value(key);
        if (!value.isString())
            continue;
        // " TikTok " becomes "tiktok"; a blank string lets the next key be tried.
        const QString normalised = trimmedUnicode(value.toString()).toLower();
        if (!normalised.isEmpty())
            return normalised;
    }
    return std::nullopt;
}
