// The comment rule templates on the service: the list, opening one or a new one, saving and deleting.

#include "CommentRuleEditor.h"

#include "SettingsViewModel.h"
#include "api/APIPath.h"
#include "api/UserFacingErrorMapper.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppToastCenter.h"
#include "core/AppCancellation.h"
#include "core/DetachedTask.h"
#include "models/CommentEditor.h"
#include "models/TextRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace {
// The four paths below share this verb, the detail read and the delete included.
const QString kRulePost = QStringLiteral("POST");
const QString kRuleAddPath = QStringLiteral("/app/danmuTemplate/addCvDanmuTemplate");
const QString kRuleUpdatePath = QStringLiteral("/app/danmuTemplate/updateCvDanmuTemplate");
// This path and the delete path end in a slash because the escaped id is appended to them. The add
// and update paths take no suffix: there the id travels in the request body.
const QString kRuleDetailPath = QStringLiteral("/app/danmuTemplate/getCvDanmuTemplateById/");
const QString kRuleDeletePath = QStringLiteral("/app/danmuTemplate/deleteCvDanmuTemplate/");
const QString kRuleBusyMessage = QStringLiteral("另一项配置操作正在进行，请稍候");
const QString kRuleAccountChangedMessage = QStringLiteral("账号状态已变化，请刷新后重试");

QString describeRuleFailure(const std::exception_ptr &failure)
{
    return UserFacingErrorMapper::message(failure, AppToastCenter::genericFailureText);
}

// One JSON string literal, escaped as the JSON writer escapes it.
QString commentJsonString(const QString &text)
{
    // A Qt JSON document holds an array or an object, not a bare string, so the text goes in as a
    // one-element array and the outer brackets are cut off. For a"b the compact form is ["a\"b"],
    // 8 bytes, and mid(1, 6) leaves "a\"b" with its quotes.
    const QByteArray wrapped = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

} // namespace

// ---- templates on the service ----

void CommentRuleEditor::dropDetailLoad()
{
    if (m_hasDetailLoadTask)
        m_detailLoadTask.cancel();
    m_hasDetailLoadTask = false;
    m_isLoadingCommentDetail = false;
    // Cancelling may come too late for a read that has already finished, so the guard is
    // invalidated as well. selectCommentTemplate compares the guard's generation after its wait
    // and then drops the result.
    m_detailLoadGuard.invalidate();
    touch();
}

