#pragma once

// How the comment rule editor judges and tidies segments. Pure functions.

#include "CommentModels.h"

namespace CommentEditor {
QString kind(const CommentRule &rule);
std::pair<QString, QString> rangeFields(const CommentRule &rule);
QString lengthText(const CommentRule &rule);
bool isIncomplete(const CommentRule &rule);
std::optional<QString> rowError(const CommentRule &rule, const std::optional<CommentRule> &previous);
std::optional<QString> inlineError(const CommentRule &rule, const std::optional<CommentRule> &previous);
std::optional<QString> validationError(const QList<CommentRule> &rules);
bool hasDraftContent(const QList<CommentRule> &rules);
CommentRule normalized(const CommentRule &rule);
} // namespace CommentEditor

namespace CommentSimulation {
struct Result {
    bool matched = false;
    QString reason;
    // When the comment ran out before a segment: the same shortfall as the examples word it
    // ("缺少…"), built from the segment rather than from the reason's text.
    QString shortfall;
    // Characters were left after the last segment.
    bool leftOver = false;
};
QString commentPreviewComponent(const CommentRule &rule, quint64 variant);
QString commentPreviewExample(const QList<CommentRule> &rules, quint64 variant);
Result evaluateCommentRules(const QList<CommentRule> &rules, const QString &content);
} // namespace CommentSimulation
