/*
 * Reads the tag template and comment format lists again after a change, deletes templates and
 * finds the rooms that use a tag template; opening and editing go to the two editors. A delete
 * first claims the right to change shared resources, and the generation it receives goes along to
 * the reload that follows. After a wait, reloads and deletes check that the view model still
 * exists and that generation and account are still current before they store or report anything.
 */
#include "SettingsViewModel.h"
#include "SettingsViewModelInternal.h"

#include "app/AppConfirmationCenter.h"
#include "core/DetachedTask.h"

// What the view model keeps of the tag and comment rule tabs: their lists, reloads after a change and deletes.

using namespace SettingsInternal;

// Returns true only when the new list was stored. The loaded flag is cleared before the read, so
// after a failure the old list is still there but marked as not loaded.
QCoro::Task<bool> SettingsViewModel::reloadTagTemplateResources(SettingsService service, quint64 generation)
{
    QPointer<SettingsViewModel> self(this);
    const QString account = accountId();
    m_tagTemplateDetailLoadGuard.invalidate();
    m_authoritative.tagTemplatesLoaded = false;
    changed();
    try {
        auto read = allPages<TagTemplateItem>(service.apiClient, kTagTemplatePage, account, CancellationToken::none());
        QList<TagTemplateItem> list = co_await std::move(read);
        // A newer change, another account or a full load may have begun during the read. This list
        // could then overwrite a fresher one, so it is dropped and the loaded flag is left as it
        // stands.
        if (!self || !isCurrentSharedResourceMutation(generation, account) || m_isLoading)
            co_return false;
        m_tagTemplates = list;
        m_authoritative.tagTemplatesLoaded = true;
        changed();
        co_return true;
    } catch (...) {
    }
    // The exception itself is swallowed above; the caller learns of the failure only from the
    // false result.
    if (self && isCurrentSharedResourceMutation(generation, account) && !m_isLoading) {
        m_authoritative.tagTemplatesLoaded = false;
        changed();
    }
    co_return false;
}

// Follows the same steps as reloadTagTemplateResources, but the list comes in a single request
// instead of pages, and the detail load to drop belongs to the comment editor.
QCoro::Task<bool> SettingsViewModel::reloadCommentTemplateResources(SettingsService service,
                                                                        quint64 generation)
{
    QPointer<SettingsViewModel> self(this);
    const QString account = accountId();
    m_commentEditor->dropDetailLoad();
    m_authoritative.commentTemplatesLoaded = false;
    changed();
    try {
        auto read = service.apiClient.request<QList<CommentTemplateItem>>(kCommentTemplates, kPost);
        QList<CommentTemplateItem> list = co_await std::move(read);
        if (!self || !isCurrentSharedResourceMutation(generation, account) || m_isLoading)
            co_return false;
        m_danmuTemplates = list;
        m_authoritative.commentTemplatesLoaded = true;
        changed();
        co_return true;
    } catch (...) {
    }
    if (self && isCurrentSharedResourceMutation(generation, account) && !m_isLoading) {
        m_authoritative.commentTemplatesLoaded = false;
        changed();
    }
    co_return false;
}

QCoro::Task<void> SettingsViewModel::editTagTemplate(QString id)
{
    co_await m_tagEditor->editTemplate(std::move(id));
}

void SettingsViewModel::startNewTagTemplate() { m_tagEditor->startNew(); }

QCoro::Task<void> SettingsViewModel::selectCommentTemplate(QString id)
{
    auto select = m_commentEditor->selectCommentTemplate(std::move(id));
    co_await std::move(select);
}

void SettingsViewModel::startNewCommentTemplate() { m_commentEditor->startNewCommentTemplate(); }

QCoro::Task<void> SettingsViewModel::deleteTagTemplate(QString id)
{
    auto run = deleteSharedTemplate(std::move(id), true);
    co_await std::move(run);
}