// Opens a listed template in two phases: the editor is emptied and marked as loading at once, then
// filled when the rows arrive. The id is taken by value because the coroutine still needs it after
// the caller's string may be gone.
QCoro::Task<void> CommentRuleEditor::selectCommentTemplate(QString id)
{
    if (id.isEmpty()) {
        startNewCommentTemplate();
        co_return;
    }
    // The listed templates must belong to the account in use and be loaded, since the name is
    // later looked up in that list. Otherwise the current selection stays untouched.
    const QString account = m_workspace->accountId();
    if (account.isEmpty() || account != m_workspace->settingsDataUserId()
        || !m_workspace->authoritativeResourceState().commentTemplatesLoaded)
        co_return;
    if (m_hasDetailLoadTask)
        m_detailLoadTask.cancel();
    // Each load takes a new generation number, and the copy kept here tells after the wait whether
    // a later load or an invalidation has overtaken this one.
    const quint64 token = ++m_detailLoadGuard.generation;
    const QString before = commentRuleMode();
    const bool otherTemplate = m_selectedCommentTemplateId != id;
    m_selectedCommentTemplateId = id;
    // No baseline is known until the rows arrive, which differs from the known empty baseline that
    // startNewCommentTemplate sets.
    m_savedCommentRules.reset();
    m_savedCommentName.clear();
    m_commentSaveNeedsReselect = false;
    clearCommentModeDrafts();
    m_commentRules.clear();
    // The mode in before was read ahead of clearing the rows, so this also catches a mode change
    // caused by the clearing itself when the same template is opened again.
    if (otherTemplate || before != commentRuleMode())
        m_previewBlockId.clear();
    const CancellationToken cancellation;
    m_detailLoadTask = cancellation;
    m_hasDetailLoadTask = true;
    m_isLoadingCommentDetail = true;
    touch();

    // The editor can be destroyed while the request runs. The pointer lives in the coroutine
    // frame, so it can be tested after resuming, before any member is touched.
    QPointer<CommentRuleEditor> self(this);
    std::exception_ptr failure;
    QList<CommentRule> rules;
    try {
        auto read = m_workspace->makeClient().request<QList<CommentRule>>(kRuleDetailPath + APIPath::segment(id), kRulePost,
                                                                              std::nullopt, {}, cancellation);
        rules = co_await std::move(read);
    } catch (...) {
        // The exception is kept and handled further down, after the checks that the editor still
        // exists and the load is still current.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Token, selection and account must all be as they were at the start. A superseded load leaves
    // without clearing the loading flags, because those now describe the newer load.
    const bool current = m_detailLoadGuard.generation == token && m_selectedCommentTemplateId == id
                         && m_workspace->accountId() == account;
    if (!current)
        co_return;
    if (!failure) {
        // The detail request returns rows only, so the name comes from the list. If the entry has
        // left the list during the wait, the name becomes empty.
        const CommentTemplateItem *item = listedTemplate(id);
        m_danmuTemplateName = item ? item->displayName() : QString();
        // Baseline and editor get the same rows and name, so a freshly opened template does not
        // count as changed.
        m_savedCommentRules = rules;
        m_savedCommentName = m_danmuTemplateName;
        const QString modeBefore = commentRuleMode();
        m_commentRules = rules;
        // The overlay and the focused row belong to one mode. They are dropped if the loaded rows
        // have a different mode from the emptied editor.
        if (commentRuleMode() != modeBefore) {
            m_previewBlockId.clear();
            m_focusedKeywordId.clear();
        }
    } else if (!AppCancellation::isCancellation(failure)) {
        m_workspace->setErrorMessage(describeRuleFailure(failure));
    }
    m_hasDetailLoadTask = false;
    m_isLoadingCommentDetail = false;
    touch();
}

// Abandons a running detail read first, so that its late result cannot fill the new template with
// another template's rows.
void CommentRuleEditor::startNewCommentTemplate()
{
    if (m_hasDetailLoadTask)
        m_detailLoadTask.cancel();
    m_hasDetailLoadTask = false;
    m_isLoadingCommentDetail = false;
    m_detailLoadGuard.invalidate();
    if (!m_selectedCommentTemplateId.isEmpty())
        m_previewBlockId.clear();
    m_selectedCommentTemplateId.clear();
    // This sets a baseline of no rows rather than resetting it: for a new template the saved state
    // is known to be empty.
    m_savedCommentRules = QList<CommentRule>();
    m_savedCommentName.clear();
    m_commentSaveNeedsReselect = false;
    clearCommentModeDrafts();
    setCommentRules({});
}

// Runs before any request. On success the rows are normalized in place, so the editor keeps the
// normalized rows even if the save is then refused because of the account or another mutation.
bool CommentRuleEditor::prepareCommentRulesForSave()
{
    // The limit counts Unicode scalars of the trimmed name, so surrounding blanks do not use it up
    // and a character outside the basic plane counts once.
    if (TextRules::scalarCount(TextRules::trimmed(m_danmuTemplateName)) > nameLimit) {
        m_workspace->setErrorMessage(nameLimitMessage);
        return false;
    }
    if (const auto message = CommentEditor::validationError(m_commentRules)) {
        m_workspace->setErrorMessage(*message);
        return false;
    }
    for (CommentRule &rule : m_commentRules)
        rule = CommentEditor::normalized(rule);
    touch();
    return true;
}

QString CommentRuleEditor::elementText(const QList<CommentRule> &rules)
{
    // Written by hand: the JSON writer sorts keys, the service's order is the rule's own.
    QString text = QStringLiteral("[");
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const CommentRule &rule = rules.at(i);
        if (i > 0)
            text += u',';
        // Only the strings go through the JSON escaping; maxLength is written as a bare number.
        // The row's own id is not sent.
        text += QStringLiteral("{\"templateElement\":") + commentJsonString(rule.templateElement)
                + QStringLiteral(",\"elementValue\":") + commentJsonString(rule.elementValue)
                + QStringLiteral(",\"maxLength\":") + QString::number(rule.maxLength)
                + QStringLiteral(",\"numberType\":") + commentJsonString(rule.numberType) + u'}';
    }
    return text + u']';
}

