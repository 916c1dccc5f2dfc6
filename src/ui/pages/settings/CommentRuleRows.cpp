// The comment rule editor's rows: adding, choosing a kind, moving, removing, the modes' drafts and
// the fields each row shows.

#include "CommentRuleEditor.h"

#include "models/CommentEditor.h"
#include "models/TextRules.h"

namespace {
// Row ids are compared as text with the focused id, so both sides must use this one form: upper
// case, no braces. QUuid::fromString() reads it back.
QString commentRowIdText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
} // namespace

// ---- row operations ----

qsizetype CommentRuleEditor::indexOf(const QUuid &id) const
{
    // Searches stored rows only. The placeholder is not among them, so trying to move it gives -1
    // and does nothing.
    for (qsizetype i = 0; i < m_commentRules.size(); ++i) {
        if (m_commentRules.at(i).id == id)
            return i;
    }
    return -1;
}

CommentRule CommentRuleEditor::keywordRow(const QString &mode) const
{
    CommentRule row;
    // The element alone makes commentRuleMode() report this mode when the row stands first.
    row.templateElement = mode;
    return row;
}

std::optional<QUuid> CommentRuleEditor::appendCommentEditorRow()
{
    // In a keyword mode an unfinished row is handed back for reuse, so repeated presses of the add
    // button do not pile up blank words.
    if (const auto waiting = commentKeywordNeedingInputID())
        return waiting;
    if (!canAppendCommentRow())
        return std::nullopt;
    const QString mode = commentRuleMode();
    // A format row starts without a kind, a keyword row carries its mode. The list is not empty at
    // this point, because canAppendCommentRow() refuses while only the placeholder is shown;
    // appending thus leaves the first row, and with it the mode, unchanged.
    CommentRule row = keywordRow(mode == formatMode ? QString() : mode);
    m_commentRules.append(row);
    touch();
    return m_commentRules.last().id;
}

void CommentRuleEditor::setCommentEditorKind(const QUuid &id, const QString &kind)
{
    QList<CommentRule> rules = m_commentRules;
    // Choosing a kind on the placeholder turns it into the first stored row under the same id.
    if (rules.isEmpty() && id == m_emptyCommentEditorRow.id)
        rules = {m_emptyCommentEditorRow};
    qsizetype index = -1;
    for (qsizetype i = 0; i < rules.size() && index < 0; ++i) {
        if (rules.at(i).id == id)
            index = i;
    }
    if (index < 0)
        return;
    // Starts from a fresh row and keeps only the id, so values and limits of the former kind do
    // not leak into the new one. A kind not listed below leaves the element blank.
    CommentRule row;
    row.id = id;
    row.templateElement.clear();
    if (kind == CommentNumberType::random || kind == CommentNumberType::fixed || kind == CommentNumberType::multiple
        || kind == CommentNumberType::range) {
        // The four number kinds share one element and differ in numberType. Random and range get a
        // starting value here; fixed and multiple are given none.
        row.templateElement = CommentRuleKind::number;
        row.numberType = kind;
        if (kind == CommentNumberType::random)
            row.elementValue = QStringLiteral("9(任意数字)");
        else if (kind == CommentNumberType::range)
            row.elementValue = QStringLiteral("1~99");
    } else if (kind == QLatin1String("text")) {
        row.templateElement = CommentRuleKind::text;
    } else if (kind == QLatin1String("symbol")) {
        row.templateElement = CommentRuleKind::symbol;
        // Value and length are set together here, as they are when the length field is edited in
        // setFieldText().
        row.elementValue = QStringLiteral("**");
        row.maxLength = 2;
    }
    rules[index] = row;
    setCommentRules(rules);
}

