/*
 * Reduces id lists kept as comma text, JSON text or JSON values to one plain form. Text that opens
 * with a bracket is tried as JSON and otherwise split at commas; JSON arrays and objects are
 * walked by collect(). Each route ends in normalize(), which holds the rules for blanks, "none"
 * and duplicates. The resolve functions choose between two sources of the same list, and
 * StringListValue offers the parsing to JSON decoding.
 */
#include "ConfigurationIDList.h"

#include "JsonReaders.h"

#include <QSet>

namespace ConfigurationIDList {

namespace {
bool isNone(const QString &text) { return text.compare(u"none", Qt::CaseInsensitive) == 0; }

// Walks depth first, so ids keep their written order. An object contributes only what its "id"
// holds, and other kinds add nothing: [{"id":7},"8",[9]] gives 7, 8, 9.
void collect(const JSONValue &value, QStringList &out)
{
    switch (value.kind()) {
    case JSONValue::Kind::string:
        out.append(value.string());
        break;
    case JSONValue::Kind::number:
        out.append(value.number().toString());
        break;
    case JSONValue::Kind::object: {
        const auto it = value.object().constFind(QStringLiteral("id"));
        if (it != value.object().constEnd())
            collect(*it, out);
        break;
    }
    case JSONValue::Kind::array:
        for (const auto &item : value.array())
            collect(item, out);
        break;
    default:
        break;
    }
}
} // namespace

// Compares ids after trimming and keeps the first of each: " 7 ", "none", "7", "8" becomes "7",
// "8".
QStringList normalize(const QStringList &ids)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString &id : ids) {
        const QString trimmed = trimmedUnicode(id);
        if (trimmed.isEmpty() || isNone(trimmed) || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        result.append(trimmed);
    }
    return result;
}

QStringList parse(const std::optional<QString> &text)
{
    if (!text)
        return {};
    const QString trimmed = trimmedUnicode(*text);
    if (trimmed.isEmpty() || isNone(trimmed))
        return {};
    if (trimmed.startsWith(u'[') || trimmed.startsWith(u'{')) {
        try {
            // From the text itself: an id of 20 or 38 digits keeps every digit.
            return parse(JSONValue::parse(trimmed));
        } catch (const JsonDecodeError &) {
            // Not JSON, or a number the decimal type cannot hold: read as comma text below.
        }
    }
    return normalize(trimmed.split(u','));
}

QStringList parse(const JSONValue &value)
{
    switch (value.kind()) {
    case JSONValue::Kind::string:
        // A lone string goes back through the text parser, so "1,2" gives two ids. Strings inside
        // an array are taken whole by collect(), so ["1,2"] gives one.
        return parse(std::optional<QString>(value.string()));
    case JSONValue::Kind::number:
        return normalize({value.number().toString()});
    case JSONValue::Kind::object:
    case JSONValue::Kind::array: {
        QStringList ids;
        collect(value, ids);
        return normalize(ids);
    }
    default:
        return {};
    }
}

QStringList setting(const QString &id, bool selected, const QStringList &ids)
{
    const QString trimmed = trimmedUnicode(id);
    QStringList base = normalize(ids);
    // A blank id changes nothing, but the caller still gets the normalized list.
    if (trimmed.isEmpty())
        return base;
    if (selected) {
        if (!base.contains(trimmed))
            base.append(trimmed);
        return base;
    }
    base.removeAll(trimmed);
    return base;
}

QStringList resolveCanonicalWithDerivedFallback(const std::optional<QString> &canonical, const QStringList &derived)
{
    if (!canonical)
        return normalize(derived);
    const QStringList parsed = parse(canonical);
    const QString trimmed = trimmedUnicode(*canonical);
    // Blank or "none" is a deliberate empty choice, so the derived ids are not consulted. "[]"
    // also parses to nothing but passes this test and can fall back.
    if (trimmed.isEmpty() || isNone(trimmed))
        return parsed;
    if (parsed.size() > 1)
        return parsed;
    // With at most one canonical id, a non-empty derived list wins: "7" with derived 7 and 8 gives
    // both, while "7" with nothing derived stays 7.
    const QStringList fallback = normalize(derived);
    return fallback.isEmpty() ? parsed : fallback;
}

QStringList resolveWithTextFallback(const QStringList &ids, const std::optional<QString> &text)
{
    const QStringList normalized = normalize(ids);
    return normalized.isEmpty() ? parse(text) : normalized;
}

} // namespace ConfigurationIDList

StringListValue StringListValue::fromJson(const QJsonValue &json)
{
    if (json.isNull() || json.isUndefined())
        return {};
    return {ConfigurationIDList::parse(JSONValue::fromJson(json))};
}

std::optional<QStringList> StringListValue::optionalIn(const QJsonObject &object, const QString &key)
{
    if (auto list = JsonReaders::optionalRecord<StringListValue>(object, key, &StringListValue::fromJson))
        return list->value;
    return std::nullopt;
}
