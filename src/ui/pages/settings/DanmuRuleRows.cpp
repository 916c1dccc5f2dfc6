// The comment rule editor's rows: adding, choosing a kind, moving, removing, the modes' drafts and
// the fields each row shows.

#include "DanmuRuleEditor.h"

#include "models/DanmuEditor.h"
#include "models/TextRules.h"

namespace {
// Row ids reach the views in this one form, upper case without braces: {0a1b...} becomes 0A1B....
// rowItems compares the focused id with it as plain text, so an id in another form would match no
// row.
QString danmuRowIdText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
} // namespace

// ---- row operations ----

qsizetype DanmuRuleEditor::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_danmuRules.size(); ++i) {
        if (m_danmuRules.at(i).id == id)
            return i;
    }
    return -1;
}

DanmuRule DanmuRuleEditor::keywordRow(const QString &mode) const
{
    DanmuRule row;
    row.templateElement = mode;
    return row;
}

// Gives the id of the row to fill in next, which may be an old one: a row still waiting for its
// word is returned instead of adding another. Nullopt means no row could be added.
std::optional<QUuid> DanmuRuleEditor::appendDanmuEditorRow()
{
    if (const auto waiting = danmuKeywordNeedingInputID())
        return waiting;
    if (!canAppendDanmuRow())
        return std::nullopt;
    const QString mode = danmuRuleMode();
    DanmuRule row = keywordRow(mode == formatMode ? QString() : mode);
    m_danmuRules.append(row);
    touch();
    return m_danmuRules.last().id;
}

// Rebuilds the row from defaults under its old id, so the value, length and number type it had are
// dropped. A kind that matches no branch leaves templateElement empty.
void DanmuRuleEditor::setDanmuEditorKind(const QUuid &id, const QString &kind)
{
    QList<DanmuRule> rules = m_danmuRules;
    // With no stored rows, the placeholder is what the user edits. Copying it in makes it the
    // first stored row under the same id.
    if (rules.isEmpty() && id == m_emptyDanmuEditorRow.id)
        rules = {m_emptyDanmuEditorRow};
    qsizetype index = -1;
    for (qsizetype i = 0; i < rules.size() && index < 0; ++i) {
        if (rules.at(i).id == id)
            index = i;
    }
    if (index < 0)
        return;
    DanmuRule row;
    row.id = id;
    row.templateElement.clear();
    if (kind == DanmuNumberType::random || kind == DanmuNumberType::fixed || kind == DanmuNumberType::multiple
        || kind == DanmuNumberType::range) {
        // The four number kinds share one templateElement and are told apart by numberType. Only
        // random and range get a starting value here.
        row.templateElement = DanmuRuleKind::number;
        row.numberType = kind;
        if (kind == DanmuNumberType::random)
            row.elementValue = QStringLiteral("9(任意数字)");
        else if (kind == DanmuNumberType::range)
            row.elementValue = QStringLiteral("1~99");
    } else if (kind == QLatin1String("text")) {
        row.templateElement = DanmuRuleKind::text;
    } else if (kind == QLatin1String("symbol")) {
        row.templateElement = DanmuRuleKind::symbol;
        row.elementValue = QStringLiteral("**");
        row.maxLength = 2;
    }
    rules[index] = row;
    setDanmuRules(rules);
}

void DanmuRuleEditor::removeDanmuEditorRule(const QUuid &id)
{
    // Read before the removal, since an emptied list can no longer tell which mode it held.
    const QString mode = danmuRuleMode();
    QList<DanmuRule> rules = m_danmuRules;
    rules.removeIf([&id](const DanmuRule &rule) { return rule.id == id; });
    // A keyword mode lives in its rows: keep one empty word so the mode survives.
    if (rules.isEmpty() && mode != formatMode)
        rules = {keywordRow(mode)};
    setDanmuRules(rules);
}

// Swaps two rows and shifts none: an offset of 2 from row 0 exchanges rows 0 and 2 and leaves row
// 1. A target outside the list is ignored, so in a list of three, row 2 moved by 1 gives 3 and
// nothing happens.
void DanmuRuleEditor::moveDanmuEditorRule(const QUuid &id, int offset)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    const qsizetype target = index + offset;
    if (target < 0 || target >= m_danmuRules.size())
        return;
    QList<DanmuRule> rules = m_danmuRules;
    rules.swapItemsAt(index, target);
    setDanmuRules(rules);
}

void DanmuRuleEditor::setDanmuRuleMode(const QString &mode)
{
    const QString current = danmuRuleMode();
    if (mode == current)
        return;
    // The rows are parked under the mode being left before setDanmuRules replaces them, so
    // switching back restores them. A keyword mode without a draft starts with one empty word.
    if (current == formatMode)
        m_completeDanmuDraft = m_danmuRules;
    else
        m_keywordDanmuDrafts.insert(current, m_danmuRules);
    if (mode == formatMode)
        setDanmuRules(m_completeDanmuDraft);
    else
        setDanmuRules(m_keywordDanmuDrafts.value(mode, {keywordRow(mode)}));
}

// The typed name is cleared with the drafts, so a caller that wants a name must set it afterwards,
// as cancelDanmuChanges does.
void DanmuRuleEditor::clearDanmuModeDrafts()
{
    m_completeDanmuDraft.clear();
    m_keywordDanmuDrafts.clear();
    m_danmuTemplateName.clear();
}

void DanmuRuleEditor::cancelDanmuChanges()
{
    const QList<DanmuRule> rules = baselineRules();
    const QString name = baselineName();
    clearDanmuModeDrafts();
    m_danmuTemplateName = name;
    setDanmuRules(rules);
}

