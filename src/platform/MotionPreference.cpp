/*
 * Settles one yes or no from an environment text and a stored variant. The overload without
 * arguments gathers both and passes them to the other, which reads no outside state and so gives
 * the same answer for the same inputs.
 */
#include "MotionPreference.h"

#include "UserDefaults.h"

#include <QtGlobal>

namespace MotionPreference {
const QString environmentVariable = QStringLiteral("NIMBREL_REDUCE_MOTION");
const QString storageKey = QStringLiteral("nimbrel.accessibility.reduceMotion");

namespace {
std::optional<bool> parse(const QString &text)
{
    const QString value = text.trimmed().toLower();
    if (value == u"1" || value == u"true" || value == u"yes" || value == u"on")
        return true;
    if (value == u"0" || value == u"false" || value == u"no" || value == u"off")
        return false;
    // Kept apart from false so that an unrecognised environment text, an empty one included, falls
    // through to the stored value.
    return std::nullopt;
}
} // namespace

bool reduceMotion(const std::optional<QString> &environment, const QVariant &stored)
{
    if (environment) {
        if (const auto chosen = parse(*environment))
            return *chosen;
    }
    switch (stored.typeId()) {
    case QMetaType::Bool:
        return stored.toBool();
    case QMetaType::QString:
        // Stored texts follow the same words: " Yes " turns it on, while "maybe" leaves it off.
        return parse(stored.toString()).value_or(false);
    default:
        // A number or anything else stored by hand: only a plain 1 counts.
        return stored.isValid() && stored.toString() == u"1";
    }
}

bool reduceMotion()
{
    std::optional<QString> environment;
    if (qEnvironmentVariableIsSet(environmentVariable.toLatin1().constData()))
        environment = qEnvironmentVariable(environmentVariable.toLatin1().constData());
    return reduceMotion(environment, UserDefaults::standard().value(storageKey));
}
} // namespace MotionPreference
