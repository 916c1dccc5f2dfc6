// The comment rule editor's state: the rows and name, the mode, the saved baseline and what may be done.

#include "CommentRuleEditor.h"

#include "SettingsViewModel.h"
#include "models/CommentEditor.h"
#include "models/TextRules.h"

#include <QJsonArray>
#include <QJsonDocument>

const QString CommentRuleEditor::formatMode = QStringLiteral("FORMAT");
const QString CommentRuleEditor::containsMode = QStringLiteral("CONTAINS");
const QString CommentRuleEditor::blockMode = QStringLiteral("BLOCK");
const QString CommentRuleEditor::nameLimitMessage = QStringLiteral("名称最多 50 个字符");
const QString CommentRuleEditor::savedMessage = QStringLiteral("弹幕格式已保存");
const QString CommentRuleEditor::deletedMessage = QStringLiteral("弹幕格式已删除");
const QString CommentRuleEditor::resourceName = QStringLiteral("弹幕格式");

namespace {
// The rows compared as the service would store them: sorted keys, row ids left out.
QByteArray sortedRowsJson(const QList<CommentRule> &rules)
{
    // Row order is part of the comparison: the same rows swapped give a different array, so a move
    // counts as an unsaved change.
    QJsonArray array;
    for (const CommentRule &rule : rules)
        array.append(rule.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}
} // namespace

CommentRuleEditor::CommentRuleEditor(SettingsViewModel *workspace)
    : QObject(workspace), m_workspace(workspace)
{
    // This row stands in while the list is empty. Its blank element marks "no kind chosen yet",
    // and its id lets setCommentEditorKind() and setFieldText() recognise it and turn it into a
    // stored row.
    m_emptyCommentEditorRow.templateElement.clear();
    // The list and the workspace's mutation flag feed the derived values.
    connect(workspace, &SettingsViewModel::stateChanged, this, &CommentRuleEditor::changed);
}

// Compares exactly, so callers upper-case a row's element first.
bool CommentRuleEditor::isKeywordMode(const QString &mode) { return mode == containsMode || mode == blockMode; }

void CommentRuleEditor::touch() { Q_EMIT changed(); }

void CommentRuleEditor::setCommentRules(const QList<CommentRule> &rules)
{
    // The mode is derived from the rows, so it has to be read before they are replaced. The
    // overlay choice and the keyword focus belong to one mode and survive edits within it.
    const QString before = commentRuleMode();
    m_commentRules = rules;
    if (commentRuleMode() != before) {
        m_previewBlockId.clear();
        m_focusedKeywordId.clear();
    }
    touch();
}

void CommentRuleEditor::setDanmuTemplateName(const QString &name)
{
    if (m_danmuTemplateName == name)
        return;
    m_danmuTemplateName = name;
    touch();
}

// ---- derived ----

QString CommentRuleEditor::commentRuleMode() const
{
    // The mode is not stored anywhere: a first row of "contains" gives CONTAINS, while an empty
    // list or any other element gives FORMAT. A keyword mode therefore needs at least one row to
    // exist.
    if (m_commentRules.isEmpty())
        return formatMode;
    const QString first = m_commentRules.first().templateElement.toUpper();
    return isKeywordMode(first) ? first : formatMode;
}

QList<CommentRule> CommentRuleEditor::commentKeywords() const
{
    if (commentRuleMode() == formatMode)
        return {};
    QList<CommentRule> words;
    for (const CommentRule &rule : m_commentRules) {
        // Trimming only decides whether a word is blank; the row is returned with its value as
        // typed.
        if (!TextRules::trimmed(rule.elementValue).isEmpty())
            words.append(rule);
    }
    return words;
}

QList<CommentRule> CommentRuleEditor::commentEditableRules() const
{
    // The placeholder is returned but not stored, so merely showing an untouched editor does not
    // make it differ from an empty baseline.
    return m_commentRules.isEmpty() ? QList<CommentRule>{m_emptyCommentEditorRow} : m_commentRules;
}

std::optional<QString> CommentRuleEditor::commentValidationMessage() const
{
    // Counted after trimming: 50 characters pass, 51 fail. The name is checked before the rows, so
    // its message wins when both are wrong.
    if (TextRules::scalarCount(TextRules::trimmed(m_danmuTemplateName)) > nameLimit)
        return nameLimitMessage;
    return CommentEditor::validationError(m_commentRules);
}

QString CommentRuleEditor::commentEditorHint() const
{
    const QString mode = commentRuleMode();
    if (mode == formatMode)
        return QStringLiteral("按顺序匹配整条弹幕，不能多字或少字。");
    // Blank rows count too, so the wording switches to "all words" as soon as a second row is
    // added, before it is filled in.
    const bool one = commentEditableRules().size() == 1;
    if (mode == blockMode)
        return one ? QStringLiteral("包含这个词就屏蔽，不区分大小写。") : QStringLiteral("所有词都出现才屏蔽，顺序不限，不区分大小写。");
    return one ? QStringLiteral("包含这个词就匹配，不区分大小写。") : QStringLiteral("所有词都出现才匹配，顺序不限，不区分大小写。");
}

QString CommentRuleEditor::commentSaveStatus() const
{
    if (m_isLoadingCommentDetail)
        return QStringLiteral("正在加载规则…");
    if (m_commentSaveNeedsReselect)
        return QStringLiteral("已保存，请从左侧选择该规则后继续修改。");
    if (const auto message = commentValidationMessage()) {
        // The message alone does not tell which check failed, so the name is tested again: an
        // overlong name is reported even while rows are still incomplete.
        if (TextRules::scalarCount(TextRules::trimmed(m_danmuTemplateName)) > nameLimit)
            return *message;
        const bool someIncomplete =
            std::any_of(m_commentRules.begin(), m_commentRules.end(), &CommentEditor::isIncomplete);
        // A row error is shown only once every row is complete. With one word typed and a second
        // row still blank, the user gets the gentler prompt to finish instead.
        if (!m_commentRules.isEmpty() && !someIncomplete)
            return *message;
        return commentRuleMode() == formatMode ? QStringLiteral("填写完整后可保存") : QStringLiteral("填好关键词后可保存");
    }
    if (hasUnsavedCommentChanges())
        return m_selectedCommentTemplateId.isEmpty() ? QStringLiteral("尚未保存") : QStringLiteral("修改未保存");
    // The visible rows and name equal the baseline here, so what is pending can only be another
    // mode's draft.
    if (hasPendingCommentChanges())
        return QStringLiteral("当前类型已保存，其他类型还有草稿");
    return QStringLiteral("已保存");
}

const CommentTemplateItem *CommentRuleEditor::listedTemplate(const QString &id) const
{
    // The result points into the workspace's list, so it must not be kept past a change of that
    // list; both baseline methods use it at once.
    for (const CommentTemplateItem &item : m_workspace->danmuTemplates()) {
        if (item.id && *item.id == id)
            return &item;
    }
    return nullptr;
}

QList<CommentRule> CommentRuleEditor::baselineRules() const
{
    // A saved copy wins over the listed entry, even when it holds no rows. With neither, the
    // baseline is empty, which is what a new template is compared with.
    if (m_savedCommentRules)
        return *m_savedCommentRules;
    const CommentTemplateItem *item = listedTemplate(m_selectedCommentTemplateId);
    return item ? item->rules() : QList<CommentRule>();
}

QString CommentRuleEditor::baselineName() const
{
    // Tests the saved rows, not the saved name, so that rows and name come from the same source.
    if (m_savedCommentRules)
        return m_savedCommentName;
    const CommentTemplateItem *item = listedTemplate(m_selectedCommentTemplateId);
    return item ? item->displayName() : QString();
}

bool CommentRuleEditor::hasUnsavedCommentChanges() const
{
    // The name is compared untrimmed: a trailing space is a change, although the length check
    // ignores it.
    return sortedRowsJson(m_commentRules) != sortedRowsJson(baselineRules()) || m_danmuTemplateName != baselineName();
}

bool CommentRuleEditor::hasPendingCommentChanges() const
{
    if (hasUnsavedCommentChanges())
        return true;
    const QString mode = commentRuleMode();
    // Drafts stay parked after their mode is shown again, so the current mode's own entry may be
    // stale and is skipped here and in the loop below.
    if (mode != formatMode && CommentEditor::hasDraftContent(m_completeCommentDraft))
        return true;
    for (auto it = m_keywordCommentDrafts.begin(); it != m_keywordCommentDrafts.end(); ++it) {
        if (it.key() != mode && CommentEditor::hasDraftContent(it.value()))
            return true;
    }
    return false;
}

bool CommentRuleEditor::canSaveComment() const
{
    // The in-flight flag belongs to the workspace, so a configuration change made elsewhere in it
    // also blocks saving.
    return !m_workspace->isConfigurationMutationInFlight() && !m_isLoadingCommentDetail && !m_commentSaveNeedsReselect
           && hasUnsavedCommentChanges() && !commentValidationMessage();
}

bool CommentRuleEditor::canAppendCommentRow() const
{
    if (commentRuleMode() == formatMode) {
        // With no stored rows this tests the blank placeholder and yields false: its kind must be
        // chosen before a second row can be added.
        const QList<CommentRule> rows = commentEditableRules();
        return std::all_of(rows.begin(), rows.end(),
                           [](const CommentRule &rule) { return !rule.templateElement.isEmpty(); });
    }
    if (m_commentRules.size() >= keywordLimit)
        return false;
    return std::none_of(m_commentRules.begin(), m_commentRules.end(), [](const CommentRule &rule) {
        return TextRules::trimmed(rule.elementValue).isEmpty();
    });
}

std::optional<QUuid> CommentRuleEditor::commentKeywordNeedingInputID() const
{
    if (commentRuleMode() == formatMode)
        return std::nullopt;
    for (const CommentRule &rule : m_commentRules) {
        // The first incomplete row is the one appendCommentEditorRow() hands back instead of
        // adding another.
        if (CommentEditor::isIncomplete(rule))
            return rule.id;
    }
    return std::nullopt;
}

// ---- for the views ----

double CommentRuleEditor::listColumnWidth(double pageWidth)
{
    // Clamped to 248–280: a page of 1200 gives 207.36 and is raised to 248, 1500 gives 261.36, and
    // 1800 gives 315.36 and is cut to 280.
    return std::min(std::max((pageWidth - 48) * 0.18, 248.0), 280.0);
}

bool CommentRuleEditor::isMutating() const { return m_workspace->isConfigurationMutationInFlight(); }

// Leaves the name out, unlike commentValidationMessage().
bool CommentRuleEditor::rulesValid() const { return !CommentEditor::validationError(m_commentRules); }

void CommentRuleEditor::askToDiscard(std::function<void()> action)
{
    // Pending includes drafts parked in other modes, so the question can appear although the
    // visible rows are unchanged.
    if (!hasPendingCommentChanges() || m_isLoadingCommentDetail) {
        action();
        return;
    }
    // Agreed, the rows go at once: quitting or signing out later must not name them.
    QPointer<CommentRuleEditor> self(this);
    SettingsViewModel::askToDiscard([self, action = std::move(action)] {
        // The answer may arrive after the editor is destroyed; the pointer is then null, the reset
        // is skipped and the action still runs.
        if (self)
            self->cancelCommentChanges();
        action();
    });
}
