// The comment rule editor's state: the rows and name, the mode, the saved baseline and what may be done.

#include "DanmuRuleEditor.h"

#include "SettingsViewModel.h"
#include "app/AppConfirmationCenter.h"
#include "models/DanmuEditor.h"
#include "models/TextRules.h"

#include <QJsonArray>
#include <QJsonDocument>

const QString DanmuRuleEditor::formatMode = QStringLiteral("FORMAT");
// Modes are compared with an upper-cased templateElement, so these values must stay in upper case.
const QString DanmuRuleEditor::containsMode = QStringLiteral("CONTAINS");
const QString DanmuRuleEditor::blockMode = QStringLiteral("BLOCK");
// The number in this text is written out and does not follow nameLimit; change both together.
const QString DanmuRuleEditor::nameLimitMessage = QStringLiteral("名称最多 50 个字符");
const QString DanmuRuleEditor::savedMessage = QStringLiteral("弹幕格式已保存");
const QString DanmuRuleEditor::deletedMessage = QStringLiteral("弹幕格式已删除");
const QString DanmuRuleEditor::resourceName = QStringLiteral("弹幕格式");

namespace {
// The rows compared as the service would store them: sorted keys, row ids left out.
QByteArray sortedRowsJson(const QList<DanmuRule> &rules)
{
    // Row order is part of the result, so swapping two rows counts as a change even though their
    // contents are equal.
    QJsonArray array;
    for (const DanmuRule &rule : rules)
        array.append(rule.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}
} // namespace

DanmuRuleEditor::DanmuRuleEditor(SettingsViewModel *workspace)
    : QObject(workspace), m_workspace(workspace)
{
    // This stored row stands in for an empty list. Its blank element makes canAppendDanmuRow
    // refuse a further row until the first has been given one.
    m_emptyDanmuEditorRow.templateElement.clear();
    // The list and the workspace's mutation flag feed the derived values.
    connect(workspace, &SettingsViewModel::stateChanged, this, &DanmuRuleEditor::changed);
}

bool DanmuRuleEditor::isKeywordMode(const QString &mode) { return mode == containsMode || mode == blockMode; }

void DanmuRuleEditor::touch() { Q_EMIT changed(); }

// Replaces the rows and emits changed even if they are equal to the old ones. The mode has to be
// read before the assignment, because it is derived from the rows.
void DanmuRuleEditor::setDanmuRules(const QList<DanmuRule> &rules)
{
    const QString before = danmuRuleMode();
    m_danmuRules = rules;
    if (danmuRuleMode() != before) {
        // Going from CONTAINS to BLOCK, for example, drops the chosen overlay and the focused row,
        // which belonged to the old mode.
        m_previewBlockId.clear();
        m_focusedKeywordId.clear();
    }
    touch();
}

// Returns early on an equal name, so a view writing back the value it was just given sets off no
// further signal.
void DanmuRuleEditor::setDanmuTemplateName(const QString &name)
{
    if (m_danmuTemplateName == name)
        return;
    m_danmuTemplateName = name;
    touch();
}

// ---- derived ----

QString DanmuRuleEditor::danmuRuleMode() const
{
    // The first row alone decides the mode: "contains" gives CONTAINS, while an unknown element or
    // an empty list gives FORMAT.
    if (m_danmuRules.isEmpty())
        return formatMode;
    const QString first = m_danmuRules.first().templateElement.toUpper();
    return isKeywordMode(first) ? first : formatMode;
}

QList<DanmuRule> DanmuRuleEditor::danmuKeywords() const
{
    if (danmuRuleMode() == formatMode)
        return {};
    QList<DanmuRule> words;
    for (const DanmuRule &rule : m_danmuRules) {
        // Trimming serves the test only; a kept row retains its value with any blanks around it.
        if (!TextRules::trimmed(rule.elementValue).isEmpty())
            words.append(rule);
    }
    return words;
}

// Gives the views a row to show when there are none. That row is not part of m_danmuRules, so
// validation, saving and the change test do not see it.
QList<DanmuRule> DanmuRuleEditor::danmuEditableRules() const
{
    return m_danmuRules.isEmpty() ? QList<DanmuRule>{m_emptyDanmuEditorRow} : m_danmuRules;
}

// Reports the name's length before any fault in the rows; nullopt means both pass. A blank name is
// accepted here.
std::optional<QString> DanmuRuleEditor::danmuValidationMessage() const
{
    if (TextRules::scalarCount(TextRules::trimmed(m_danmuTemplateName)) > nameLimit)
        return nameLimitMessage;
    return DanmuEditor::validationError(m_danmuRules);
}

QString DanmuRuleEditor::danmuEditorHint() const
{
    const QString mode = danmuRuleMode();
    if (mode == formatMode)
        return QStringLiteral("按顺序匹配整条弹幕，不能多字或少字。");
    const bool one = danmuEditableRules().size() == 1;
    if (mode == blockMode)
        return one ? QStringLiteral("包含这个词就屏蔽，不区分大小写。") : QStringLiteral("所有词都出现才屏蔽，顺序不限，不区分大小写。");
    return one ? QStringLiteral("包含这个词就匹配，不区分大小写。") : QStringLiteral("所有词都出现才匹配，顺序不限，不区分大小写。");
}

// The first state that applies wins: loading, waiting for a selection, invalid, unsaved, drafts in
// other modes, saved.
QString DanmuRuleEditor::danmuSaveStatus() const
{
    if (m_isLoadingDanmuDetail)
        return QStringLiteral("正在加载规则…");
    if (m_danmuSaveNeedsReselect)
        return QStringLiteral("已保存，请从左侧选择该规则后继续修改。");
    if (const auto message = danmuValidationMessage()) {
        if (TextRules::scalarCount(TextRules::trimmed(m_danmuTemplateName)) > nameLimit)
            return *message;
        const bool someIncomplete =
            std::any_of(m_danmuRules.begin(), m_danmuRules.end(), &DanmuEditor::isIncomplete);
        // An empty list has no incomplete row either, so it is tested separately. Both cases get
        // the mild request to fill in the rows, and the validator's message is kept for rows that
        // are complete but wrong.
        if (!m_danmuRules.isEmpty() && !someIncomplete)
            return *message;
        return danmuRuleMode() == formatMode ? QStringLiteral("填写完整后可保存") : QStringLiteral("填好关键词后可保存");
    }
    if (hasUnsavedDanmuChanges())
        return m_selectedDanmuTemplateId.isEmpty() ? QStringLiteral("尚未保存") : QStringLiteral("修改未保存");
    if (hasPendingDanmuChanges())
        return QStringLiteral("当前类型已保存，其他类型还有草稿");
    return QStringLiteral("已保存");
}

const DanmuTemplateItem *DanmuRuleEditor::listedTemplate(const QString &id) const
{
    for (const DanmuTemplateItem &item : m_workspace->danmuTemplates()) {
        if (item.id && *item.id == id)
            return &item;
    }
    return nullptr;
}

// The editor's own baseline goes before the list entry, which is the fallback while no baseline is
// set. With neither, the baseline is empty.
QList<DanmuRule> DanmuRuleEditor::baselineRules() const
{
    if (m_savedDanmuRules)
        return *m_savedDanmuRules;
    const DanmuTemplateItem *item = listedTemplate(m_selectedDanmuTemplateId);
    return item ? item->rules() : QList<DanmuRule>();
}

QString DanmuRuleEditor::baselineName() const
{
    // Tests the saved rows, not the name, so that an empty saved name still counts as a known
    // baseline.
    if (m_savedDanmuRules)
        return m_savedDanmuName;
    const DanmuTemplateItem *item = listedTemplate(m_selectedDanmuTemplateId);
    return item ? item->displayName() : QString();
}

// Covers the mode being shown only. Names are compared untrimmed, so an added trailing blank is a
// change.
bool DanmuRuleEditor::hasUnsavedDanmuChanges() const
{
    return sortedRowsJson(m_danmuRules) != sortedRowsJson(baselineRules()) || m_danmuTemplateName != baselineName();
}

// Also counts drafts left in the modes not being shown. With CONTAINS saved and a word still
// drafted under BLOCK, this is true while hasUnsavedDanmuChanges is false.
bool DanmuRuleEditor::hasPendingDanmuChanges() const
{
    if (hasUnsavedDanmuChanges())
        return true;
    const QString mode = danmuRuleMode();
    if (mode != formatMode && DanmuEditor::hasDraftContent(m_completeDanmuDraft))
        return true;
    for (auto it = m_keywordDanmuDrafts.begin(); it != m_keywordDanmuDrafts.end(); ++it) {
        // A draft filed under the current mode is skipped, as the rows compared above already
        // stand for that mode.
        if (it.key() != mode && DanmuEditor::hasDraftContent(it.value()))
            return true;
    }
    return false;
}

bool DanmuRuleEditor::canSaveDanmu() const
{
    return !m_workspace->isConfigurationMutationInFlight() && !m_isLoadingDanmuDetail && !m_danmuSaveNeedsReselect
           && hasUnsavedDanmuChanges() && !danmuValidationMessage();
}

// A format row needs an element before another may follow. In the keyword modes one blank word
// blocks a further row, and blank rows count towards keywordLimit.
bool DanmuRuleEditor::canAppendDanmuRow() const
{
    if (danmuRuleMode() == formatMode) {
        const QList<DanmuRule> rows = danmuEditableRules();
        return std::all_of(rows.begin(), rows.end(),
                           [](const DanmuRule &rule) { return !rule.templateElement.isEmpty(); });
    }
    if (m_danmuRules.size() >= keywordLimit)
        return false;
    return std::none_of(m_danmuRules.begin(), m_danmuRules.end(), [](const DanmuRule &rule) {
        return TextRules::trimmed(rule.elementValue).isEmpty();
    });
}

// Returns the first incomplete keyword row in list order, or nullopt in format mode and when the
// words are complete.
std::optional<QUuid> DanmuRuleEditor::danmuKeywordNeedingInputID() const
{
    if (danmuRuleMode() == formatMode)
        return std::nullopt;
    for (const DanmuRule &rule : m_danmuRules) {
        if (DanmuEditor::isIncomplete(rule))
            return rule.id;
    }
    return std::nullopt;
}

// ---- for the views ----

double DanmuRuleEditor::listColumnWidth(double pageWidth)
{
    // Takes 18% of the width left after 48, held between 248 and 280. A page of 1000 gives 171.36
    // and so 248, 1500 gives 261.36, and 1700 gives 297.36 and so 280.
    return std::min(std::max((pageWidth - 48) * 0.18, 248.0), 280.0);
}

bool DanmuRuleEditor::isMutating() const { return m_workspace->isConfigurationMutationInFlight(); }

// Looks at the rows alone; a name that is too long does not make them invalid here.
bool DanmuRuleEditor::rulesValid() const { return !DanmuEditor::validationError(m_danmuRules); }

// Runs the action at once if nothing would be lost or a load is in progress, otherwise only after
// the user confirms. The action may therefore run much later and has to guard its own captures.
void DanmuRuleEditor::askToDiscard(std::function<void()> action)
{
    if (!hasPendingDanmuChanges() || m_isLoadingDanmuDetail) {
        action();
        return;
    }
    AppConfirmationCenter::shared().present(QStringLiteral("放弃这次修改？"), QStringLiteral("当前修改还没有保存。"),
                                            QStringLiteral("放弃修改"), QStringLiteral("pencil"),
                                            AppConfirmationTone::destructive, std::move(action));
}
