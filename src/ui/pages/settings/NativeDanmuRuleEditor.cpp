/*
 * Holds the comment template being edited and the state around it: its rows, its name, the drafts
 * of the other modes, the saved baseline and the selected id. The mode is not stored but derived
 * from the first row, so most row changes go through setDanmuRules, which drops overlay and focus
 * when the mode changes. Views call the string-based methods near the end, which lead to the row
 * operations or to coroutines that load, save and delete templates through the workspace. These
 * coroutines check after each suspension that the editor still exists. Changes are announced with
 * changed(), after which the views can read the derived values again.
 */
#include "NativeDanmuRuleEditor.h"

#include "NativeSettingsViewModel.h"
#include "api/APIPath.h"
#include "api/UserFacingErrorMapper.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppToastCenter.h"
#include "core/AppCancellation.h"
#include "core/DetachedTask.h"
#include "models/NativeDanmuEditor.h"
#include "models/TextRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

// danmuRuleMode reports this value when the first row is not a keyword row; the two values after
// it also appear in the rows as templateElement.
const QString NativeDanmuRuleEditor::formatMode = QStringLiteral("FORMAT");
const QString NativeDanmuRuleEditor::containsMode = QStringLiteral("CONTAINS");
const QString NativeDanmuRuleEditor::blockMode = QStringLiteral("BLOCK");
const QString NativeDanmuRuleEditor::nameLimitMessage = QStringLiteral("名称最多 50 个字符");
const QString NativeDanmuRuleEditor::savedMessage = QStringLiteral("弹幕格式已保存");
const QString NativeDanmuRuleEditor::deletedMessage = QStringLiteral("弹幕格式已删除");
const QString NativeDanmuRuleEditor::resourceName = QStringLiteral("弹幕格式");

