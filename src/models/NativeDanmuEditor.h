#pragma once

// How the comment rule editor judges and tidies segments. Pure functions.

#include "NativeDanmuModels.h"

namespace NativeDanmuEditor {
QString kind(const NativeDanmuRule &rule);
std::pair<QString, QString> rangeFields(const NativeDanmuRule &rule);
QString lengthText(const NativeDanmuRule &rule);
bool isIncomplete(const NativeDanmuRule &rule);
std::optional<QString> rowError(const NativeDanmuRule &rule, const std::optional<NativeDanmuRule> &previous);
std::optional<QString> inlineError(const NativeDanmuRule &rule, const std::optional<NativeDanmuRule> &previous);
std::optional<QString> validationError(const QList<NativeDanmuRule> &rules);
bool hasDraftContent(const QList<NativeDanmuRule> &rules);
NativeDanmuRule normalized(const NativeDanmuRule &rule);
} // namespace NativeDanmuEditor

namespace NativeDanmuSimulation {
struct Result {
    bool matched = false;
    QString reason;
    // When the comment ran out before a segment: the same shortfall as the examples word it
    // ("缺少…"), built from the segment rather than from the reason's text.
    QString shortfall;
    // Characters were left after the last segment.
    bool leftOver = false;
};
QString danmuPreviewComponent(const NativeDanmuRule &rule, quint64 variant);
QString danmuPreviewExample(const QList<NativeDanmuRule> &rules, quint64 variant);
Result evaluateDanmuRules(const QList<NativeDanmuRule> &rules, const QString &content);
} // namespace NativeDanmuSimulation
