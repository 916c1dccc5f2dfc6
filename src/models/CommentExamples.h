#pragma once

// The comment rule editor's live preview: the example comments generated from the rules on
// screen, their verdicts, and the highlighted words of each. Pure functions of the editor state;
// nothing is cached, so every keystroke recomputes all of it.

#include "CommentModels.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace CommentExamples {

// One evaluated example comment.
struct PreviewRow {
    int id = 0;
    QString username;
    QString content;
    bool matched = false;
    QString reason;
    QStringList details;
    QString status;
    bool blocked = false;
};

// What the preview reads from the editor.
struct Input {
    QList<CommentRule> rules;    // the edited rows, as typed
    QString mode;                    // "FORMAT", "CONTAINS" or "BLOCK"
    QList<CommentRule> keywords; // the keyword rows with a non-blank word
    QList<CommentRule> overlay;  // the chosen block template's rules (CONTAINS mode only)
};

// A piece of a comment and how it is coloured.
struct Span {
    enum class Tone { plain, accent, danger };
    QString text;
    Tone tone = Tone::plain;
    bool operator==(const Span &) const = default;
};

inline constexpr int leadingScanLimit = 20; // characters; at most 19 are tried

QList<CommentRule> normalizedRules(const QList<CommentRule> &rules);
PreviewRow evaluate(const Input &input, const QString &content);
// Empty while the rules do not validate.
QList<PreviewRow> previewRows(const Input &input);
QList<Span> highlight(const Input &input, const QString &content);
// The sample text of each segment, and the whole sample comment.
QStringList assembledChips(const QList<CommentRule> &rules);
QString assembledExample(const QList<CommentRule> &rules);

} // namespace CommentExamples
