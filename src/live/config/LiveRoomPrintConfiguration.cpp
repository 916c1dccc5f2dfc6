/*
 * Loads, shows and changes what the selected live room prints: its tag template and its comment
 * formats. A load stamps a new generation into m_state, reads the room configuration on both sides
 * of the two template lists, and applies the result only if room, account and generation are still
 * the same. The switch methods save a choice through LiveRoomsService and then run that same load,
 * so m_state follows what the service answers. Changes to m_state are announced with stateChanged,
 * and the last part turns it into texts and maps for cards and pickers. After a wait, the object
 * may be gone, so a QPointer is tested before members are touched.
 */
#include "LiveRoomPrintConfiguration.h"

#include "api/UserFacingErrorMapper.h"
#include "core/AppCancellation.h"
#include "core/AppText.h"
#include "models/TextRules.h"
#include "services/DomainServices.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

const QString LiveRoomPrintConfiguration::loadFailurePrefix = QStringLiteral("直播间配置加载失败：");
const QString LiveRoomPrintConfiguration::configurationChangingMessage = QStringLiteral("直播间配置正在更新，请稍后重试");
const QString LiveRoomPrintConfiguration::configurationMismatchMessage =
    QStringLiteral("直播间配置响应与当前选择不一致，请重试");
const QString LiveRoomPrintConfiguration::incompleteTagTemplateMessage =
    QStringLiteral("标签模板数据不完整，请前往设置检查");
const QString LiveRoomPrintConfiguration::facebookUsernameMessage =
    QStringLiteral("Facebook 不提供弹幕用户名，该元素不会打印，其他元素正常使用。");
const QString LiveRoomPrintConfiguration::commentTemplatesClearedMessage = QStringLiteral("已清空弹幕格式");
const QString LiveRoomPrintConfiguration::commentTemplatesUpdatedMessage = QStringLiteral("弹幕格式已更新");
const QString LiveRoomPrintConfiguration::commentTemplateListPath = QStringLiteral("/app/danmuTemplate/getCvDanmuTemplate");

namespace {
const QString kPost = QStringLiteral("POST");
const QString kGenericFailure = QStringLiteral("操作失败");

// The text a page shows for an error: the component's own message, else the mapped one.
QString localizedDescription(const std::exception_ptr &failure)
{
    // Rethrowing is the way to sort a stored exception by type. Handlers are tried from the top,
    // so an AppError keeps its own text and the mapper sees only the other standard exceptions;
    // anything else gets the generic text.
    try {
        std::rethrow_exception(failure);
    } catch (const AppError &error) {
        return error.userMessage();
    } catch (const std::exception &error) {
        return UserFacingErrorMapper::message(error, kGenericFailure);
    } catch (...) {
        return kGenericFailure;
    }
}

bool isCancellation(const std::exception_ptr &failure) { return AppCancellation::isCancellation(failure); }

// The reader used when no other one is set in m_reader. It passes each request on to the matching
// service and keeps the client and services as members, so they live as long as the reader.
class ServiceReader : public LiveRoomPrintConfigReader {
public:
    explicit ServiceReader(APIClient client) : m_client(client), m_rooms(client), m_settings(client) {}
    QCoro::Task<RoomPrintConfigResponse> roomConfiguration(QString roomId) override
    {
        return m_rooms.getUserRoomPostage(std::move(roomId));
    }
    QCoro::Task<QList<TagTemplateItem>> tagTemplates(QString userId) override
    {
        return m_settings.getTagTemplates(std::move(userId));
    }
    // The one request here that takes a token. The room and tag reads cannot be stopped through
    // this interface, so a cancellation during them is noticed only after they return.
    QCoro::Task<QList<CommentTemplateItem>> danmuTemplates(CancellationToken cancellation) override
    {
        return LiveRoomPrintConfiguration::fetchCommentTemplates(m_client, std::move(cancellation));
    }

private:
    APIClient m_client;
    LiveRoomsService m_rooms;
    SettingsService m_settings;
};
} // namespace

// The host is kept as a reference and used by nearly every operation, so it must outlive this
// object.
LiveRoomPrintConfiguration::LiveRoomPrintConfiguration(LiveRoomPrintConfigurationHost &host, QObject *parent)
    : QObject(parent), m_host(host)
{
}