// ---- field binding ----

QString DanmuRuleEditor::fieldText(const DanmuRule &rule, const QString &field) const
{
    // The live row with the same id wins over the copy passed in, which may be out of date. The
    // copy is read only if no row has that id.
    DanmuRule current = rule;
    for (const DanmuRule &row : danmuEditableRules()) {
        if (row.id == rule.id) {
            current = row;
            break;
        }
    }
    if (field == QLatin1String("min"))
        return DanmuEditor::rangeFields(current).first;
    if (field == QLatin1String("max"))
        return DanmuEditor::rangeFields(current).second;
    if (field == QLatin1String("length"))
        return DanmuEditor::lengthText(current);
    return current.elementValue;
}

void DanmuRuleEditor::setFieldText(const DanmuRule &rule, const QString &field, const QString &text)
{
    QList<DanmuRule> rules = m_danmuRules;
    if (rules.isEmpty() && rule.id == m_emptyDanmuEditorRow.id)
        rules = {m_emptyDanmuEditorRow};
    qsizetype index = -1;
    for (qsizetype i = 0; i < rules.size() && index < 0; ++i) {
        if (rules.at(i).id == rule.id)
            index = i;
    }
    if (index < 0)
        return;
    DanmuRule &entry = rules[index];
    if (field == QLatin1String("min") || field == QLatin1String("max")) {
        // A "~" inside a bound would split the pair into three pieces, both bounds would read
        // empty and the next keystroke would erase the other one: a typed bound never holds it.
        QString bound = text;
        bound.remove(u'~');
        // Only the edited bound changes: with 1~99 stored, typing 5 as min gives 5~99. Typing 5~
        // gives the same, as the mark is dropped first.
        const auto [low, high] = DanmuEditor::rangeFields(entry);
        entry.elementValue = field == QLatin1String("min") ? bound + u'~' + high : low + u'~' + bound;
    } else if (field == QLatin1String("length")) {
        // The text is kept as typed beside the parsed number, so input that is no whole number
        // stays in elementValue while maxLength becomes 0.
        entry.elementValue = text;
        entry.maxLength = TextRules::wholeNumber(text).value_or(0);
    } else {
        entry.elementValue = text;
    }
    setDanmuRules(rules);
}

// ---- for the views ----

QVariantList DanmuRuleEditor::rowItems() const
{
    const QList<DanmuRule> rules = danmuEditableRules();
    QVariantList rows;
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const DanmuRule &rule = rules.at(i);
        // The row before goes to inlineError for format rows only; keyword rows are checked on
        // their own.
        const std::optional<DanmuRule> previous = i > 0 ? std::optional(rules.at(i - 1)) : std::nullopt;
        const bool keyword = isKeywordMode(rule.templateElement.toUpper());
        const auto error = DanmuEditor::inlineError(rule, keyword ? std::nullopt : previous);
        const QString kind = DanmuEditor::kind(rule);
        rows.append(QVariantMap{{QStringLiteral("id"), danmuRowIdText(rule.id)},
                                {QStringLiteral("index"), int(i)},
                                {QStringLiteral("kind"), kind},
                                {QStringLiteral("templateElement"), rule.templateElement},
                                {QStringLiteral("value"), rule.elementValue},
                                {QStringLiteral("min"), fieldText(rule, QStringLiteral("min"))},
                                {QStringLiteral("max"), fieldText(rule, QStringLiteral("max"))},
                                {QStringLiteral("length"), fieldText(rule, QStringLiteral("length"))},
                                {QStringLiteral("error"), error.value_or(QString())},
                                {QStringLiteral("offersFixed"), kind == DanmuNumberType::fixed},
                                {QStringLiteral("focused"), danmuRowIdText(rule.id) == m_focusedKeywordId}});
    }
    return rows;
}

void DanmuRuleEditor::setFocusedKeywordId(const QString &id)
{
    if (m_focusedKeywordId == id)
        return;
    m_focusedKeywordId = id;
    touch();
}

QString DanmuRuleEditor::addRow()
{
    const bool keyword = danmuRuleMode() != formatMode;
    // In a keyword mode the focus follows the returned row, new or waiting, and is cleared when
    // there is none. Format mode leaves the focus alone.
    const std::optional<QUuid> id = appendDanmuEditorRow();
    if (keyword)
        setFocusedKeywordId(id ? danmuRowIdText(*id) : QString());
    return id ? danmuRowIdText(*id) : QString();
}

void DanmuRuleEditor::chooseKind(const QString &rowId, const QString &kind)
{
    setDanmuEditorKind(QUuid::fromString(rowId), kind);
}

void DanmuRuleEditor::removeRow(const QString &rowId) { removeDanmuEditorRule(QUuid::fromString(rowId)); }

void DanmuRuleEditor::moveRow(const QString &rowId, int offset) { moveDanmuEditorRule(QUuid::fromString(rowId), offset); }

QString DanmuRuleEditor::rowField(const QString &rowId, const QString &field) const
{
    // Only the id of the probe matters while a row carries it; fieldText then reads that row.
    DanmuRule probe;
    probe.id = QUuid::fromString(rowId);
    return fieldText(probe, field);
}

void DanmuRuleEditor::setRowField(const QString &rowId, const QString &field, const QString &text)
{
    // An id that matches no row changes nothing.
    DanmuRule probe;
    probe.id = QUuid::fromString(rowId);
    setFieldText(probe, field, text);
}