void CommentRuleEditor::removeCommentEditorRule(const QUuid &id)
{
    // Read before the removal: once the list is empty, commentRuleMode() would answer FORMAT and
    // the keyword mode would be lost. In format mode an empty list is fine, since the placeholder
    // then takes over.
    const QString mode = commentRuleMode();
    QList<CommentRule> rules = m_commentRules;
    rules.removeIf([&id](const CommentRule &rule) { return rule.id == id; });
    // A keyword mode lives in its rows: keep one empty word so the mode survives.
    if (rules.isEmpty() && mode != formatMode)
        rules = {keywordRow(mode)};
    setCommentRules(rules);
}

void CommentRuleEditor::moveCommentEditorRule(const QUuid &id, int offset)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    // A target outside the list is ignored, not clamped: in three rows, moving index 2 by 1 gives
    // 3 and nothing happens. The two rows trade places, so moving the first of a, b, c by 2 gives
    // c, b, a.
    const qsizetype target = index + offset;
    if (target < 0 || target >= m_commentRules.size())
        return;
    QList<CommentRule> rules = m_commentRules;
    rules.swapItemsAt(index, target);
    setCommentRules(rules);
}

void CommentRuleEditor::setCommentRuleMode(const QString &mode)
{
    const QString current = commentRuleMode();
    if (mode == current)
        return;
    // The rows are parked under the mode being left before they are replaced. Going from format to
    // contains for the first time parks the format rows and shows one empty contains row; going
    // back restores them. The name is shared by all modes and is not parked.
    if (current == formatMode)
        m_completeCommentDraft = m_commentRules;
    else
        m_keywordCommentDrafts.insert(current, m_commentRules);
    if (mode == formatMode)
        setCommentRules(m_completeCommentDraft);
    else
        setCommentRules(m_keywordCommentDrafts.value(mode, {keywordRow(mode)}));
}

void CommentRuleEditor::clearCommentModeDrafts()
{
    m_completeCommentDraft.clear();
    m_keywordCommentDrafts.clear();
    // The name goes as well, so a caller that wants to keep one must set it afterwards.
    m_danmuTemplateName.clear();
}

void CommentRuleEditor::cancelCommentChanges()
{
    const QList<CommentRule> rules = baselineRules();
    const QString name = baselineName();
    clearCommentModeDrafts();
    // Set after the clearing, which empties the name, and written directly so that
    // setCommentRules() announces name and rows in a single signal.
    m_danmuTemplateName = name;
    setCommentRules(rules);
}

// ---- field binding ----

QString CommentRuleEditor::fieldText(const CommentRule &rule, const QString &field) const
{
    // The caller's rule may be an old copy or carry just an id, so the live row with that id is
    // preferred; without a match the passed rule itself is read.
    CommentRule current = rule;
    for (const CommentRule &row : commentEditableRules()) {
        if (row.id == rule.id) {
            current = row;
            break;
        }
    }
    if (field == QLatin1String("min"))
        return CommentEditor::rangeFields(current).first;
    if (field == QLatin1String("max"))
        return CommentEditor::rangeFields(current).second;
    if (field == QLatin1String("length"))
        return CommentEditor::lengthText(current);
    return current.elementValue;
}

void CommentRuleEditor::setFieldText(const CommentRule &rule, const QString &field, const QString &text)
{
    QList<CommentRule> rules = m_commentRules;
    // Typing into the placeholder makes it a stored row, which is when the editor begins to differ
    // from an empty baseline.
    if (rules.isEmpty() && rule.id == m_emptyCommentEditorRow.id)
        rules = {m_emptyCommentEditorRow};
    qsizetype index = -1;
    for (qsizetype i = 0; i < rules.size() && index < 0; ++i) {
        if (rules.at(i).id == rule.id)
            index = i;
    }
    if (index < 0)
        return;
    CommentRule &entry = rules[index];
    if (field == QLatin1String("min") || field == QLatin1String("max")) {
        // A "~" inside a bound would split the pair into three pieces, both bounds would read
        // empty and the next keystroke would erase the other one: a typed bound never holds it.
        QString bound = text;
        bound.remove(u'~');
        // The other bound is read before the value is overwritten. With "1~99", typing 5 as the
        // minimum stores "5~99", and typing 20 as the maximum stores "1~20".
        const auto [low, high] = CommentEditor::rangeFields(entry);
        entry.elementValue = field == QLatin1String("min") ? bound + u'~' + high : low + u'~' + bound;
    } else if (field == QLatin1String("length")) {
        // The text is kept as typed so the field does not change under the user; text that is not
        // a whole number sets maxLength to 0.
        entry.elementValue = text;
        entry.maxLength = TextRules::wholeNumber(text).value_or(0);
    } else {
        entry.elementValue = text;
    }
    setCommentRules(rules);
}

