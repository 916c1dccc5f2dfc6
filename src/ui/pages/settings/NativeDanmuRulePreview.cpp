// The comment rule editor's preview: the assembled sample and the examples tried against the rows.

#include "NativeDanmuRuleEditor.h"

#include "NativeSettingsViewModel.h"

namespace {
// Runs sample comments through the rule being edited and shapes the results as variant maps and
// lists for the views. The rows, mode, keywords and an optional overlaid block template are packed
// by previewInput(), and both matching and highlighting work from that bundle, so a row's verdict
// and its coloured spans come from the same rules. The grouped lists are rebuilt on each call and
// nothing is cached here. The only state changed here is the chosen block template id, which feeds
// back in through selectedDanmuBlockRules().
QVariantMap danmuPreviewRowMap(const NativeDanmuExamples::PreviewRow &row, const QList<NativeDanmuExamples::Span> &spans)
{
    QVariantList pieces;
    // The tone enum is flattened to an int so that a view can read it as a plain number.
    for (const NativeDanmuExamples::Span &span : spans)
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

QList<NativeDanmuRule> NativeDanmuRuleEditor::selectedDanmuBlockRules() const
{
    // A block template can be laid over a contains rule only; in other modes the stored id is kept
    // but has no effect.
    if (danmuRuleMode() != containsMode)
        return {};
    for (const NativeDanmuTemplateItem &item : m_workspace->danmuTemplates()) {
        // A template without an id can never be picked, and if no id matches, the preview runs
        // with no block rules.
        if (item.id && *item.id == m_previewBlockId)
            return item.rules();
    }
    return {};
}

NativeDanmuExamples::Input NativeDanmuRuleEditor::previewInput() const
{
    return {m_danmuRules, danmuRuleMode(), danmuKeywords(), selectedDanmuBlockRules()};
}

QList<NativeDanmuExamples::PreviewRow> NativeDanmuRuleEditor::danmuPreviewRows() const
{
    return NativeDanmuExamples::previewRows(previewInput());
}

NativeDanmuExamples::PreviewRow NativeDanmuRuleEditor::evaluateCurrentDanmu(const QString &content) const
{
    return NativeDanmuExamples::evaluate(previewInput(), content);
}

QList<NativeDanmuExamples::Span> NativeDanmuRuleEditor::highlightedDanmu(const QString &content) const
{
    return NativeDanmuExamples::highlight(previewInput(), content);
}

// ---- for the views ----

void NativeDanmuRuleEditor::setPreviewBlockId(const QString &id)
{
    // Setting the same id again returns before touch(), so a view writing back the current value
    // causes no further update.
    if (m_previewBlockId == id)
        return;
    m_previewBlockId = id;
    touch();
}

QStringList NativeDanmuRuleEditor::assembledChips() const { return NativeDanmuExamples::assembledChips(m_danmuRules); }

QString NativeDanmuRuleEditor::assembledExample() const { return NativeDanmuExamples::assembledExample(m_danmuRules); }

QVariantList NativeDanmuRuleEditor::exampleGroups() const
{
    // One input serves both the evaluation and the highlighting of all rows, so the rules are
    // gathered once per call.
    const NativeDanmuExamples::Input input = previewInput();
    const QList<NativeDanmuExamples::PreviewRow> rows = NativeDanmuExamples::previewRows(input);
    const bool block = input.mode == blockMode;
    QVariantList first;
    QVariantList second;
    for (const NativeDanmuExamples::PreviewRow &row : rows) {
        const QVariantMap item = danmuPreviewRowMap(row, NativeDanmuExamples::highlight(input, row.content));
        // Block mode splits on blocked alone, so each row lands in exactly one group. In other
        // modes matched is tested first: matched=false with blocked=true enters neither group, and
        // in contains mode blockedGroupRows() lists it instead.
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

QVariantList NativeDanmuRuleEditor::blockedGroupRows() const
{
    const NativeDanmuExamples::Input input = previewInput();
    // Block mode already shows its blocked rows in the first group of exampleGroups(), so this
    // separate list is filled for contains rules only.
    if (input.mode != containsMode)
        return {};
    QVariantList rows;
    for (const NativeDanmuExamples::PreviewRow &row : NativeDanmuExamples::previewRows(input)) {
        if (row.blocked)
            rows.append(danmuPreviewRowMap(row, NativeDanmuExamples::highlight(input, row.content)));
    }
    return rows;
}

QString NativeDanmuRuleEditor::examplesHint() const
{
    // An empty hint means the rules are complete enough for examples to be shown.
    if (rulesValid())
        return {};
    const QString mode = danmuRuleMode();
    if (mode == formatMode)
        return QStringLiteral("填写格式后，自动显示匹配结果。");
    return mode == blockMode ? QStringLiteral("填好关键词后，自动显示屏蔽结果。")
                             : QStringLiteral("填好关键词后，自动显示匹配结果。");
}

QString NativeDanmuRuleEditor::examplesCaption() const
{
    return danmuRuleMode() == blockMode ? QStringLiteral("是否打印，还要看匹配规则。")
                                        : QStringLiteral("匹配后仍需通过屏蔽、重复过滤等条件。");
}

QVariantList NativeDanmuRuleEditor::overlayOptions() const
{
    // The leading entry carries an empty id and serves as the prompt for choosing a template.
    QVariantList options{QVariantMap{{QStringLiteral("id"), QString()}, {QStringLiteral("name"), QStringLiteral("选择屏蔽规则")}}};
    for (const NativeDanmuTemplateItem &item : m_workspace->danmuTemplates()) {
        const QList<NativeDanmuRule> rules = item.rules();
        // The first rule decides a template's kind; the empty check must come before first(),
        // which needs a non-empty list.
        if (rules.isEmpty() || rules.first().templateElement != blockMode)
            continue;
        // The template currently selected in the editor is left out, so it is not offered as an
        // overlay on itself.
        if (item.id && *item.id == m_selectedDanmuTemplateId)
            continue;
        options.append(QVariantMap{{QStringLiteral("id"), item.id.value_or(QString())},
                                   {QStringLiteral("name"), item.displayName()}});
    }
    return options;
}
