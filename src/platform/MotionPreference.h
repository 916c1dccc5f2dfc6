#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// Whether the person asked for less motion on screen. Qt 6.4 reports no such system setting on
// any platform, so the choice comes from the environment (NIMBREL_REDUCE_MOTION set to 1 or 0),
// else from the user default "nimbrel.accessibility.reduceMotion"; it is off otherwise.
namespace MotionPreference {
extern const QString environmentVariable;
extern const QString storageKey;

// The decision from the two sources: a recognised environment value wins over the stored one.
bool reduceMotion(const std::optional<QString> &environment, const QVariant &stored);
// The decision for this process, read from the environment and the user defaults.
bool reduceMotion();
} // namespace MotionPreference