// Takes the client and token by value, so the coroutine frame owns them while the request is
// suspended.
QCoro::Task<QList<CommentTemplateItem>> LiveRoomPrintConfiguration::fetchCommentTemplates(APIClient client,
                                                                                          CancellationToken cancellation)
{
    co_return co_await client.request<QList<CommentTemplateItem>>(commentTemplateListPath, kPost, std::nullopt, {},
                                                                      cancellation);
}

// Tells whether a load may still touch the page: its room is still selected, no later load or
// invalidation has replaced its generation, and the account revision is unchanged. A selected room
// without an id never matches. It reads members, so callers test their QPointer first.
bool LiveRoomPrintConfiguration::isCurrent(const QUuid &generation, const QString &roomId, qint64 revision) const
{
    const auto room = m_host.selectedRoom();
    return room && room->id == roomId && m_state.roomConfigurationLoadGeneration == generation &&
           m_host.accountRevision() == revision;
}

// Reads configuration, lists, then configuration again. Equal signatures at both ends mean the
// lists go with the configuration returned. A stale load returns an empty snapshot with *stale
// set, so the caller must look at the flag before using the result; other failures and
// cancellation come out as exceptions. The flag must stay alive until the task ends.
QCoro::Task<LiveRoomPrintConfigurationSnapshot>
LiveRoomPrintConfiguration::readStableSnapshot(QString roomId, QString userId, QUuid generation, qint64 revision,
                                               CancellationToken cancellation, bool *stale)
{
    QPointer<LiveRoomPrintConfiguration> self(this);
    // Each step after a wait: gone or cancelled ends the load; stale drops it quietly.
    auto proceed = [&]() {
        // Has to come first, because isCurrent below reads members of this object. Throwing a
        // cancellation makes the load end without an error message.
        if (!self)
            throw CancellationError();
        cancellation.throwIfCancelled();
        if (!isCurrent(generation, roomId, revision)) {
            *stale = true;
            return false;
        }
        return true;
    };

    // Held in the coroutine frame and shared by all attempts, so the reader stays alive through
    // the waits even if this object is destroyed meanwhile.
    const std::shared_ptr<LiveRoomPrintConfigReader> reader =
        m_reader ? m_reader : std::make_shared<ServiceReader>(m_host.makeAPIClient());
    for (int attempt = 0;; ++attempt) {
        auto firstRead = reader->roomConfiguration(roomId);
        const RoomPrintConfigResponse first = co_await std::move(firstRead);
        if (!proceed())
            co_return {};

        // Both lists at once; a failed tag list cancels the comment formats, which are awaited
        // before the failure goes on.
        CancellationToken listCancellation;
        // The lists get a token of their own so that a tag failure can stop the comment request
        // without cancelling the caller's token. Forwarding keeps the other direction working:
        // cancelling the load still reaches the comment request.
        const auto forward = cancellation.onCancel([listCancellation] { listCancellation.cancel(); });
        // A QCoro task starts running when it is called, so both requests are under way before the
        // first co_await. Awaiting each call in place would run them one after the other.
        auto tagRequest = reader->tagTemplates(userId);
        auto commentRequest = reader->danmuTemplates(listCancellation);
        QList<TagTemplateItem> tagTemplates;
        std::exception_ptr tagFailure;
        // The failure is stored and dealt with later because C++ does not allow co_await inside a
        // catch handler, and the comment request still has to be awaited.
        try {
            tagTemplates = co_await std::move(tagRequest);
        } catch (...) {
            tagFailure = std::current_exception();
        }
        if (tagFailure)
            listCancellation.cancel();
        QList<CommentTemplateItem> danmuTemplates;
        std::exception_ptr commentFailure;
        try {
            danmuTemplates = co_await std::move(commentRequest);
        } catch (...) {
            commentFailure = std::current_exception();
        }
        // The tag failure goes first: the comment request may have failed only because it was
        // cancelled a moment ago, and loadRoomPrintConfig stays silent about cancellations, which
        // would hide the real cause.
        if (tagFailure)
            std::rethrow_exception(tagFailure);
        if (commentFailure)
            std::rethrow_exception(commentFailure);
        if (!proceed())
            co_return {};

        auto secondRead = reader->roomConfiguration(roomId);
        RoomPrintConfigResponse second = co_await std::move(secondRead);
        if (!proceed())
            co_return {};

        // Different signatures mean the configuration changed while the lists were being read, so
        // the whole round is thrown away. The next round starts with a fresh first read and does
        // not reuse this second one.
        if (LiveRoomPrintConfig::roomPrintConfigurationSignature(first) ==
            LiveRoomPrintConfig::roomPrintConfigurationSignature(second))
            co_return LiveRoomPrintConfigurationSnapshot{std::move(second), std::move(tagTemplates),
                                                         std::move(danmuTemplates)};
        // attempt counts from 0, hence the + 1. With a limit of 2, attempt 0 would retry and
        // attempt 1 would throw, after four configuration reads in total.
        if (attempt + 1 >= maximumAttempts)
            throw CommentError(configurationChangingMessage);
        // The service was saving between the reads; let other work run before reading again.
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await std::move(pause);
        if (!proceed())
            co_return {};
    }
}