namespace {
const QString kRulePost = QStringLiteral("POST");
const QString kRuleAddPath = QStringLiteral("/app/danmuTemplate/addCvDanmuTemplate");
const QString kRuleUpdatePath = QStringLiteral("/app/danmuTemplate/updateCvDanmuTemplate");
const QString kRuleDetailPath = QStringLiteral("/app/danmuTemplate/getCvDanmuTemplateById/");
const QString kRuleDeletePath = QStringLiteral("/app/danmuTemplate/deleteCvDanmuTemplate/");
const QString kRuleBusyMessage = QStringLiteral("另一项配置操作正在进行，请稍候");
const QString kRuleAccountChangedMessage = QStringLiteral("账号状态已变化，请刷新后重试");

QString describeRuleFailure(const std::exception_ptr &failure)
{
    return UserFacingErrorMapper::message(failure, AppToastCenter::genericFailureText);
}

bool isDanmuKeywordMode(const QString &mode)
{
    return mode == NativeDanmuRuleEditor::containsMode || mode == NativeDanmuRuleEditor::blockMode;
}

// The rows compared as the service would store them: sorted keys, row ids left out.
QByteArray sortedRowsJson(const QList<NativeDanmuRule> &rules)
{
    QJsonArray array;
    for (const NativeDanmuRule &rule : rules)
        array.append(rule.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// One JSON string literal, escaped as the JSON writer escapes it.
QString danmuJsonString(const QString &text)
{
    // QJsonDocument takes an array or object at the top, so the text goes in as an array of one
    // and the outer brackets are cut off: ["a"] leaves "a" with its quotes.
    const QByteArray wrapped = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

QString danmuRowIdText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Flattens one preview row into plain values for QML. The tone of a span is passed as an int, so
// the views depend on the numeric values of that enum.
QVariantMap danmuPreviewRowMap(const NativeDanmuExamples::PreviewRow &row, const QList<NativeDanmuExamples::Span> &spans)
{
    QVariantList pieces;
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

// The workspace is also the QObject parent, so it owns the editor and destroys it along with
// itself.
NativeDanmuRuleEditor::NativeDanmuRuleEditor(NativeSettingsViewModel *workspace)
    : QObject(workspace), m_workspace(workspace)
{
    // An empty templateElement marks a row whose kind is not chosen; canAppendDanmuRow relies on
    // it to refuse a second row while only this placeholder is shown.
    m_emptyDanmuEditorRow.templateElement.clear();
    // The list and the workspace's mutation flag feed the derived values.
    connect(workspace, &NativeSettingsViewModel::stateChanged, this, &NativeDanmuRuleEditor::changed);
}

void NativeDanmuRuleEditor::touch() { Q_EMIT changed(); }

// Replaces the rows and, when the first row then gives another mode, drops the overlay and focus
// chosen for the old one. The old mode must be read before the assignment. Going from FORMAT to
// CONTAINS clears both; a reordering within CONTAINS clears neither.
void NativeDanmuRuleEditor::setDanmuRules(const QList<NativeDanmuRule> &rules)
{
    const QString before = danmuRuleMode();
    m_danmuRules = rules;
    if (danmuRuleMode() != before) {
        m_previewBlockId.clear();
        m_focusedKeywordId.clear();
    }
    touch();
}

void NativeDanmuRuleEditor::setDanmuTemplateName(const QString &name)
{
    if (m_danmuTemplateName == name)
        return;
    m_danmuTemplateName = name;
    touch();
}

// ---- derived ----

QString NativeDanmuRuleEditor::danmuRuleMode() const
{
    // Only the first row decides: CONTAINS or BLOCK there, in any letter case, names the mode, and
    // an empty list or another value means FORMAT. A list led by a row with contains in lower case
    // is therefore in CONTAINS mode.
    if (m_danmuRules.isEmpty())
        return formatMode;
    const QString first = m_danmuRules.first().templateElement.toUpper();
    return isDanmuKeywordMode(first) ? first : formatMode;
}

QList<NativeDanmuRule> NativeDanmuRuleEditor::danmuKeywords() const
{
    // Blank words are left out here but stay in m_danmuRules, so a row not yet typed takes no part
    // in the preview's keywords.
    if (danmuRuleMode() == formatMode)
        return {};
    QList<NativeDanmuRule> words;
    for (const NativeDanmuRule &rule : m_danmuRules) {
        if (!TextRules::trimmed(rule.elementValue).isEmpty())
            words.append(rule);
    }
    return words;
}

// An empty list is shown as the placeholder row without storing it, so an untouched new template
// still compares equal to its empty baseline.
QList<NativeDanmuRule> NativeDanmuRuleEditor::danmuEditableRules() const
{
    return m_danmuRules.isEmpty() ? QList<NativeDanmuRule>{m_emptyDanmuEditorRow} : m_danmuRules;
}

// The name is checked before the rows, so its message wins when both are wrong. Scalars are
// counted after trimming: 50 letters with spaces around them pass, 51 do not.
std::optional<QString> NativeDanmuRuleEditor::danmuValidationMessage() const
{
    if (TextRules::scalarCount(TextRules::trimmed(m_danmuTemplateName)) > nameLimit)
        return nameLimitMessage;
    return NativeDanmuEditor::validationError(m_danmuRules);
}

QString NativeDanmuRuleEditor::danmuEditorHint() const
{
    const QString mode = danmuRuleMode();
    if (mode == formatMode)
        return QStringLiteral("按顺序匹配整条弹幕，不能多字或少字。");
    // The wording depends on the number of rows because several words must all occur, in no fixed
    // order. Blank rows count here too.
    const bool one = danmuEditableRules().size() == 1;
    if (mode == blockMode)
        return one ? QStringLiteral("包含这个词就屏蔽，不区分大小写。") : QStringLiteral("所有词都出现才屏蔽，顺序不限，不区分大小写。");
    return one ? QStringLiteral("包含这个词就匹配，不区分大小写。") : QStringLiteral("所有词都出现才匹配，顺序不限，不区分大小写。");
}

// The first matching state wins: loading, then the pending reselect, validation, unsaved rows or
// name, and last the drafts of other modes.
QString NativeDanmuRuleEditor::danmuSaveStatus() const
{
    if (m_isLoadingDanmuDetail)
        return QStringLiteral("正在加载规则…");
    if (m_danmuSaveNeedsReselect)
        return QStringLiteral("已保存，请从左侧选择该规则后继续修改。");
    if (const auto message = danmuValidationMessage()) {
        if (TextRules::scalarCount(TextRules::trimmed(m_danmuTemplateName)) > nameLimit)
            return *message;
        // While a row is unfinished the user is only told to complete it; the validation message
        // itself appears when the rows are filled in but wrong. An overlong name is reported
        // either way.
        const bool someIncomplete =
            std::any_of(m_danmuRules.begin(), m_danmuRules.end(), &NativeDanmuEditor::isIncomplete);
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

// The result points into the workspace's list, so use it at once and do not keep it across a
// reload. Nullptr means that no listed item has the id.
const NativeDanmuTemplateItem *NativeDanmuRuleEditor::listedTemplate(const QString &id) const
{
    for (const NativeDanmuTemplateItem &item : m_workspace->danmuTemplates()) {
        if (item.id && *item.id == id)
            return &item;
    }
    return nullptr;
}

// The rows last read or saved are the baseline. Until there are some, as during a detail load, the
// listed item's rules stand in; with no listed item the baseline is empty.
QList<NativeDanmuRule> NativeDanmuRuleEditor::baselineRules() const
{
    if (m_savedDanmuRules)
        return *m_savedDanmuRules;
    const NativeDanmuTemplateItem *item = listedTemplate(m_selectedDanmuTemplateId);
    return item ? item->rules() : QList<NativeDanmuRule>();
}

QString NativeDanmuRuleEditor::baselineName() const
{
    if (m_savedDanmuRules)
        return m_savedDanmuName;
    const NativeDanmuTemplateItem *item = listedTemplate(m_selectedDanmuTemplateId);
    return item ? item->displayName() : QString();
}

// Row ids do not count, so deleting a row and typing the same one again is no change. The name is
// compared untrimmed, unlike in the length check.
bool NativeDanmuRuleEditor::hasUnsavedDanmuChanges() const
{
    return sortedRowsJson(m_danmuRules) != sortedRowsJson(baselineRules()) || m_danmuTemplateName != baselineName();
}

// Wider than hasUnsavedDanmuChanges: it also finds text parked in the drafts of other modes, which
// choosing another template would throw away. The current mode's parked draft is skipped, because
// m_danmuRules has replaced it.
bool NativeDanmuRuleEditor::hasPendingDanmuChanges() const
{
    if (hasUnsavedDanmuChanges())
        return true;
    const QString mode = danmuRuleMode();
    if (mode != formatMode && NativeDanmuEditor::hasDraftContent(m_completeDanmuDraft))
        return true;
    for (auto it = m_keywordDanmuDrafts.begin(); it != m_keywordDanmuDrafts.end(); ++it) {
        if (it.key() != mode && NativeDanmuEditor::hasDraftContent(it.value()))
            return true;
    }
    return false;
}

// Covers the early exits of saveDanmuTemplate and a mutation already in flight, but not the
// account checks, which are made when the save starts.
bool NativeDanmuRuleEditor::canSaveDanmu() const
{
    return !m_workspace->isConfigurationMutationInFlight() && !m_isLoadingDanmuDetail && !m_danmuSaveNeedsReselect
           && hasUnsavedDanmuChanges() && !danmuValidationMessage();
}

bool NativeDanmuRuleEditor::canAppendDanmuRow() const
{
    if (danmuRuleMode() == formatMode) {
        // Uses the editable rows, so an empty list counts as one row without a kind and refuses:
        // the placeholder must get its kind first.
        const QList<NativeDanmuRule> rows = danmuEditableRules();
        return std::all_of(rows.begin(), rows.end(),
                           [](const NativeDanmuRule &rule) { return !rule.templateElement.isEmpty(); });
    }
    // Keyword modes have a row limit and allow no new row beside a blank one; a word of spaces
    // counts as blank.
    if (m_danmuRules.size() >= keywordLimit)
        return false;
    return std::none_of(m_danmuRules.begin(), m_danmuRules.end(), [](const NativeDanmuRule &rule) {
        return TextRules::trimmed(rule.elementValue).isEmpty();
    });
}

std::optional<QUuid> NativeDanmuRuleEditor::danmuKeywordNeedingInputID() const
{
    // Gives the first incomplete word so that appendDanmuEditorRow can send the user back to it.
    // Format rows are not reported.
    if (danmuRuleMode() == formatMode)
        return std::nullopt;
    for (const NativeDanmuRule &rule : m_danmuRules) {
        if (NativeDanmuEditor::isIncomplete(rule))
            return rule.id;
    }
    return std::nullopt;
}

// ---- row operations ----

qsizetype NativeDanmuRuleEditor::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_danmuRules.size(); ++i) {
        if (m_danmuRules.at(i).id == id)
            return i;
    }
    return -1;
}

NativeDanmuRule NativeDanmuRuleEditor::keywordRow(const QString &mode) const
{
    NativeDanmuRule row;
    row.templateElement = mode;
    return row;
}

// The unfinished word is looked for before canAppendDanmuRow, which refuses while a blank word
// exists; this way the caller gets a row to focus instead of nullopt.
std::optional<QUuid> NativeDanmuRuleEditor::appendDanmuEditorRow()
{
    if (const auto waiting = danmuKeywordNeedingInputID())
        return waiting;
    if (!canAppendDanmuRow())
        return std::nullopt;
    const QString mode = danmuRuleMode();
    NativeDanmuRule row = keywordRow(mode == formatMode ? QString() : mode);
    m_danmuRules.append(row);
    touch();
    return m_danmuRules.last().id;
}

// Starts from a fresh row and keeps only the id, so a text row turned into a range loses its words
// and reads 1~99. Switching to fixed, multiple or text leaves the default value. An unknown kind
// leaves the row without one.
void NativeDanmuRuleEditor::setDanmuEditorKind(const QUuid &id, const QString &kind)
{
    QList<NativeDanmuRule> rules = m_danmuRules;
    if (rules.isEmpty() && id == m_emptyDanmuEditorRow.id)
        rules = {m_emptyDanmuEditorRow};
    qsizetype index = -1;
    for (qsizetype i = 0; i < rules.size() && index < 0; ++i) {
        if (rules.at(i).id == id)
            index = i;
    }
    if (index < 0)
        return;
    NativeDanmuRule row;
    row.id = id;
    row.templateElement.clear();
    if (kind == DanmuNumberType::random || kind == DanmuNumberType::fixed || kind == DanmuNumberType::multiple
        || kind == DanmuNumberType::range) {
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

// An id that matches no row leaves the list as it is. Removing the last format row empties the
// list, and the placeholder is shown again; removing the last BLOCK row leaves one blank BLOCK
// row.
void NativeDanmuRuleEditor::removeDanmuEditorRule(const QUuid &id)
{
    const QString mode = danmuRuleMode();
    QList<NativeDanmuRule> rules = m_danmuRules;
    rules.removeIf([&id](const NativeDanmuRule &rule) { return rule.id == id; });
    // A keyword mode lives in its rows: keep one empty word so the mode survives.
    if (rules.isEmpty() && mode != formatMode)
        rules = {keywordRow(mode)};
    setDanmuRules(rules);
}

void NativeDanmuRuleEditor::moveDanmuEditorRule(const QUuid &id, int offset)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    // The two rows trade places. With three rows, index 1 and offset -1 give target 0, while index
    // 0 and offset -1 give -1 and are refused.
    const qsizetype target = index + offset;
    if (target < 0 || target >= m_danmuRules.size())
        return;
    QList<NativeDanmuRule> rules = m_danmuRules;
    rules.swapItemsAt(index, target);
    setDanmuRules(rules);
}

// Each mode keeps its own rows while another is shown. Leaving CONTAINS for BLOCK stores the words
// under CONTAINS and brings back the BLOCK draft, or one blank BLOCK row if there is none, because
// an empty list would read as FORMAT.
void NativeDanmuRuleEditor::setDanmuRuleMode(const QString &mode)
{
    const QString current = danmuRuleMode();
    if (mode == current)
        return;
    if (current == formatMode)
        m_completeDanmuDraft = m_danmuRules;
    else
        m_keywordDanmuDrafts.insert(current, m_danmuRules);
    if (mode == formatMode)
        setDanmuRules(m_completeDanmuDraft);
    else
        setDanmuRules(m_keywordDanmuDrafts.value(mode, {keywordRow(mode)}));
}

void NativeDanmuRuleEditor::clearDanmuModeDrafts()
{
    m_completeDanmuDraft.clear();
    m_keywordDanmuDrafts.clear();
    m_danmuTemplateName.clear();
}

void NativeDanmuRuleEditor::cancelDanmuChanges()
{
    // The name is set after clearDanmuModeDrafts, which empties it, and before setDanmuRules,
    // whose signal lets the views read both at once.
    const QList<NativeDanmuRule> rules = baselineRules();
    const QString name = baselineName();
    clearDanmuModeDrafts();
    m_danmuTemplateName = name;
    setDanmuRules(rules);
}

// ---- field binding ----

QString NativeDanmuRuleEditor::fieldText(const NativeDanmuRule &rule, const QString &field) const
{
    // The views may hold an older copy of the row, so the current one is looked up by id,
    // placeholder included. If none has the id, the copy passed in is read.
    NativeDanmuRule current = rule;
    for (const NativeDanmuRule &row : danmuEditableRules()) {
        if (row.id == rule.id) {
            current = row;
            break;
        }
    }
    if (field == QLatin1String("min"))
        return NativeDanmuEditor::rangeFields(current).first;
    if (field == QLatin1String("max"))
        return NativeDanmuEditor::rangeFields(current).second;
    if (field == QLatin1String("length"))
        return NativeDanmuEditor::lengthText(current);
    return current.elementValue;
}

void NativeDanmuRuleEditor::setFieldText(const NativeDanmuRule &rule, const QString &field, const QString &text)
{
    QList<NativeDanmuRule> rules = m_danmuRules;
    if (rules.isEmpty() && rule.id == m_emptyDanmuEditorRow.id)
        rules = {m_emptyDanmuEditorRow};
    qsizetype index = -1;
    for (qsizetype i = 0; i < rules.size() && index < 0; ++i) {
        if (rules.at(i).id == rule.id)
            index = i;
    }
    if (index < 0)
        return;
    NativeDanmuRule &entry = rules[index];
    if (field == QLatin1String("min") || field == QLatin1String("max")) {
        // A "~" inside a bound would split the pair into three pieces, both bounds would read
        // empty and the next keystroke would erase the other one: a typed bound never holds it.
        QString bound = text;
        bound.remove(u'~');
        // Both bounds are read before the value is overwritten, so the untouched one is carried
        // over: 1~99 with max set to 20 becomes 1~20, and clearing min then gives ~20.
        const auto [low, high] = NativeDanmuEditor::rangeFields(entry);
        entry.elementValue = field == QLatin1String("min") ? bound + u'~' + high : low + u'~' + bound;
    } else if (field == QLatin1String("length")) {
        entry.elementValue = text;
        entry.maxLength = TextRules::wholeNumber(text).value_or(0);
    } else {
        entry.elementValue = text;
    }
    setDanmuRules(rules);
}

// ---- templates on the service ----

void NativeDanmuRuleEditor::dropDetailLoad()
{
    // The token stops a read in progress, and the invalidated guard turns away one that has
    // already finished but not yet resumed.
    if (m_hasDetailLoadTask)
        m_detailLoadTask.cancel();
    m_hasDetailLoadTask = false;
    m_isLoadingDanmuDetail = false;
    m_detailLoadGuard.invalidate();
    touch();
}

// Empties the editor first and fills it when the read returns, so the old template's rows are not
// shown under the new id. The id is passed by value because the coroutine can run on after the
// caller's string is gone.
QCoro::Task<void> NativeDanmuRuleEditor::selectDanmuTemplate(QString id)
{
    if (id.isEmpty()) {
        startNewDanmuTemplate();
        co_return;
    }
    const QString account = m_workspace->accountId();
    if (account.isEmpty() || account != m_workspace->settingsDataUserId()
        || !m_workspace->authoritativeResourceState().danmuTemplatesLoaded)
        co_return;
    if (m_hasDetailLoadTask)
        m_detailLoadTask.cancel();
    // Raised for each load; an older coroutine still holds a smaller number and gives up at the
    // check after its co_await.
    const quint64 token = ++m_detailLoadGuard.generation;
    const QString before = danmuRuleMode();
    const bool otherTemplate = m_selectedDanmuTemplateId != id;
    m_selectedDanmuTemplateId = id;
    // Unset, so baselineRules falls back to the listed item until the service's rules arrive.
    m_savedDanmuRules.reset();
    m_savedDanmuName.clear();
    m_danmuSaveNeedsReselect = false;
    clearDanmuModeDrafts();
    m_danmuRules.clear();
    // With the rows gone the mode is FORMAT, so reselecting a keyword template clears the overlay
    // too, while reselecting a FORMAT one keeps it.
    if (otherTemplate || before != danmuRuleMode())
        m_previewBlockId.clear();
    const CancellationToken cancellation;
    m_detailLoadTask = cancellation;
    m_hasDetailLoadTask = true;
    m_isLoadingDanmuDetail = true;
    touch();

    QPointer<NativeDanmuRuleEditor> self(this);
    std::exception_ptr failure;
    QList<NativeDanmuRule> rules;
    try {
        auto read = m_workspace->makeClient().request<QList<NativeDanmuRule>>(kRuleDetailPath + APIPath::segment(id), kRulePost,
                                                                              std::nullopt, {}, cancellation);
        rules = co_await std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The account and the id are compared besides the token, since both can change during the
    // read. A stale read leaves the loading flags as they are, because they may describe a newer
    // load.
    const bool current = m_detailLoadGuard.generation == token && m_selectedDanmuTemplateId == id
                         && m_workspace->accountId() == account;
    if (!current)
        co_return;
    if (!failure) {
        const NativeDanmuTemplateItem *item = listedTemplate(id);
        m_danmuTemplateName = item ? item->displayName() : QString();
        m_savedDanmuRules = rules;
        m_savedDanmuName = m_danmuTemplateName;
        // Taken before the rows go in. They were cleared above, so loading a BLOCK template
        // normally counts as a change from FORMAT and drops the focus.
        const QString modeBefore = danmuRuleMode();
        m_danmuRules = rules;
        if (danmuRuleMode() != modeBefore) {
            m_previewBlockId.clear();
            m_focusedKeywordId.clear();
        }
    } else if (!AppCancellation::isCancellation(failure)) {
        m_workspace->setErrorMessage(describeRuleFailure(failure));
    }
    m_hasDetailLoadTask = false;
    m_isLoadingDanmuDetail = false;
    touch();
}

void NativeDanmuRuleEditor::startNewDanmuTemplate()
{
    if (m_hasDetailLoadTask)
        m_detailLoadTask.cancel();
    m_hasDetailLoadTask = false;
    m_isLoadingDanmuDetail = false;
    m_detailLoadGuard.invalidate();
    if (!m_selectedDanmuTemplateId.isEmpty())
        m_previewBlockId.clear();
    m_selectedDanmuTemplateId.clear();
    // Set, not reset: baselineRules then returns this empty list, so the new template starts with
    // nothing unsaved.
    m_savedDanmuRules = QList<NativeDanmuRule>();
    m_savedDanmuName.clear();
    m_danmuSaveNeedsReselect = false;
    clearDanmuModeDrafts();
    setDanmuRules({});
}

bool NativeDanmuRuleEditor::prepareDanmuRulesForSave()
{
    if (TextRules::scalarCount(TextRules::trimmed(m_danmuTemplateName)) > nameLimit) {
        m_workspace->setErrorMessage(nameLimitMessage);
        return false;
    }
    if (const auto message = NativeDanmuEditor::validationError(m_danmuRules)) {
        m_workspace->setErrorMessage(*message);
        return false;
    }
    for (NativeDanmuRule &rule : m_danmuRules)
        rule = NativeDanmuEditor::normalized(rule);
    touch();
    return true;
}

QString NativeDanmuRuleEditor::elementText(const QList<NativeDanmuRule> &rules)
{
    // Written by hand: the JSON writer sorts keys, the service's order is the rule's own.
    QString text = QStringLiteral("[");
    // The word x in BLOCK mode, with length 0 and no number type, gives
    // [{"templateElement":"BLOCK","elementValue":"x","maxLength":0,"numberType":""}]. Texts pass
    // through danmuJsonString, so a typed quote or backslash is escaped.
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const NativeDanmuRule &rule = rules.at(i);
        if (i > 0)
            text += u',';
        text += QStringLiteral("{\"templateElement\":") + danmuJsonString(rule.templateElement)
                + QStringLiteral(",\"elementValue\":") + danmuJsonString(rule.elementValue)
                + QStringLiteral(",\"maxLength\":") + QString::number(rule.maxLength)
                + QStringLiteral(",\"numberType\":") + danmuJsonString(rule.numberType) + u'}';
    }
    return text + u']';
}

QString NativeDanmuRuleEditor::automaticName() const
{
    const bool format = danmuRuleMode() == formatMode;
    QStringList parts;
    for (const NativeDanmuRule &rule : m_danmuRules)
        parts.append(format ? rule.compactDescription() : rule.elementValue);
    const QString joined = parts.join(QStringLiteral(" + "));
    // The first 50 scalars, never half a surrogate pair.
    qsizetype end = 0;
    // end counts UTF-16 units while scalars counts characters: with 60 emoji of two units each,
    // the loop stops after 50 steps at end 100.
    for (qsizetype scalars = 0; end < joined.size() && scalars < nameLimit; ++scalars)
        end += (joined.at(end).isHighSurrogate() && end + 1 < joined.size()) ? 2 : 1;
    return joined.left(end);
}

// Saves in four steps under one shared mutation: send, mark as saved, reload the list, refresh the
// room. The generation is taken after the checks that can refuse, so those exits have nothing to
// release.
QCoro::Task<void> NativeDanmuRuleEditor::saveDanmuTemplate()
{
    if (m_danmuSaveNeedsReselect || m_isLoadingDanmuDetail || !hasUnsavedDanmuChanges())
        co_return;
    if (!prepareDanmuRulesForSave())
        co_return;
    const QString account = m_workspace->accountId();
    if (account.isEmpty() || account != m_workspace->settingsDataUserId()) {
        m_workspace->setErrorMessage(kRuleAccountChangedMessage);
        co_return;
    }
    const std::optional<quint64> generation = m_workspace->beginSharedResourceMutation();
    if (!generation) {
        m_workspace->setErrorMessage(kRuleBusyMessage);
        co_return;
    }
    NativeDanmuTemplateSaveRequest body;
    body.id = m_selectedDanmuTemplateId;
    body.danmuTemplateElement = elementText(m_danmuRules);
    const QString trimmedName = TextRules::trimmed(m_danmuTemplateName);
    const QString name = trimmedName.isEmpty() ? automaticName() : trimmedName;
    body.danmuTemplateName = name;
    // An empty selected id marks a template that has no id from the service yet, so it is added
    // instead of updated.
    const QString path = m_selectedDanmuTemplateId.isEmpty() ? kRuleAddPath : kRuleUpdatePath;

    QPointer<NativeDanmuRuleEditor> self(this);
    QPointer<NativeSettingsViewModel> workspace(m_workspace);
    const APIClient client = m_workspace->makeClient();
    std::exception_ptr failure;
    try {
        auto request = client.requestVoid(path, kRulePost, body.toJson());
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !workspace)
        co_return;
    if (failure) {
        if (m_workspace->isCurrentSharedResourceMutation(*generation, account))
            m_workspace->setErrorMessage(describeRuleFailure(failure));
        m_workspace->releaseMutation(*generation);
        co_return;
    }
    if (!m_workspace->isCurrentSharedResourceMutation(*generation, account)) {
        m_workspace->releaseMutation(*generation);
        co_return;
    }
    // Collected before the reload replaces the list, because the added template's id is found by
    // comparing the two.
    QSet<QString> knownIds;
    for (const NativeDanmuTemplateItem &item : m_workspace->danmuTemplates()) {
        if (item.id)
            knownIds.insert(*item.id);
    }
    // True after an add, as requestVoid returns no id. While it is set, saveDanmuTemplate returns
    // at once, so a second save cannot add the template again.
    m_danmuSaveNeedsReselect = m_selectedDanmuTemplateId.isEmpty();
    m_savedDanmuRules = m_danmuRules;
    m_savedDanmuName = name;
    m_danmuTemplateName = name;
    touch();
    auto reload = m_workspace->reloadDanmuTemplateResources(NativeSettingsService(client), *generation);
    const bool listed = co_await std::move(reload);
    if (!self || !workspace)
        co_return;
    if (m_danmuSaveNeedsReselect && listed) {
        QList<const NativeDanmuTemplateItem *> candidates;
        for (const NativeDanmuTemplateItem &item : m_workspace->danmuTemplates()) {
            if (!knownIds.contains(item.id.value_or(QString())) && item.displayName() == m_savedDanmuName)
                candidates.append(&item);
        }
        // Selected only if exactly one new item has the saved name. With two, picking either could
        // tie later saves to the wrong template, so the flag stays and danmuSaveStatus asks the
        // user to choose.
        if (candidates.size() == 1 && candidates.first()->id && !candidates.first()->id->isEmpty()) {
            m_selectedDanmuTemplateId = *candidates.first()->id;
            m_previewBlockId.clear();
            m_danmuSaveNeedsReselect = false;
        }
        touch();
    }
    auto refresh = m_workspace->refreshAfterSharedRoomResourceMutation();
    const bool roomRead = co_await std::move(refresh);
    if (!self || !workspace)
        co_return;
    if (m_workspace->isCurrentSharedResourceMutation(*generation, account))
        m_workspace->reportSharedResourceMutation(savedMessage, resourceName, listed, roomRead);
    m_workspace->releaseMutation(*generation);
}

QCoro::Task<void> NativeDanmuRuleEditor::deleteDanmuTemplate(std::optional<QString> id)
{
    // Nullopt means the selected template. A given but empty string does not, and returns at once,
    // as does a new template without an id.
    const QString target = id.value_or(m_selectedDanmuTemplateId);
    if (target.isEmpty())
        co_return;
    const QString account = m_workspace->accountId();
    if (account.isEmpty() || account != m_workspace->settingsDataUserId())
        co_return;
    const std::optional<quint64> generation = m_workspace->beginSharedResourceMutation();
    if (!generation) {
        m_workspace->setErrorMessage(kRuleBusyMessage);
        co_return;
    }
    QPointer<NativeDanmuRuleEditor> self(this);
    QPointer<NativeSettingsViewModel> workspace(m_workspace);
    const APIClient client = m_workspace->makeClient();
    std::exception_ptr failure;
    try {
        auto request = client.requestVoid(kRuleDeletePath + APIPath::segment(target), kRulePost);
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !workspace)
        co_return;
    if (failure) {
        if (m_workspace->isCurrentSharedResourceMutation(*generation, account))
            m_workspace->setErrorMessage(describeRuleFailure(failure));
        m_workspace->releaseMutation(*generation);
        co_return;
    }
    if (!m_workspace->isCurrentSharedResourceMutation(*generation, account)) {
        m_workspace->releaseMutation(*generation);
        co_return;
    }
    auto reload = m_workspace->reloadDanmuTemplateResources(NativeSettingsService(client), *generation);
    const bool listed = co_await std::move(reload);
    if (!self || !workspace)
        co_return;
    // The selection is read now, not remembered from the start: if the user has moved to another
    // template meanwhile, it stays open. The deleted one is closed even when the reload did not
    // succeed.
    if (m_selectedDanmuTemplateId == target)
        startNewDanmuTemplate();
    auto refresh = m_workspace->refreshAfterSharedRoomResourceMutation();
    const bool roomRead = co_await std::move(refresh);
    if (!self || !workspace)
        co_return;
    if (m_workspace->isCurrentSharedResourceMutation(*generation, account))
        m_workspace->reportSharedResourceMutation(deletedMessage, resourceName, listed, roomRead);
    m_workspace->releaseMutation(*generation);
}

// ---- preview ----

QList<NativeDanmuRule> NativeDanmuRuleEditor::selectedDanmuBlockRules() const
{
    // Only CONTAINS mode can lay a block template over the preview. An id that is not in the list
    // gives no rules.
    if (danmuRuleMode() != containsMode)
        return {};
    for (const NativeDanmuTemplateItem &item : m_workspace->danmuTemplates()) {
        if (item.id && *item.id == m_previewBlockId)
            return item.rules();
    }
    return {};
}

NativeDanmuExamples::Input NativeDanmuRuleEditor::previewInput() const
{
    // Preview rows, highlights and example groups are worked out from this one input, so they
    // agree on rows, mode, keywords and overlay.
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

double NativeDanmuRuleEditor::listColumnWidth(double pageWidth)
{
    // 18 per cent of the page less 48, held between 248 and 280: a width of 1548 gives 270, one of
    // 1000 gives 171.36 and so 248.
    return std::min(std::max((pageWidth - 48) * 0.18, 248.0), 280.0);
}

bool NativeDanmuRuleEditor::isMutating() const { return m_workspace->isConfigurationMutationInFlight(); }

bool NativeDanmuRuleEditor::rulesValid() const { return !NativeDanmuEditor::validationError(m_danmuRules); }

QVariantList NativeDanmuRuleEditor::templateRows() const
{
    QVariantList rows;
    for (const NativeDanmuTemplateItem &item : m_workspace->danmuTemplates()) {
        // Items without an id read as empty, and so does the selected id of a new template;
        // without the emptiness test below they would be shown as active.
        const QString id = item.id.value_or(QString());
        rows.append(QVariantMap{{QStringLiteral("id"), id},
                                {QStringLiteral("displayName"), item.shownName()},
                                {QStringLiteral("ruleKind"), item.ruleKind()},
                                {QStringLiteral("active"), !id.isEmpty() && id == m_selectedDanmuTemplateId},
                                {QStringLiteral("canDelete"), !id.isEmpty()}});
    }
    return rows;
}

QVariantList NativeDanmuRuleEditor::rowItems() const
{
    const QList<NativeDanmuRule> rules = danmuEditableRules();
    QVariantList rows;
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const NativeDanmuRule &rule = rules.at(i);
        // Format rows are checked together with the row before them, and the first has none.
        // Keyword rows are checked alone.
        const std::optional<NativeDanmuRule> previous = i > 0 ? std::optional(rules.at(i - 1)) : std::nullopt;
        const bool keyword = isDanmuKeywordMode(rule.templateElement.toUpper());
        const auto error = NativeDanmuEditor::inlineError(rule, keyword ? std::nullopt : previous);
        const QString kind = NativeDanmuEditor::kind(rule);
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

void NativeDanmuRuleEditor::setPreviewBlockId(const QString &id)
{
    if (m_previewBlockId == id)
        return;
    m_previewBlockId = id;
    touch();
}

void NativeDanmuRuleEditor::setFocusedKeywordId(const QString &id)
{
    if (m_focusedKeywordId == id)
        return;
    m_focusedKeywordId = id;
    touch();
}

QStringList NativeDanmuRuleEditor::assembledChips() const { return NativeDanmuExamples::assembledChips(m_danmuRules); }

QString NativeDanmuRuleEditor::assembledExample() const { return NativeDanmuExamples::assembledExample(m_danmuRules); }

QVariantList NativeDanmuRuleEditor::exampleGroups() const
{
    const NativeDanmuExamples::Input input = previewInput();
    const QList<NativeDanmuExamples::PreviewRow> rows = NativeDanmuExamples::previewRows(input);
    const bool block = input.mode == blockMode;
    QVariantList first;
    QVariantList second;
    // In BLOCK mode the rows split into blocked and the rest. Otherwise they split into matched
    // and not matched, and a blocked row that is not matched goes into neither group; in CONTAINS
    // mode blockedGroupRows lists it.
    for (const NativeDanmuExamples::PreviewRow &row : rows) {
        const QVariantMap item = danmuPreviewRowMap(row, NativeDanmuExamples::highlight(input, row.content));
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
    // Other modes return nothing: in BLOCK mode exampleGroups already shows the blocked rows as
    // its first group.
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
    // The first entry has an empty id, so passing it to setPreviewBlockId clears the overlay.
    QVariantList options{QVariantMap{{QStringLiteral("id"), QString()}, {QStringLiteral("name"), QStringLiteral("选择屏蔽规则")}}};
    for (const NativeDanmuTemplateItem &item : m_workspace->danmuTemplates()) {
        const QList<NativeDanmuRule> rules = item.rules();
        if (rules.isEmpty() || rules.first().templateElement != blockMode)
            continue;
        // The open template cannot be laid over itself, for example when a saved BLOCK template
        // has been switched to CONTAINS.
        if (item.id && *item.id == m_selectedDanmuTemplateId)
            continue;
        options.append(QVariantMap{{QStringLiteral("id"), item.id.value_or(QString())},
                                   {QStringLiteral("name"), item.displayName()}});
    }
    return options;
}

// In keyword modes the returned row also gets the focus, whether it is new or one still waiting
// for its word; a refusal clears the focus. An empty result means there is no row.
QString NativeDanmuRuleEditor::addRow()
{
    const bool keyword = danmuRuleMode() != formatMode;
    const std::optional<QUuid> id = appendDanmuEditorRow();
    if (keyword)
        setFocusedKeywordId(id ? danmuRowIdText(*id) : QString());
    return id ? danmuRowIdText(*id) : QString();
}

void NativeDanmuRuleEditor::chooseKind(const QString &rowId, const QString &kind)
{
    // Text that is no UUID parses to the null id, so it has an effect only if a row carries that
    // id.
    setDanmuEditorKind(QUuid::fromString(rowId), kind);
}

void NativeDanmuRuleEditor::removeRow(const QString &rowId) { removeDanmuEditorRule(QUuid::fromString(rowId)); }

void NativeDanmuRuleEditor::moveRow(const QString &rowId, int offset) { moveDanmuEditorRule(QUuid::fromString(rowId), offset); }

QString NativeDanmuRuleEditor::rowField(const QString &rowId, const QString &field) const
{
    NativeDanmuRule probe;
    probe.id = QUuid::fromString(rowId);
    return fieldText(probe, field);
}

void NativeDanmuRuleEditor::setRowField(const QString &rowId, const QString &field, const QString &text)
{
    NativeDanmuRule probe;
    probe.id = QUuid::fromString(rowId);
    setFieldText(probe, field, text);
}

void NativeDanmuRuleEditor::startSave() { detach(saveDanmuTemplate()); }

void NativeDanmuRuleEditor::askToDiscard(std::function<void()> action)
{
    // During a detail load the rows have been cleared and may differ from the baseline without any
    // edit by the user, so the action runs without a question.
    if (!hasPendingDanmuChanges() || m_isLoadingDanmuDetail) {
        action();
        return;
    }
    AppConfirmationCenter::shared().present(QStringLiteral("放弃这次修改？"), QStringLiteral("当前修改还没有保存。"),
                                            QStringLiteral("放弃修改"), QStringLiteral("pencil"),
                                            AppConfirmationTone::destructive, std::move(action));
}

void NativeDanmuRuleEditor::chooseTemplate(const QString &id)
{
    // The open template is not loaded again, so choosing it once more keeps its edits.
    if (m_selectedDanmuTemplateId == id)
        return;
    // The answer may come after the editor has been destroyed, so the callback checks a QPointer;
    // the id is copied into it.
    QPointer<NativeDanmuRuleEditor> self(this);
    askToDiscard([self, id] {
        if (self)
            detach(self->selectDanmuTemplate(id));
    });
}

void NativeDanmuRuleEditor::requestNewTemplate()
{
    QPointer<NativeDanmuRuleEditor> self(this);
    askToDiscard([self] {
        if (self)
            self->startNewDanmuTemplate();
    });
}

void NativeDanmuRuleEditor::confirmDeleteTemplate(const QString &id)
{
    // The id is handed on explicitly, so this template is deleted even if another one is open. The
    // editor is emptied only if the deleted template is the selected one.
    QPointer<NativeDanmuRuleEditor> self(this);
    AppConfirmationCenter::shared().present(QStringLiteral("删除弹幕格式"), QStringLiteral("删除后无法恢复，请确认是否继续。"),
                                            QStringLiteral("删除格式"), QStringLiteral("trash"),
                                            AppConfirmationTone::destructive, [self, id] {
                                                if (self)
                                                    detach(self->deleteDanmuTemplate(id));
                                            });
}
