// The comment rule editor's preview: the assembled sample and the examples tried against the rows.

#include "DanmuRuleEditor.h"

#include "SettingsViewModel.h"

namespace {
// Flattens a preview row and its highlighted pieces into plain values for the views. The tone is
// an enum-like value and is passed as an int.
QVariantMap danmuPreviewRowMap(const DanmuExamples::PreviewRow &row, const QList<DanmuExamples::Span> &spans)
{
    QVariantList pieces;
    for (const DanmuExamples::Span &span : spans)
        pieces.append(QVariantMap{{QStringLiteral("text"), span.text}, {QStringLiteral("tone"), int(span.tone)}});
    return {{QStringLiteral("id"), row.id},
            {QStringLiteral("content"), row.content},
            {QStringLiteral("reason"), row.reason},
            {QStringLiteral("status"), row.status},
            {QStringLiteral("matched"), row.matched},
            {QStringLiteral("blocked"), row.blocked},
            {QStringLiteral("spans"), pieces}};
}
} // namespace

// ---- preview ----

QList<DanmuRule> DanmuRuleEditor::selectedDanmuBlockRules() const
{
    if (danmuRuleMode() != containsMode)
        return {};
    // An id that is no longer in the list matches nothing and yields no rows, so the preview then
    // runs without an overlay.
    for (const DanmuTemplateItem &item : m_workspace->danmuTemplates()) {
        if (item.id && *item.id == m_previewBlockId)
            return item.rules();
    }
    return {};
}

// Collects what the examples depend on in one place, so evaluation and highlighting work from the
// same rows, mode, words and overlay. The rows go in complete, while the keyword list leaves out
// blank words.
DanmuExamples::Input DanmuRuleEditor::previewInput() const
{
    return {m_danmuRules, danmuRuleMode(), danmuKeywords(), selectedDanmuBlockRules()};
}

QList<DanmuExamples::PreviewRow> DanmuRuleEditor::danmuPreviewRows() const
{
    return DanmuExamples::previewRows(previewInput());
}

DanmuExamples::PreviewRow DanmuRuleEditor::evaluateCurrentDanmu(const QString &content) const
{
    return DanmuExamples::evaluate(previewInput(), content);
}

QList<DanmuExamples::Span> DanmuRuleEditor::highlightedDanmu(const QString &content) const
{
    return DanmuExamples::highlight(previewInput(), content);
}

// ---- for the views ----

void DanmuRuleEditor::setPreviewBlockId(const QString &id)
{
    if (m_previewBlockId == id)
        return;
    // The id is stored without looking it up; selectedDanmuBlockRules resolves it against the
    // current list each time the preview is built.
    m_previewBlockId = id;
    touch();
}

QStringList DanmuRuleEditor::assembledChips() const { return DanmuExamples::assembledChips(m_danmuRules); }

QString DanmuRuleEditor::assembledExample() const { return DanmuExamples::assembledExample(m_danmuRules); }

// Sorts the examples into two groups and returns both even if one is empty. In block mode the
// split is blocked or not blocked; in the other modes it is matched or not matched.
QVariantList DanmuRuleEditor::exampleGroups() const
{
    // The input is built once, so that the rows and their highlights come from the same state.
    const DanmuExamples::Input input = previewInput();
    const QList<DanmuExamples::PreviewRow> rows = DanmuExamples::previewRows(input);
    const bool block = input.mode == blockMode;
    QVariantList first;
    QVariantList second;
    for (const DanmuExamples::PreviewRow &row : rows) {
        const QVariantMap item = danmuPreviewRowMap(row, DanmuExamples::highlight(input, row.content));
        // In block mode a row lands in exactly one group, whatever its matched flag says.
        if (block)
            (row.blocked ? first : second).append(item);
        else if (row.matched)
            first.append(item);
        else if (!row.blocked)
            second.append(item);
    }
    // tone: 0 success, 1 danger, 2 muted
    return {QVariantMap{{QStringLiteral("title"), block ? QStringLiteral("会屏蔽") : QStringLiteral("匹配")},
                        {QStringLiteral("symbol"), block ? QStringLiteral("nosign") : QStringLiteral("checkmark.circle.fill")},
                        {QStringLiteral("tone"), block ? 1 : 0},
                        {QStringLiteral("rows"), first}},
            QVariantMap{{QStringLiteral("title"), block ? QStringLiteral("不屏蔽") : QStringLiteral("不匹配")},
                        {QStringLiteral("symbol"), block ? QStringLiteral("minus.circle.fill") : QStringLiteral("xmark.circle.fill")},
                        {QStringLiteral("tone"), block ? 2 : 1},
                        {QStringLiteral("rows"), second}}};
}

// Supplies the third group, which exists only in CONTAINS mode, where an overlay of block words
// can be tried. In the other modes it is empty.
QVariantList DanmuRuleEditor::blockedGroupRows() const
{
    const DanmuExamples::Input input = previewInput();
    if (input.mode != containsMode)
        return {};
    QVariantList rows;
    for (const DanmuExamples::PreviewRow &row : DanmuExamples::previewRows(input)) {
        if (row.blocked)
            rows.append(danmuPreviewRowMap(row, DanmuExamples::highlight(input, row.content)));
    }
    return rows;
}

// An empty text means the rows are valid and the examples can be shown. The template's name has no
// influence, since rulesValid checks the rows alone.
QString DanmuRuleEditor::examplesHint() const
{
    if (rulesValid())
        return {};
    const QString mode = danmuRuleMode();
    if (mode == formatMode)
        return QStringLiteral("填写格式后，自动显示匹配结果。");
    return mode == blockMode ? QStringLiteral("填好关键词后，自动显示屏蔽结果。")
                             : QStringLiteral("填好关键词后，自动显示匹配结果。");
}

// Reminds the user that the preview shows one condition only: a block rule does not decide
// printing alone, and a match can still be stopped by other conditions.
QString DanmuRuleEditor::examplesCaption() const
{
    return danmuRuleMode() == blockMode ? QStringLiteral("是否打印，还要看匹配规则。")
                                        : QStringLiteral("匹配后仍需通过屏蔽、重复过滤等条件。");
}

QVariantList DanmuRuleEditor::overlayOptions() const
{
    // The first option has an empty id and serves as the "nothing chosen" entry.
    QVariantList options{QVariantMap{{QStringLiteral("id"), QString()}, {QStringLiteral("name"), QStringLiteral("选择屏蔽规则")}}};
    for (const DanmuTemplateItem &item : m_workspace->danmuTemplates()) {
        const QList<DanmuRule> rules = item.rules();
        // Only templates whose first row is a block row can be laid over the preview; a template
        // without rows has no first row to read and is skipped before that test.
        if (rules.isEmpty() || rules.first().templateElement != blockMode)
            continue;
        // The template open in the editor is left out, so it cannot be chosen as an overlay on
        // itself.
        if (item.id && *item.id == m_selectedDanmuTemplateId)
            continue;
        options.append(QVariantMap{{QStringLiteral("id"), item.id.value_or(QString())},
                                   {QStringLiteral("name"), item.displayName()}});
    }
    return options;
}