// Returns true only if a snapshot was applied and the room has a template. A missing user, a room
// that is not the selected one, a stale load, a cancellation and a failure all give false;
// failures are shown here and not thrown to the caller. The refusals at the top come before the
// new generation is set, so a refused call does not disturb a load already running.
QCoro::Task<bool> LiveRoomPrintConfiguration::loadRoomPrintConfig(QString roomId, CancellationToken cancellation)
{
    const QString userId = m_host.currentUserId();
    if (roomId.isEmpty() || userId.isEmpty())
        co_return false;
    const auto room = m_host.selectedRoom();
    if (!room || !room->id || *room->id != roomId)
        co_return false;

    // From here on any earlier load is stale. If load A is waiting when load B starts, A finds B's
    // generation at its next check and drops its answer.
    const QUuid generation = QUuid::createUuid();
    m_state.roomConfigurationLoadGeneration = generation;
    const qint64 revision = m_host.accountRevision();
    m_state.roomPrintConfigLoadError.clear();
    m_state.isLoadingRoomTemplate = true;
    Q_EMIT stateChanged();

    QPointer<LiveRoomPrintConfiguration> self(this);
    bool stale = false;
    bool result = false;
    std::exception_ptr failure;
    try {
        // The address of stale stays valid because this frame, which owns it, waits for the read
        // to finish.
        auto read = readStableSnapshot(roomId, userId, generation, revision, cancellation, &stale);
        LiveRoomPrintConfigurationSnapshot snapshot = co_await std::move(read);
        if (self && !stale) {
            // An answer for another room is never applied; a blank id is the room's own.
            const QString answeredId = TextRules::trimmed(snapshot.configuration.id.value_or(QString()));
            if (!answeredId.isEmpty() && answeredId != roomId)
                throw CommentError(configurationMismatchMessage);
            // Both values are taken before applySnapshot overwrites the state; the open picker is
            // compared with them below.
            const QString boundBefore = m_state.currentTagTemplateId;
            const QStringList offeredBefore = LiveRoomPrintConfig::selectableTagTemplateIds(m_state);
            LiveRoomPrintConfig::applySnapshot(m_state, snapshot);
            m_state.roomId = roomId;
            result = m_state.hasRoomTemplate;
            // Said at each load, the live start's included, where the card may be out of view:
            // a live would print the room's copy of a template that is gone.
            if (m_state.boundTagTemplateMissing)
                m_host.showToast(LiveRoomPrintConfig::boundTagTemplateNotice(m_state));
            // An open picker follows a newly bound template, and never highlights one no longer offered.
            if (m_state.showTagTemplatePicker) {
                // Suppose T1 is bound and the user has picked T3 but not confirmed it. If the
                // reload still binds T1 and offers T3, the pick stays; if it now binds T2, the
                // pick is reset; if only the offered list changed, the pick is reset just when T3
                // is no longer in it.
                if (m_state.currentTagTemplateId != boundBefore)
                    LiveRoomPrintConfig::resetPendingTagTemplateSelection(m_state);
                else if (LiveRoomPrintConfig::selectableTagTemplateIds(m_state) != offeredBefore)
                    refreshPendingTagTemplateSelection();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The object may have been destroyed during the wait, and everything below uses members.
    if (!self)
        co_return false;
    // Only the load that is still current reports its failure. If the user has moved to another
    // room meanwhile, the old room's error would otherwise appear on the new room's page.
    if (failure && !isCancellation(failure) && isCurrent(generation, roomId, revision)) {
        // The configuration applied before stays in place.
        const QString description = localizedDescription(failure);
        m_state.roomPrintConfigLoadError = description;
        m_host.showToast(loadFailurePrefix + description);
    }
    // Tests the generation alone and not isCurrent: a load whose room was deselected must still
    // take down its own progress sign, while an older load must leave the sign of a newer one
    // standing.
    if (m_state.roomConfigurationLoadGeneration == generation)
        m_state.isLoadingRoomTemplate = false;
    Q_EMIT stateChanged();
    co_return result;
}

void LiveRoomPrintConfiguration::resetRoomPrintConfigState()
{
    LiveRoomPrintConfig::resetRoomPrintConfigState(m_state);
    // An open picker never highlights a template the cleared room no longer offers.
    if (m_state.showTagTemplatePicker)
        LiveRoomPrintConfig::resetPendingTagTemplateSelection(m_state);
    Q_EMIT stateChanged();
}

// Sets a generation that no load holds. Requests already sent are not cancelled, but their loads
// find themselves stale and end without applying a result or showing an error.
void LiveRoomPrintConfiguration::invalidateRunningLoads()
{
    m_state.roomConfigurationLoadGeneration = QUuid::createUuid();
}

// ---- current tag template card ----

void LiveRoomPrintConfiguration::flashCurrentTagTemplateCard()
{
    // The number ties the two timers below to this call. If a second flash starts 100 ms after the
    // first, the first one's switch-off carries the old number and is ignored, so the second flash
    // lasts its full time.
    const qint64 generation = ++m_state.tagTemplateCardValidationGeneration;
    m_state.tagTemplateCardFlash = false;
    Q_EMIT stateChanged();
    auto step = [this, generation](bool lit) {
        if (m_state.tagTemplateCardValidationGeneration != generation)
            return;
        m_state.tagTemplateCardFlash = lit;
        Q_EMIT stateChanged();
    };
    // Lighting waits for the next turn of the event loop, so listeners see the flag go from off to
    // on even when the card was already lit. With this object as context, the timers do not fire
    // after it is destroyed.
    QTimer::singleShot(0, this, [step] { step(true); });
    QTimer::singleShot(flashDurationMilliseconds, this, [step] { step(false); });
}

// ---- tag template picker ----

void LiveRoomPrintConfiguration::openTagTemplatePicker()
{
    // A choice still offered survives closing and reopening the picker.
    if (!LiveRoomPrintConfig::selectableTagTemplateIds(m_state).contains(m_state.pendingTagTemplateId))
        LiveRoomPrintConfig::resetPendingTagTemplateSelection(m_state);
    m_state.showTagTemplatePicker = true;
    Q_EMIT stateChanged();
}

void LiveRoomPrintConfiguration::closeTagTemplatePicker()
{
    m_state.showTagTemplatePicker = false;
    Q_EMIT stateChanged();
}

// The toast only informs: the choice is already stored and stays, whatever the layout contains.
void LiveRoomPrintConfiguration::selectPendingTagTemplate(const TagTemplateItem &item)
{
    m_state.pendingTagTemplateId = item.id.value_or(QString());
    Q_EMIT stateChanged();
    if (LiveRoomPrintConfig::isFacebookRoom(m_host.selectedRoom()) &&
        TagLayout::parse(item.templateLayout).containsCommentUsername())
        m_host.showToast(facebookUsernameMessage);
}

void LiveRoomPrintConfiguration::refreshPendingTagTemplateSelection()
{
    if (!LiveRoomPrintConfig::selectableTagTemplateIds(m_state).contains(m_state.pendingTagTemplateId)) {
        LiveRoomPrintConfig::resetPendingTagTemplateSelection(m_state);
        Q_EMIT stateChanged();
    }
}

// With nothing to confirm the picker stays open. Otherwise it closes once the switch has ended,
// whether it succeeded or not, since switchTagTemplate returns no result and reports errors
// itself. The chosen item is passed by value, so the reload can replace the lists in m_state
// without touching it.
QCoro::Task<void> LiveRoomPrintConfiguration::confirmTagTemplatePicker()
{
    const auto chosen = LiveRoomPrintConfig::tagTemplateToConfirm(m_state);
    if (!chosen)
        co_return;
    QPointer<LiveRoomPrintConfiguration> self(this);
    auto binding = switchTagTemplate(*chosen);
    co_await std::move(binding);
    if (self)
        closeTagTemplatePicker();
}

// Saves the binding, reloads the room configuration and then tells the user. The template's layout
// is sent along with its id, so an item without a layout is refused before any request.
QCoro::Task<void> LiveRoomPrintConfiguration::switchTagTemplate(TagTemplateItem item)
{
    const auto room = m_host.selectedRoom();
    const QString roomId = room ? room->id.value_or(QString()) : QString();
    const QString templateId = item.id.value_or(QString());
    const QString layout = item.templateLayout.value_or(QString());
    if (roomId.isEmpty() || templateId.isEmpty() || layout.isEmpty()) {
        m_host.showToast(incompleteTagTemplateMessage);
        co_return;
    }
    if (templateId == m_state.currentTagTemplateId)
        co_return;

    // Stays set until the reload has ended, and blocks picking and confirming from the page
    // meanwhile. While the object lives, each way out below must clear it and emit stateChanged; a
    // new early return has to do the same, or the picker stays blocked.
    m_state.isSwitchingTagTemplate = true;
    Q_EMIT stateChanged();
    QPointer<LiveRoomPrintConfiguration> self(this);
    std::exception_ptr failure;
    try {
        const LiveRoomsService rooms(m_host.makeAPIClient());
        auto request = rooms.updateRoomTagTemplate(UpdateRoomTagTemplateRequest{roomId, templateId, layout});
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        if (!isCancellation(failure))
            m_host.setErrorText(localizedDescription(failure));
        m_state.isSwitchingTagTemplate = false;
        Q_EMIT stateChanged();
        co_return;
    }
    // The binding is saved; the page follows it only while the same room is selected.
    const auto now = m_host.selectedRoom();
    if (!now || now->id != roomId) {
        m_state.isSwitchingTagTemplate = false;
        Q_EMIT stateChanged();
        co_return;
    }
    // The result is not needed: the binding is saved by now, and a failed reload shows its own
    // toast.
    auto reload = loadRoomPrintConfig(roomId);
    co_await std::move(reload);
    if (!self)
        co_return;
    // Must follow the reload, because it judges the template now in m_state; earlier it would
    // still describe the previous one. The warning takes the place of the success message.
    if (LiveRoomPrintConfig::facebookTemplateWarning(m_state, m_host.selectedRoom()))
        m_host.showToast(facebookUsernameMessage);
    else
        m_host.showToast(QStringLiteral("已切换为「") +
                         LiveRoomPrintConfig::tagTemplateDisplayName(item, LiveRoomPrintConfig::unnamedTemplateName) +
                         QStringLiteral("」"));
    m_state.isSwitchingTagTemplate = false;
    Q_EMIT stateChanged();
}

void LiveRoomPrintConfiguration::manageTagTemplates()
{
    closeTagTemplatePicker();
    m_host.openSettings(LiveSettingsDestination::tagTemplates);
}

// ---- comment format picker ----

void LiveRoomPrintConfiguration::openCommentTemplatePicker()
{
    LiveRoomPrintConfig::openCommentTemplatePicker(m_state);
    Q_EMIT stateChanged();
}

void LiveRoomPrintConfiguration::closeCommentTemplatePicker()
{
    m_state.showCommentTemplatePicker = false;
    Q_EMIT stateChanged();
}

// Ignored while a save runs, so a tick cannot change the pending set that is being saved.
void LiveRoomPrintConfiguration::toggleCommentTemplate(const QString &id)
{
    if (m_state.isSwitchingCommentTemplates)
        return;
    LiveRoomPrintConfig::toggleCommentTemplate(m_state, id);
    Q_EMIT stateChanged();
}

// Unlike the tag picker, this one stays open after a failed save, so the user can try again with
// the same choice. The object is tested as well, because a save can succeed and return true after
// this object has gone.
QCoro::Task<bool> LiveRoomPrintConfiguration::applyCommentTemplatePicker()
{
    QPointer<LiveRoomPrintConfiguration> self(this);
    auto saving = switchCommentTemplates(m_state.pendingCommentTemplateIds);
    const bool saved = co_await std::move(saving);
    if (saved && self)
        closeCommentTemplatePicker();
    co_return saved;
}

// Returns true when the room has the given formats, either because they were saved or because
// nothing had to change. No room, a save already running and a failed request give false. An empty
// set is a valid choice and clears the formats.
QCoro::Task<bool> LiveRoomPrintConfiguration::switchCommentTemplates(QSet<QString> ids)
{
    const auto room = m_host.selectedRoom();
    const QString roomId = room ? room->id.value_or(QString()) : QString();
    if (roomId.isEmpty() || m_state.isSwitchingCommentTemplates)
        co_return false;
    // A QSet has no fixed order, so the ids are first put into the order used for saving. The
    // comparison below goes position by position: [a, b] against [b, a] counts as a change and is
    // sent.
    const QStringList ordered = LiveRoomPrintConfig::orderedCommentTemplateIdsForSave(m_state, ids);
    if (ordered == m_state.currentCommentTemplateIdOrder)
        co_return true;

    // Also serves as the lock against a second save. There is no wait between the test at the top
    // and this line, so two calls on the same thread cannot both get past the test.
    m_state.isSwitchingCommentTemplates = true;
    Q_EMIT stateChanged();
    QPointer<LiveRoomPrintConfiguration> self(this);
    std::exception_ptr failure;
    try {
        const LiveRoomsService rooms(m_host.makeAPIClient());
        auto request = rooms.updateRoomCommentTemplates(UpdateRoomCommentTemplatesRequest{roomId, ordered});
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        if (!isCancellation(failure))
            m_host.setErrorText(localizedDescription(failure));
        m_state.isSwitchingCommentTemplates = false;
        Q_EMIT stateChanged();
        co_return false;
    }
    const auto now = m_host.selectedRoom();
    if (now && now->id == roomId) {
        auto reload = loadRoomPrintConfig(roomId);
        co_await std::move(reload);
        // Still true although the object is gone: the result speaks of the save, which has already
        // succeeded.
        if (!self)
            co_return true;
        m_host.showToast(ordered.isEmpty() ? commentTemplatesClearedMessage : commentTemplatesUpdatedMessage);
    }
    m_state.isSwitchingCommentTemplates = false;
    Q_EMIT stateChanged();
    co_return true;
}

void LiveRoomPrintConfiguration::manageCommentTemplates()
{
    closeCommentTemplatePicker();
    m_host.openSettings(LiveSettingsDestination::danmuTemplates);
}

// ---- what the cards and pickers show ----

const QString LiveRoomPrintConfiguration::tagTemplatePickerSubtitleTemplate = QStringLiteral("全部模板 · {0}");
const QString LiveRoomPrintConfiguration::commentTemplatePickerSubtitleTemplate = QStringLiteral("可多选 · {0} 个格式");
const QString LiveRoomPrintConfiguration::noCommentFormatSelected = QStringLiteral("未选择弹幕格式");
const QString LiveRoomPrintConfiguration::instructionLinePrefix = QStringLiteral("打印指令 ");

namespace {
// There is no default label, so compilers that check enum switches can point out a newly added
// accessory. none leaves the switch and reaches the final return.
LiveRoomPrintConfiguration::Accessory accessoryOf(LiveRoomPrintConfig::CardAccessory accessory)
{
    switch (accessory) {
    case LiveRoomPrintConfig::CardAccessory::progress:
        return LiveRoomPrintConfiguration::Progress;
    case LiveRoomPrintConfig::CardAccessory::switchButton:
        return LiveRoomPrintConfiguration::Switch;
    case LiveRoomPrintConfig::CardAccessory::none:
        break;
    }
    return LiveRoomPrintConfiguration::NoAccessory;
}

// The elements of a label picture: each element's value at its place, in the picture's points.
// Places are fractions of the label (drawn at its edge when outside it); the font size is in
// units of a label 300 wide.
QVariantList thumbnailElements(const TagLayout &layout, const QSizeF &picture)
{
    // 1.4 becomes 1 and -0.2 becomes 0, which puts the element at the edge. NaN and infinity are
    // caught first, since clamping does not turn NaN into a usable number; they become 0.
    const auto fraction = [](double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; };
    // A picture 150 wide gives 0.5, so a font size of 24 is drawn at 12, and a size of 1 is raised
    // from 0.5 to the minimum of 1. The lower bound keeps the scale positive for a picture without
    // width.
    const double scale = std::max(picture.width() / 300.0, 0.01);
    QVariantList elements;
    for (const TagElement &element : layout.elements) {
        // An element with no value shows its key, so its place on the label stays visible.
        const QString text = element.elementValue.isEmpty() ? element.elementKey : element.elementValue;
        elements.append(QVariantMap{{QStringLiteral("id"), element.id.toString(QUuid::WithoutBraces)},
                                    {QStringLiteral("x"), fraction(element.x) * picture.width()},
                                    {QStringLiteral("y"), fraction(element.y) * picture.height()},
                                    {QStringLiteral("fontSize"), std::max(1.0, element.fontSize * scale)},
                                    {QStringLiteral("bold"), element.bond},
                                    {QStringLiteral("mirrored"), element.mirrorImage},
                                    {QStringLiteral("text"), text}});
    }
    return elements;
}

QString filledNumber(const QString &text, qint64 number)
{
    return AppText::fill(text, {QString::number(number)});
}
} // namespace

bool LiveRoomPrintConfiguration::roomSelected() const { return m_host.selectedRoom().has_value(); }

LiveRoomPrintConfiguration::Accessory LiveRoomPrintConfiguration::tagTemplateCardAccessory() const
{
    return accessoryOf(LiveRoomPrintConfig::tagTemplateCardAccessory(m_state));
}

LiveRoomPrintConfiguration::Accessory LiveRoomPrintConfiguration::commentFormatCardAccessory() const
{
    return accessoryOf(LiveRoomPrintConfig::commentFormatCardAccessory(m_state, roomSelected()));
}

bool LiveRoomPrintConfiguration::facebookTemplateWarning() const
{
    return LiveRoomPrintConfig::facebookTemplateWarning(m_state, m_host.selectedRoom());
}

QString LiveRoomPrintConfiguration::currentTagSizeLine() const
{
    // Each arg call fills the lowest-numbered marker left, so the calls must stay in the order
    // width, height, DPI: 60, 40 and 203 give "60 × 40 mm · 203 DPI".
    return QStringLiteral("%1 × %2 mm · %3 DPI").arg(m_state.printTagWidth).arg(m_state.printTagHeight).arg(m_state.printTagDPI);
}

QString LiveRoomPrintConfiguration::currentTagInstructionLine() const
{
    return QString(instructionLinePrefix + m_state.currentTagLayout.instructionType.toUpper());
}

// The elements come from the layout adapted to the room's live type, while size and rotation come
// from the stored layout. Positions are not turned here; rotated is true only at exactly 180, and
// turning the picture is left to whoever draws it.
QVariantMap LiveRoomPrintConfiguration::currentLabelThumbnail() const
{
    const QSizeF size = LiveRoomPrintConfig::currentLabelThumbnailSize(m_state.currentTagLayout);
    const auto room = m_host.selectedRoom();
    const TagLayout shown = m_state.currentTagLayout.forLiveType(room ? room->liveType : std::nullopt);
    return {{QStringLiteral("width"), size.width()},
            {QStringLiteral("height"), size.height()},
            {QStringLiteral("rotated"), m_state.currentTagLayout.rotate == 180},
            {QStringLiteral("elements"), QVariant(thumbnailElements(shown, size))},
            {QStringLiteral("layout"), QVariant::fromValue(shown)}};
}

QVariantList LiveRoomPrintConfiguration::tagTemplatePickerCardList() const
{
    QVariantList cards;
    for (const auto &card : LiveRoomPrintConfig::tagTemplatePickerCards(m_state, m_host.selectedRoom())) {
        // The elements are placed for exactly this labelWidth and labelHeight, so the three values
        // belong together: a picture drawn at another size has to scale the positions and font
        // sizes too.
        cards.append(QVariantMap{{QStringLiteral("id"), card.id},
                                 {QStringLiteral("displayName"), card.displayName},
                                 {QStringLiteral("isCurrent"), card.isCurrent},
                                 {QStringLiteral("isSelected"), card.isSelected},
                                 {QStringLiteral("dpiText"), QStringLiteral("%1 DPI").arg(card.dpi)},
                                 {QStringLiteral("instructionText"), QString(instructionLinePrefix + card.instructionType)},
                                 {QStringLiteral("labelWidth"), card.thumbnail.labelWidth},
                                 {QStringLiteral("labelHeight"), card.thumbnail.labelHeight},
                                 {QStringLiteral("rotated"), card.thumbnail.rotated},
                                 {QStringLiteral("elements"), QVariant(thumbnailElements(card.layout, QSizeF(card.thumbnail.labelWidth, card.thumbnail.labelHeight)))},
                                 {QStringLiteral("layout"), QVariant::fromValue(card.layout)}});
    }
    return cards;
}

QString LiveRoomPrintConfiguration::tagTemplatePickerSubtitle() const
{
    // Counts the templates the picker offers, not the loaded list: 4 selectable ones give "全部模板 ·
    // 4".
    return filledNumber(tagTemplatePickerSubtitleTemplate, LiveRoomPrintConfig::selectableTagTemplates(m_state).size());
}

QVariantList LiveRoomPrintConfiguration::commentTemplatePickerCardList() const
{
    QVariantList cards;
    for (const auto &card : LiveRoomPrintConfig::commentTemplatePickerCards(m_state)) {
        cards.append(QVariantMap{{QStringLiteral("id"), card.id},
                                 {QStringLiteral("displayName"), card.displayName},
                                 {QStringLiteral("isCurrent"), card.isCurrent},
                                 {QStringLiteral("isSelected"), card.isSelected},
                                 {QStringLiteral("ruleCountText"), QString(QString::number(card.ruleCount) + QStringLiteral(" 段规则"))},
                                 {QStringLiteral("preview"), card.preview}});
    }
    return cards;
}

QString LiveRoomPrintConfiguration::commentTemplatePickerSubtitle() const
{
    return filledNumber(commentTemplatePickerSubtitleTemplate, LiveRoomPrintConfig::selectableCommentTemplates(m_state).size());
}

QString LiveRoomPrintConfiguration::commentFormatEmptyText() const
{
    // Keeps two cases apart: a room whose configuration exists but names no format, and a room
    // with no configuration applied. commentFormatSummary relies on this split to avoid saying the
    // same thing twice.
    return m_state.hasRoomTemplate ? noCommentFormatSelected : LiveRoomPrintConfig::notConfigured;
}

QString LiveRoomPrintConfiguration::commentFormatSummary() const
{
    // With a room chosen the line says what that room uses, never to choose one; when the line
    // above already says that no format is chosen, it says nothing.
    const LiveRoomPrintConfigState &s = m_state;
    // All three must be empty, so a room that has rules but no format names still gets the usual
    // summary. With nothing set, a configured room gets an empty line here because
    // commentFormatEmptyText already says that no format is chosen; an unconfigured one gets that
    // message here, below the text that it is not configured.
    if (roomSelected() && s.currentCommentTemplateNames.isEmpty() && s.configRuleList.isEmpty() && s.mappingRules.isEmpty())
        return s.hasRoomTemplate ? QString() : noCommentFormatSelected;
    return LiveRoomPrintConfig::commentFormatSummary(m_state, roomSelected());
}

// Finds the item by id among the templates offered now. An unknown id changes nothing, and while a
// switch runs the choice is frozen.
void LiveRoomPrintConfiguration::selectPendingTagTemplateId(const QString &id)
{
    if (m_state.isSwitchingTagTemplate)
        return;
    for (const TagTemplateItem &item : LiveRoomPrintConfig::selectableTagTemplates(m_state)) {
        if (item.id == id) {
            selectPendingTagTemplate(item);
            return;
        }
    }
}

void LiveRoomPrintConfiguration::confirmTagTemplatePickerPressed()
{
    if (m_state.isSwitchingTagTemplate)
        return;
    // Dropping the task does not stop the work: a QCoro coroutine that has started runs on after
    // its Task object is destroyed. The flag test above is what keeps a second press from sending
    // another binding, as switchTagTemplate does not test it.
    auto task = confirmTagTemplatePicker();
    Q_UNUSED(task);
}

void LiveRoomPrintConfiguration::applyCommentTemplatePickerPressed()
{
    // No test for a running save is needed here, because switchCommentTemplates makes it and
    // returns false. The result is dropped: errors go to the host, and the picker closes itself on
    // success.
    auto task = applyCommentTemplatePicker();
    Q_UNUSED(task);
}
