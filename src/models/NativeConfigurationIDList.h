#pragma once

// Turns every stored form of template and mapping id lists into clean, ordered, duplicate-free lists.

#include "core/FlexibleValues.h"

#include <QStringList>

namespace NativeConfigurationIDList {
QStringList parse(const std::optional<QString> &text);
QStringList parse(const NativeJSONValue &value);
QStringList normalize(const QStringList &ids);
QStringList setting(const QString &id, bool selected, const QStringList &ids);
QStringList resolveCanonicalWithDerivedFallback(const std::optional<QString> &canonical, const QStringList &derived);
} // namespace NativeConfigurationIDList

// A lenient id list: null gives an empty list; any other value goes through the id-list rules.
struct StringListValue {
    QStringList value;

    // Throws JsonDecodeError only for a number the decimal type cannot hold.
    static StringListValue fromJson(const QJsonValue &json);
    bool operator==(const StringListValue &) const = default;
};
