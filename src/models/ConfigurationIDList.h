#pragma once

// Turns every stored form of template and mapping id lists into clean, ordered, duplicate-free lists.

#include "core/FlexibleValues.h"

#include <QStringList>

namespace ConfigurationIDList {
QStringList parse(const std::optional<QString> &text);
QStringList parse(const JSONValue &value);
QStringList normalize(const QStringList &ids);
QStringList setting(const QString &id, bool selected, const QStringList &ids);
QStringList resolveCanonicalWithDerivedFallback(const std::optional<QString> &canonical, const QStringList &derived);
// The ids of the list, normalized; when none remain, those parsed from the stored text.
QStringList resolveWithTextFallback(const QStringList &ids, const std::optional<QString> &text);
} // namespace ConfigurationIDList

// A lenient id list: null gives an empty list; any other value goes through the id-list rules.
struct StringListValue {
    QStringList value;

    // Throws JsonDecodeError only for a number the decimal type cannot hold.
    static StringListValue fromJson(const QJsonValue &json);
    // The key's list; absent for a missing key or null. Errors carry the key.
    static std::optional<QStringList> optionalIn(const QJsonObject &object, const QString &key);
    bool operator==(const StringListValue &) const = default;
};