// Failures are recorded in the result, not thrown. An unreadable room list clears roomsListed and
// ends the search, while an unreadable room setting adds one to unchecked and the search goes on.
QCoro::Task<SettingsRules::TagTemplateUse> SettingsViewModel::tagTemplateUse(QString id)
{
    // Reads at once: enough to answer quickly, few enough not to crowd the service.
    constexpr qsizetype parallelReads = 4;
    QPointer<SettingsViewModel> self(this);
    const SettingsService service(makeClient());
    SettingsRules::TagTemplateUse use;
    QList<RoomListItem> rooms;
    try {
        auto listing = service.getRooms(accountId());
        rooms = co_await std::move(listing);
    } catch (...) {
        use.roomsListed = false;
        co_return use;
    }
    // A room without an id cannot be asked for its setting, and dropping it here is what allows
    // room.id to be dereferenced below without a test.
    rooms.removeIf([](const RoomListItem &room) { return room.id.value_or(QString()).trimmed().isEmpty(); });
    // Ten rooms give batches of 4, 4 and 2, as mid stops at the end of the list. Once the view
    // model is gone, no further batch is started.
    for (qsizetype first = 0; first < rooms.size() && self; first += parallelReads) {
        const QList<RoomListItem> batch = rooms.mid(first, parallelReads);
        // Started together, answered in order.
        std::vector<QCoro::Task<RoomSetting>> reads;
        for (const RoomListItem &room : batch)
            reads.push_back(service.getRoomSetting(room.id->trimmed()));
        for (qsizetype i = 0; i < batch.size(); ++i) {
            // The try sits inside the loop, so a failing read costs only its own room and the rest
            // of the batch is still awaited.
            try {
                const RoomSetting setting = co_await std::move(reads[size_t(i)]);
                if (setting.templateId.value_or(QString()) == id)
                    use.rooms.append(batch.at(i));
            } catch (...) {
                ++use.unchecked;
            }
        }
    }
    co_return use;
}

QCoro::Task<void> SettingsViewModel::deleteCommentTemplate(QString id)
{
    auto run = m_commentEditor->deleteCommentTemplate(std::move(id));
    co_await std::move(run);
}

QCoro::Task<void> SettingsViewModel::deleteSharedTemplate(QString id, bool tag)
{
    QPointer<SettingsViewModel> self(this);
    const QString account = accountId();
    if (account.isEmpty() || account != m_settingsDataUserId || id.isEmpty())
        co_return;
    // No generation means that another change holds the claim. From here on, each path on which
    // the view model still exists has to reach releaseMutation, or the claim would stay taken.
    const std::optional<quint64> generation = beginSharedResourceMutation();
    if (!generation) {
        setErrorMessage(busyMessage);
        co_return;
    }
    const SettingsService service(makeClient());
    std::exception_ptr failure;
    try {
        auto request = tag ? service.deleteTagTemplate(id) : service.deleteCommentTemplate(id);
        co_await std::move(request);
    } catch (...) {
        // The failure is kept for later, so that the test for a destroyed view model comes before
        // any member is used.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // An error of a superseded delete is not shown, as it would appear under another account
        // or change; the claim is released regardless.
        if (isCurrentSharedResourceMutation(*generation, account))
            setErrorMessage(describe(failure));
        releaseMutation(*generation);
        co_return;
    }
    if (isCurrentSharedResourceMutation(*generation, account)) {
        auto reload = tag ? reloadTagTemplateResources(service, *generation)
                          : reloadCommentTemplateResources(service, *generation);
        const bool listed = co_await std::move(reload);
        if (!self)
            co_return;
        // An editor still open on the deleted template switches to a new one, even when the list
        // could not be read again. Otherwise it would go on editing a template the service no
        // longer has.
        if (tag && m_editingTagTemplateId == id)
            startNewTagTemplate();
        if (!tag && m_commentEditor->selectedCommentTemplateId() == id)
            startNewCommentTemplate();
        auto refresh = refreshAfterSharedRoomResourceMutation();
        const bool roomRead = co_await std::move(refresh);
        if (!self)
            co_return;
        // Two more waits have passed, so the claim is tested again before reporting. The results
        // of both reads go into the report because the delete can succeed while a reread fails.
        if (isCurrentSharedResourceMutation(*generation, account)) {
            reportSharedResourceMutation(tag ? QStringLiteral("标签模板已删除") : QStringLiteral("弹幕格式已删除"),
                                         tag ? QStringLiteral("标签模板") : QStringLiteral("弹幕格式"), listed,
                                         roomRead);
        }
    }
    releaseMutation(*generation);
}

void SettingsViewModel::confirmDeleteTagTemplate(const QString &id) { m_tagEditor->confirmDelete(id); }

void SettingsViewModel::confirmDeleteCommentTemplate(const QString &id) { m_commentEditor->confirmDeleteTemplate(id); }

void SettingsViewModel::chooseTagTemplateForEditing(const QString &id) { detach(editTagTemplate(id)); }

void SettingsViewModel::chooseCommentTemplateForEditing(const QString &id) { detach(selectCommentTemplate(id)); }
