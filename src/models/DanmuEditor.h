#pragma once

// How the comment rule editor judges and tidies segments. Pure functions.

#include "DanmuModels.h"

namespace DanmuEditor {
QString kind(const DanmuRule &rule);
std::pair<QString, QString> rangeFields(const DanmuRule &rule);
QString lengthText(const DanmuRule &rule);
bool isIncomplete(const DanmuRule &rule);
std::optional<QString> rowError(const DanmuRule &rule, const std::optional<DanmuRule> &previous);
std::optional<QString> inlineError(const DanmuRule &rule, const std::optional<DanmuRule> &previous);
std::optional<QString> validationError(const QList<DanmuRule> &rules);
bool hasDraftContent(const QList<DanmuRule> &rules);
DanmuRule normalized(const DanmuRule &rule);
} // namespace DanmuEditor

namespace DanmuSimulation {
struct Result {
    bool matched = false;
    QString reason;
    // When the comment ran out before a segment: the same shortfall as the examples word it
    // ("缺少…"), built from the segment rather than from the reason's text.
    QString shortfall;
    // Characters were left after the last segment.
    bool leftOver = false;
};
QString danmuPreviewComponent(const DanmuRule &rule, quint64 variant);
QString danmuPreviewExample(const QList<DanmuRule> &rules, quint64 variant);
Result evaluateDanmuRules(const QList<DanmuRule> &rules, const QString &content);
} // namespace DanmuSimulation
