// The comment rule editor's preview: the assembled sample and the examples tried against the rows.

#include "CommentRuleEditor.h"

#include "SettingsViewModel.h"

namespace {
QVariantMap commentPreviewRowMap(const CommentExamples::PreviewRow &row, const QList<CommentExamples::Span> &spans)
{
    QVariantList pieces;
    // The tone is passed as a plain integer so that QML can compare it without knowing the enum.
    for (const CommentExamples::Span &span : spans)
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

QList<CommentRule> CommentRuleEditor::selectedCommentBlockRules() const
{
    // The overlay applies to contains mode only. An id that is no longer in the list yields no
    // rules, so the preview carries on without an overlay.
    if (commentRuleMode() != containsMode)
        return {};
    for (const CommentTemplateItem &item : m_workspace->danmuTemplates()) {
        if (item.id && *item.id == m_previewBlockId)
            return item.rules();
    }
    return {};
}

CommentExamples::Input CommentRuleEditor::previewInput() const
{
    // Filled by position, so the order here must follow the field order of CommentExamples::Input.
    // Each call takes the editor's current state, which is why the preview needs no refresh step
    // of its own.
    return {m_commentRules, commentRuleMode(), commentKeywords(), selectedCommentBlockRules()};
}

QList<CommentExamples::PreviewRow> CommentRuleEditor::commentPreviewRows() const
{
    return CommentExamples::previewRows(previewInput());
}

CommentExamples::PreviewRow CommentRuleEditor::evaluateCurrentComment(const QString &content) const
{
    return CommentExamples::evaluate(previewInput(), content);
}

QList<CommentExamples::Span> CommentRuleEditor::highlightedComment(const QString &content) const
{
    return CommentExamples::highlight(previewInput(), content);
}

// ---- for the views ----

void CommentRuleEditor::setPreviewBlockId(const QString &id)
{
    if (m_previewBlockId == id)
        return;
    m_previewBlockId = id;
    touch();
}

// Uses the stored rows, not commentEditableRules(), so the blank placeholder stays out of the
// sample; assembledExample() does the same.
QStringList CommentRuleEditor::assembledChips() const { return CommentExamples::assembledChips(m_commentRules); }

QString CommentRuleEditor::assembledExample() const { return CommentExamples::assembledExample(m_commentRules); }

QVariantList CommentRuleEditor::exampleGroups() const
{
    // Built once, so that the results and their highlighted spans come from the same rows, mode
    // and overlay.
    const CommentExamples::Input input = previewInput();
    const QList<CommentExamples::PreviewRow> rows = CommentExamples::previewRows(input);
    const bool block = input.mode == blockMode;
    // Both groups are returned even when they hold no rows, the positive outcome first, so the
    // view can rely on two entries in this order.
    QVariantList first;
    QVariantList second;
    for (const CommentExamples::PreviewRow &row : rows) {
        const QVariantMap item = commentPreviewRowMap(row, CommentExamples::highlight(input, row.content));
        // In block mode each example lands in one of the two groups. In the other modes a match
        // goes first and a plain miss second, while an example that is blocked without matching
        // joins neither; in contains mode blockedGroupRows() supplies it.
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

QVariantList CommentRuleEditor::blockedGroupRows() const
{
    const CommentExamples::Input input = previewInput();
    // Only contains mode combines matching with a block overlay. Block mode already shows its
    // blocked examples as the first group of exampleGroups().
    if (input.mode != containsMode)
        return {};
    QVariantList rows;
    for (const CommentExamples::PreviewRow &row : CommentExamples::previewRows(input)) {
        if (row.blocked)
            rows.append(commentPreviewRowMap(row, CommentExamples::highlight(input, row.content)));
    }
    return rows;
}

QString CommentRuleEditor::examplesHint() const
{
    // Looks at the rows alone, so an overlong name does not replace the examples with a prompt to
    // fill in the rules.
    if (rulesValid())
        return {};
    const QString mode = commentRuleMode();
    if (mode == formatMode)
        return QStringLiteral("填写格式后，自动显示匹配结果。");
    return mode == blockMode ? QStringLiteral("填好关键词后，自动显示屏蔽结果。")
                             : QStringLiteral("填好关键词后，自动显示匹配结果。");
}

QString CommentRuleEditor::examplesCaption() const
{
    return commentRuleMode() == blockMode ? QStringLiteral("是否打印，还要看匹配规则。")
                                        : QStringLiteral("匹配后仍需通过屏蔽、重复过滤等条件。");
}

QVariantList CommentRuleEditor::overlayOptions() const
{
    QVariantList options{QVariantMap{{QStringLiteral("id"), QString()}, {QStringLiteral("name"), QStringLiteral("选择屏蔽规则")}}};
    for (const CommentTemplateItem &item : m_workspace->danmuTemplates()) {
        const QList<CommentRule> rules = item.rules();
        // A template's kind is read from its first row, the same row that decides the editor's
        // mode, so a template without rows cannot be offered as a block rule.
        if (rules.isEmpty() || rules.first().templateElement != blockMode)
            continue;
        // The template being edited is left out, so it is not tried against its own listed
        // version. This matters when a listed block template has been switched to contains mode:
        // its entry in the list still has block rows.
        if (item.id && *item.id == m_selectedCommentTemplateId)
            continue;
        options.append(QVariantMap{{QStringLiteral("id"), item.id.value_or(QString())},
                                   {QStringLiteral("name"), item.displayName()}});
    }
    return options;
}