// Builds the name used when the user left it blank: format rows give their short description,
// keyword rows their word. Two keyword rows 点歌 and 排队 become "点歌 + 排队".
QString CommentRuleEditor::automaticName() const
{
    const bool format = commentRuleMode() == formatMode;
    QStringList parts;
    for (const CommentRule &rule : m_commentRules)
        parts.append(format ? rule.compactDescription() : rule.elementValue);
    const QString joined = parts.join(QStringLiteral(" + "));
    // The first 50 scalars, never half a surrogate pair.
    qsizetype end = 0;
    // Counts scalars while end moves in UTF-16 units. With a limit of 50 and a text of 60 emoji
    // that take two units each, the loop stops at end = 100. The bounds test on end + 1 keeps a
    // lone high surrogate at the end from overrunning the text.
    for (qsizetype scalars = 0; end < joined.size() && scalars < nameLimit; ++scalars)
        end += (joined.at(end).isHighSurrogate() && end + 1 < joined.size()) ? 2 : 1;
    return joined.left(end);
}

// Runs in a fixed order: local checks, claim of the shared mutation, request, new baseline, list
// reload, search for a new template's id, room refresh, report. After each wait it checks that the
// editor and workspace still exist before touching members.
QCoro::Task<void> CommentRuleEditor::saveCommentTemplate()
{
    if (m_commentSaveNeedsReselect || m_isLoadingCommentDetail || !hasUnsavedCommentChanges())
        co_return;
    if (!prepareCommentRulesForSave())
        co_return;
    const QString account = m_workspace->accountId();
    if (account.isEmpty() || account != m_workspace->settingsDataUserId()) {
        m_workspace->setErrorMessage(kRuleAccountChangedMessage);
        co_return;
    }
    // Claims the workspace's shared mutation, and nullopt means another one is running. The
    // failure, stale and final exits below each hand the claim back with releaseMutation, and a
    // new exit must do so too.
    const std::optional<quint64> generation = m_workspace->beginSharedResourceMutation();
    if (!generation) {
        m_workspace->setErrorMessage(kRuleBusyMessage);
        co_return;
    }
    CommentTemplateSaveRequest body;
    body.id = m_selectedCommentTemplateId;
    body.danmuTemplateElement = elementText(m_commentRules);
    const QString trimmedName = TextRules::trimmed(m_danmuTemplateName);
    const QString name = trimmedName.isEmpty() ? automaticName() : trimmedName;
    body.danmuTemplateName = name;
    // An empty selection means the template was never stored, so it is added; otherwise the stored
    // one is updated.
    const QString path = m_selectedCommentTemplateId.isEmpty() ? kRuleAddPath : kRuleUpdatePath;

    QPointer<CommentRuleEditor> self(this);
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
        // The error is shown only if this mutation and account are still current, but the claim is
        // released either way.
        if (m_workspace->isCurrentSharedResourceMutation(*generation, account))
            m_workspace->setErrorMessage(describeRuleFailure(failure));
        m_workspace->releaseMutation(*generation);
        co_return;
    }
    if (!m_workspace->isCurrentSharedResourceMutation(*generation, account)) {
        m_workspace->releaseMutation(*generation);
        co_return;
    }
    // The ids are collected before the reload, as the add request returns no id. Whatever the
    // reload brings beyond this set is a possible match for the template just added.
    QSet<QString> knownIds;
    for (const CommentTemplateItem &item : m_workspace->danmuTemplates()) {
        if (item.id)
            knownIds.insert(*item.id);
    }
    // Saving is blocked from here until the new id is known. Without this, a second save would
    // still see an empty selection and add the template again.
    m_commentSaveNeedsReselect = m_selectedCommentTemplateId.isEmpty();
    m_savedCommentRules = m_commentRules;
    m_savedCommentName = name;
    m_danmuTemplateName = name;
    touch();
    auto reload = m_workspace->reloadCommentTemplateResources(SettingsService(client), *generation);
    const bool listed = co_await std::move(reload);
    if (!self || !workspace)
        co_return;
    if (m_commentSaveNeedsReselect && listed) {
        QList<const CommentTemplateItem *> candidates;
        for (const CommentTemplateItem &item : m_workspace->danmuTemplates()) {
            if (!knownIds.contains(item.id.value_or(QString())) && item.displayName() == m_savedCommentName)
                candidates.append(&item);
        }
        // Selects only an unambiguous match. If ids 7 and 8 were known and the reload adds 9 under
        // the saved name, 9 is opened; with two such entries, or one lacking an id, the flag stays
        // set and the user has to choose.
        if (candidates.size() == 1 && candidates.first()->id && !candidates.first()->id->isEmpty()) {
            m_selectedCommentTemplateId = *candidates.first()->id;
            m_previewBlockId.clear();
            m_commentSaveNeedsReselect = false;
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

// Without an argument the open template is deleted. An empty string passed in does not fall back
// to the selection: it ends the call.
QCoro::Task<void> CommentRuleEditor::deleteCommentTemplate(std::optional<QString> id)
{
    const QString target = id.value_or(m_selectedCommentTemplateId);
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
    QPointer<CommentRuleEditor> self(this);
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
    auto reload = m_workspace->reloadCommentTemplateResources(SettingsService(client), *generation);
    const bool listed = co_await std::move(reload);
    if (!self || !workspace)
        co_return;
    // The selection is compared only now because the user may have opened another template during
    // the waits. The editor is emptied only if it still shows the deleted one.
    if (m_selectedCommentTemplateId == target)
        startNewCommentTemplate();
    auto refresh = m_workspace->refreshAfterSharedRoomResourceMutation();
    const bool roomRead = co_await std::move(refresh);
    if (!self || !workspace)
        co_return;
    if (m_workspace->isCurrentSharedResourceMutation(*generation, account))
        m_workspace->reportSharedResourceMutation(deletedMessage, resourceName, listed, roomRead);
    m_workspace->releaseMutation(*generation);
}

QVariantList CommentRuleEditor::templateRows() const
{
    QVariantList rows;
    for (const CommentTemplateItem &item : m_workspace->danmuTemplates()) {
        const QString id = item.id.value_or(QString());
        rows.append(QVariantMap{{QStringLiteral("id"), id},
                                {QStringLiteral("displayName"), item.shownName()},
                                {QStringLiteral("ruleKind"), item.ruleKind()},
                                {QStringLiteral("active"), !id.isEmpty() && id == m_selectedCommentTemplateId},
                                {QStringLiteral("canDelete"), !id.isEmpty()}});
    }
    return rows;
}

void CommentRuleEditor::startSave() { detach(saveCommentTemplate()); }

// Choosing the open template again does nothing, so its edits are not discarded and its rows not
// read again.
void CommentRuleEditor::chooseTemplate(const QString &id)
{
    if (m_selectedCommentTemplateId == id)
        return;
    QPointer<CommentRuleEditor> self(this);
    // The id is captured by value and the editor through a QPointer, since the answer to the
    // confirmation can come after this call has returned.
    askToDiscard([self, id] {
        if (self)
            detach(self->selectCommentTemplate(id));
    });
}

// Has no early return for an empty selection, so asking for a new template while one is being
// written starts over once the discard is settled.
void CommentRuleEditor::requestNewTemplate()
{
    QPointer<CommentRuleEditor> self(this);
    askToDiscard([self] {
        if (self)
            self->startNewCommentTemplate();
    });
}

void CommentRuleEditor::confirmDeleteTemplate(const QString &id)
{
    QPointer<CommentRuleEditor> self(this);
    AppConfirmationCenter::shared().present(QStringLiteral("删除弹幕格式"), QStringLiteral("删除后无法恢复，请确认是否继续。"),
                                            QStringLiteral("删除格式"), QStringLiteral("trash"),
                                            AppConfirmationTone::destructive, [self, id] {
                                                if (self)
                                                    detach(self->deleteCommentTemplate(id));
                                            });
}
