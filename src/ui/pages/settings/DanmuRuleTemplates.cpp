// The comment rule templates on the service: the list, opening one or a new one, saving and deleting.

#include "DanmuRuleEditor.h"

#include "SettingsViewModel.h"
#include "api/APIPath.h"
#include "api/UserFacingErrorMapper.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppToastCenter.h"
#include "core/AppCancellation.h"
#include "core/DetachedTask.h"
#include "models/DanmuEditor.h"
#include "models/TextRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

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

// One JSON string literal, escaped as the JSON writer escapes it.
QString danmuJsonString(const QString &text)
{
    // The string is wrapped in an array of one so that QJsonDocument can write it. Cutting the
    // first and last byte removes the brackets: ["a"] leaves "a" with its quotes.
    const QByteArray wrapped = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

} // namespace

// ---- templates on the service ----

void DanmuRuleEditor::dropDetailLoad()
{
    // Cancelling alone is not enough: a read whose answer has already arrived can still resume, so
    // the guard is invalidated too and selectDanmuTemplate's generation check turns it away.
    if (m_hasDetailLoadTask)
        m_detailLoadTask.cancel();
    m_hasDetailLoadTask = false;
    m_isLoadingDanmuDetail = false;
    m_detailLoadGuard.invalidate();
    touch();
}

// Clears the editor at once, reads the template's rules and fills them in if the selection is
// still the same. The id is taken by value, since the coroutine may outlive the caller's string.
QCoro::Task<void> DanmuRuleEditor::selectDanmuTemplate(QString id)
{
    if (id.isEmpty()) {
        startNewDanmuTemplate();
        co_return;
    }
    // Without an account, with settings data of another account or before the list is loaded,
    // nothing is selected and no message is shown.
    const QString account = m_workspace->accountId();
    if (account.isEmpty() || account != m_workspace->settingsDataUserId()
        || !m_workspace->authoritativeResourceState().danmuTemplatesLoaded)
        co_return;
    if (m_hasDetailLoadTask)
        m_detailLoadTask.cancel();
    // This number marks the load; a later selection raises the count, which makes this one stale.
    const quint64 token = ++m_detailLoadGuard.generation;
    const QString before = danmuRuleMode();
    const bool otherTemplate = m_selectedDanmuTemplateId != id;
    m_selectedDanmuTemplateId = id;
    // Reset, not set to an empty list as startNewDanmuTemplate does: no saved rules are known
    // until the read succeeds.
    m_savedDanmuRules.reset();
    m_savedDanmuName.clear();
    m_danmuSaveNeedsReselect = false;
    clearDanmuModeDrafts();
    m_danmuRules.clear();
    // The mode lives in the rows, so clearing them above can change it; that is why the old mode
    // was read earlier.
    if (otherTemplate || before != danmuRuleMode())
        m_previewBlockId.clear();
    const CancellationToken cancellation;
    // The member and the request are given the same token, so a later selection or dropDetailLoad
    // can cancel this read.
    m_detailLoadTask = cancellation;
    m_hasDetailLoadTask = true;
    m_isLoadingDanmuDetail = true;
    touch();

    QPointer<DanmuRuleEditor> self(this);
    std::exception_ptr failure;
    QList<DanmuRule> rules;
    try {
        auto read = m_workspace->makeClient().request<QList<DanmuRule>>(kRuleDetailPath + APIPath::segment(id), kRulePost,
                                                                              std::nullopt, {}, cancellation);
        rules = co_await std::move(read);
    } catch (...) {
        // Kept for later instead of handled here, because the editor may be gone by now and that
        // must be checked first.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // All three must still hold, as the user may pick another template or switch account during
    // the read. A stale load returns without touching the loading flags, which may belong to a
    // newer load.
    const bool current = m_detailLoadGuard.generation == token && m_selectedDanmuTemplateId == id
                         && m_workspace->accountId() == account;
    if (!current)
        co_return;
    if (!failure) {
        const DanmuTemplateItem *item = listedTemplate(id);
        m_danmuTemplateName = item ? item->displayName() : QString();
        m_savedDanmuRules = rules;
        m_savedDanmuName = m_danmuTemplateName;
        const QString modeBefore = danmuRuleMode();
        m_danmuRules = rules;
        if (danmuRuleMode() != modeBefore) {
            m_previewBlockId.clear();
            m_focusedKeywordId.clear();
        }
    } else if (!AppCancellation::isCancellation(failure)) {
        // Reached for real failures only; a cancelled read ends without a message.
        m_workspace->setErrorMessage(describeRuleFailure(failure));
    }
    m_hasDetailLoadTask = false;
    m_isLoadingDanmuDetail = false;
    touch();
}

void DanmuRuleEditor::startNewDanmuTemplate()
{
    if (m_hasDetailLoadTask)
        m_detailLoadTask.cancel();
    m_hasDetailLoadTask = false;
    m_isLoadingDanmuDetail = false;
    m_detailLoadGuard.invalidate();
    if (!m_selectedDanmuTemplateId.isEmpty())
        m_previewBlockId.clear();
    m_selectedDanmuTemplateId.clear();
    // A set but empty list: the saved state of a new template is known to be empty, whereas an
    // unset value means not known yet.
    m_savedDanmuRules = QList<DanmuRule>();
    m_savedDanmuName.clear();
    m_danmuSaveNeedsReselect = false;
    clearDanmuModeDrafts();
    setDanmuRules({});
}

bool DanmuRuleEditor::prepareDanmuRulesForSave()
{
    // Both checks come before the first change, so a refused save leaves the rows as typed. Only
    // the trimmed name is counted, and an empty one passes because saveDanmuTemplate fills it in.
    if (TextRules::scalarCount(TextRules::trimmed(m_danmuTemplateName)) > nameLimit) {
        m_workspace->setErrorMessage(nameLimitMessage);
        return false;
    }
    if (const auto message = DanmuEditor::validationError(m_danmuRules)) {
        m_workspace->setErrorMessage(*message);
        return false;
    }
    // Normalised in place, so the editor shows the rows in the form that is sent.
    for (DanmuRule &rule : m_danmuRules)
        rule = DanmuEditor::normalized(rule);
    touch();
    return true;
}

QString DanmuRuleEditor::elementText(const QList<DanmuRule> &rules)
{
    // Written by hand: the JSON writer sorts keys, the service's order is the rule's own.
    QString text = QStringLiteral("[");
    // One word gives
    // [{"templateElement":"CONTAINS","elementValue":"hi","maxLength":0,"numberType":""}] when its
    // length is 0 and its number type empty; an empty list gives []. Row ids are not written.
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const DanmuRule &rule = rules.at(i);
        if (i > 0)
            text += u',';
        text += QStringLiteral("{\"templateElement\":") + danmuJsonString(rule.templateElement)
                + QStringLiteral(",\"elementValue\":") + danmuJsonString(rule.elementValue)
                + QStringLiteral(",\"maxLength\":") + QString::number(rule.maxLength)
                + QStringLiteral(",\"numberType\":") + danmuJsonString(rule.numberType) + u'}';
    }
    return text + u']';
}