// ---- for the views ----

QVariantList CommentRuleEditor::rowItems() const
{
    const QList<CommentRule> rules = commentEditableRules();
    QVariantList rows;
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const CommentRule &rule = rules.at(i);
        const std::optional<CommentRule> previous = i > 0 ? std::optional(rules.at(i - 1)) : std::nullopt;
        const bool keyword = isKeywordMode(rule.templateElement.toUpper());
        // A format row is checked against the row before it, because format rows match in
        // sequence. Keyword order does not matter, so no neighbour is passed.
        const auto error = CommentEditor::inlineError(rule, keyword ? std::nullopt : previous);
        const QString kind = CommentEditor::kind(rule);
        rows.append(QVariantMap{{QStringLiteral("id"), commentRowIdText(rule.id)},
                                {QStringLiteral("index"), int(i)},
                                {QStringLiteral("kind"), kind},
                                {QStringLiteral("templateElement"), rule.templateElement},
                                {QStringLiteral("value"), rule.elementValue},
                                {QStringLiteral("min"), fieldText(rule, QStringLiteral("min"))},
                                {QStringLiteral("max"), fieldText(rule, QStringLiteral("max"))},
                                {QStringLiteral("length"), fieldText(rule, QStringLiteral("length"))},
                                {QStringLiteral("error"), error.value_or(QString())},
                                {QStringLiteral("offersFixed"), kind == CommentNumberType::fixed},
                                {QStringLiteral("focused"), commentRowIdText(rule.id) == m_focusedKeywordId}});
    }
    return rows;
}

void CommentRuleEditor::setFocusedKeywordId(const QString &id)
{
    if (m_focusedKeywordId == id)
        return;
    m_focusedKeywordId = id;
    touch();
}

QString CommentRuleEditor::addRow()
{
    const bool keyword = commentRuleMode() != formatMode;
    const std::optional<QUuid> id = appendCommentEditorRow();
    // Focus goes to the new row or to the unfinished one handed back. When nothing can be added,
    // as with 20 filled words, the focus is cleared.
    if (keyword)
        setFocusedKeywordId(id ? commentRowIdText(*id) : QString());
    return id ? commentRowIdText(*id) : QString();
}

void CommentRuleEditor::chooseKind(const QString &rowId, const QString &kind)
{
    // Text that is not a UUID parses to a null id, and an id that matches no row is ignored by the
    // row operations.
    setCommentEditorKind(QUuid::fromString(rowId), kind);
}

void CommentRuleEditor::removeRow(const QString &rowId) { removeCommentEditorRule(QUuid::fromString(rowId)); }

void CommentRuleEditor::moveRow(const QString &rowId, int offset) { moveCommentEditorRule(QUuid::fromString(rowId), offset); }

QString CommentRuleEditor::rowField(const QString &rowId, const QString &field) const
{
    // Only the id matters: fieldText() looks up the live row by it. An unknown id reads the
    // probe's own default fields.
    CommentRule probe;
    probe.id = QUuid::fromString(rowId);
    return fieldText(probe, field);
}

void CommentRuleEditor::setRowField(const QString &rowId, const QString &field, const QString &text)
{
    // setFieldText() takes nothing but the id from the probe, so its default fields cannot
    // overwrite the stored row.
    CommentRule probe;
    probe.id = QUuid::fromString(rowId);
    setFieldText(probe, field, text);
}