QString DanmuRuleEditor::automaticName() const
{
    const bool format = danmuRuleMode() == formatMode;
    QStringList parts;
    for (const DanmuRule &rule : m_danmuRules)
        parts.append(format ? rule.compactDescription() : rule.elementValue);
    const QString joined = parts.join(QStringLiteral(" + "));
    // The first 50 scalars, never half a surrogate pair.
    qsizetype end = 0;
    // Counts scalars but moves end by UTF-16 units: 49 letters followed by an emoji of two units
    // stop at end 51 after 50 scalars, with the pair whole.
    for (qsizetype scalars = 0; end < joined.size() && scalars < nameLimit; ++scalars)
        end += (joined.at(end).isHighSurrogate() && end + 1 < joined.size()) ? 2 : 1;
    return joined.left(end);
}

// The checks that can refuse a save come before beginSharedResourceMutation. Once it has given a
// generation, the exits below release it while the editor and the workspace still exist.
QCoro::Task<void> DanmuRuleEditor::saveDanmuTemplate()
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
    DanmuTemplateSaveRequest body;
    body.id = m_selectedDanmuTemplateId;
    body.danmuTemplateElement = elementText(m_danmuRules);
    const QString trimmedName = TextRules::trimmed(m_danmuTemplateName);
    const QString name = trimmedName.isEmpty() ? automaticName() : trimmedName;
    body.danmuTemplateName = name;
    const QString path = m_selectedDanmuTemplateId.isEmpty() ? kRuleAddPath : kRuleUpdatePath;

    // Both pointers are checked after each co_await, since either object can be destroyed while
    // the coroutine is suspended.
    QPointer<DanmuRuleEditor> self(this);
    QPointer<SettingsViewModel> workspace(m_workspace);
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
        // The message is shown only if this mutation is still the current one for this account;
        // the release happens either way.
        if (m_workspace->isCurrentSharedResourceMutation(*generation, account))
            m_workspace->setErrorMessage(describeRuleFailure(failure));
        m_workspace->releaseMutation(*generation);
        co_return;
    }
    if (!m_workspace->isCurrentSharedResourceMutation(*generation, account)) {
        m_workspace->releaseMutation(*generation);
        co_return;
    }
    // Ids known before the reload. The request hands back no id for an added template, so the new
    // one is recognised as the item that is absent here.
    QSet<QString> knownIds;
    for (const DanmuTemplateItem &item : m_workspace->danmuTemplates()) {
        if (item.id)
            knownIds.insert(*item.id);
    }
    m_danmuSaveNeedsReselect = m_selectedDanmuTemplateId.isEmpty();
    m_savedDanmuRules = m_danmuRules;
    m_savedDanmuName = name;
    m_danmuTemplateName = name;
    touch();
    auto reload = m_workspace->reloadDanmuTemplateResources(SettingsService(client), *generation);
    const bool listed = co_await std::move(reload);
    if (!self || !workspace)
        co_return;
    // Say a and b were known and the reload lists a, b and c: c is selected if its name is the
    // saved one. With two new items of that name the choice is open, so the flag stays set and
    // saving stays blocked until a template is selected.
    if (m_danmuSaveNeedsReselect && listed) {
        QList<const DanmuTemplateItem *> candidates;
        for (const DanmuTemplateItem &item : m_workspace->danmuTemplates()) {
            if (!knownIds.contains(item.id.value_or(QString())) && item.displayName() == m_savedDanmuName)
                candidates.append(&item);
        }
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

QCoro::Task<void> DanmuRuleEditor::deleteDanmuTemplate(std::optional<QString> id)
{
    // Only a missing id falls back to the selected template; an empty string is kept and ends the
    // call.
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
    QPointer<DanmuRuleEditor> self(this);
    QPointer<SettingsViewModel> workspace(m_workspace);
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
    auto reload = m_workspace->reloadDanmuTemplateResources(SettingsService(client), *generation);
    const bool listed = co_await std::move(reload);
    if (!self || !workspace)
        co_return;
    // Compared after the reload, so a template selected in the meantime stays open.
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

QVariantList DanmuRuleEditor::templateRows() const
{
    QVariantList rows;
    for (const DanmuTemplateItem &item : m_workspace->danmuTemplates()) {
        // An item without an id reads as empty, and a new template also has an empty selected id;
        // the emptiness test below keeps such items from showing as active.
        const QString id = item.id.value_or(QString());
        rows.append(QVariantMap{{QStringLiteral("id"), id},
                                {QStringLiteral("displayName"), item.shownName()},
                                {QStringLiteral("ruleKind"), item.ruleKind()},
                                {QStringLiteral("active"), !id.isEmpty() && id == m_selectedDanmuTemplateId},
                                {QStringLiteral("canDelete"), !id.isEmpty()}});
    }
    return rows;
}

// Nobody awaits the save; its outcome reaches the user through the workspace's messages.
void DanmuRuleEditor::startSave() { detach(saveDanmuTemplate()); }

void DanmuRuleEditor::chooseTemplate(const QString &id)
{
    if (m_selectedDanmuTemplateId == id)
        return;
    // The question may be answered after the editor is gone, so the callback holds a QPointer and
    // its own copy of the id.
    QPointer<DanmuRuleEditor> self(this);
    askToDiscard([self, id] {
        if (self)
            detach(self->selectDanmuTemplate(id));
    });
}

void DanmuRuleEditor::requestNewTemplate()
{
    QPointer<DanmuRuleEditor> self(this);
    askToDiscard([self] {
        if (self)
            self->startNewDanmuTemplate();
    });
}

void DanmuRuleEditor::confirmDeleteTemplate(const QString &id)
{
    // Deleting asks this one question and does not go through askToDiscard, even if the open
    // template has edits.
    QPointer<DanmuRuleEditor> self(this);
    AppConfirmationCenter::shared().present(QStringLiteral("删除弹幕格式"), QStringLiteral("删除后无法恢复，请确认是否继续。"),
                                            QStringLiteral("删除格式"), QStringLiteral("trash"),
                                            AppConfirmationTone::destructive, [self, id] {
                                                if (self)
                                                    detach(self->deleteDanmuTemplate(id));
                                            });
}
