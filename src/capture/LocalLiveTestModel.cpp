/*
 * Drives a console that looks up or connects to a live room per platform and shows its comments,
 * with a list of saved rooms kept in the user defaults. perform() builds a receiver and starts
 * runWork(), whose callbacks and updates come back into the model through apply() and save(). Each
 * start takes a fresh generation id and stop() replaces it, so results of an earlier run are
 * dropped by comparing ids. Facebook discovery follows the same pattern with a browser in place of
 * a receiver. Changes reach the view through the changed signal, and diagnostics go out as JSON
 * lines when switched on.
 */
#include "LocalLiveTestModel.h"
#include "core/AppText.h"

#include "ViewerText.h"
#include "shopee/ShopeeLocalLiveReceiver.h"
#include "core/AppCancellation.h"
#include "core/FlexibleValues.h"
#include "CommentCaptureModels.h"
#include "platform/BundleInfo.h"
#include "platform/UserDefaults.h"
#include "tiktok/TikTokLocalLiveReceiver.h"
#include "facebook/FacebookBrowserProfile.h"
#include "facebook/FacebookChromiumBootstrap.h"
#include "facebook/FacebookLocalLiveReceiver.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>

namespace {
const QString idleText = QStringLiteral("未连接");
const QString connectingText = QStringLiteral("正在连接");
const QString queryingText = QStringLiteral("正在查询房间");
const QString savedText = QStringLiteral("房间已保存 · {0}");
const QString failedText = QStringLiteral("连接未完成或已断开");
const QString missingShopeeDouble =
    QStringLiteral("开发版不连接真实的 Shopee，而本地 Shopee 替身未运行（未设置 NIMBREL_SHOPEE_HOSTS）。请用 scripts/run 启动控制台。");
const QString diagnosticsArgument = QStringLiteral("--local-live-diagnostics");
const QString autostartArgument = QStringLiteral("--local-live-autostart");

// Weak pointers to the models that stopAll() must reach. A destroyed model leaves a null entry,
// which is swept out when the next model is constructed.
QList<QPointer<LocalLiveTestModel>> &registry()
{
    static QList<QPointer<LocalLiveTestModel>> models;
    return models;
}

QString stateWord(LocalLiveRoom::LiveState state)
{
    switch (state) {
    case LocalLiveRoom::LiveState::live:
        return QStringLiteral("直播中");
    case LocalLiveRoom::LiveState::offline:
        return QStringLiteral("未开播");
    case LocalLiveRoom::LiveState::unknown:
        break;
    }
    return QStringLiteral("状态未知");
}

// The site of a saved Shopee identity, or the platform's name when the input names none.
QString shopeeSiteName(const QString &input)
{
    try {
        if (const auto identity = ShopeeSite::savedIdentity(input))
            return identity->first.name;
    } catch (const std::exception &) {
    }
    return QStringLiteral("Shopee");
}

bool diagnosticsOn() { return QCoreApplication::arguments().contains(diagnosticsArgument); }

// Takes its arguments by value, so the receiver, the target and the callbacks outlive the caller
// while the coroutine is suspended. The model is held weakly and tested again after each wait,
// because it may have been destroyed meanwhile. Whether the run is still the current one is
// decided inside the callbacks.
QCoro::Task<void> runWork(std::shared_ptr<LocalLiveReceiver> receiver, QString target, bool connect,
                          QPointer<LocalLiveTestModel> model, QUuid generation,
                          std::function<void(LocalLiveTestModel &, const LocalLiveRoom &)> onRoom,
                          std::function<void(LocalLiveTestModel &)> onReturn,
                          std::function<void(LocalLiveTestModel &, std::exception_ptr)> onError, LocalLiveEmit emitUpdate)
{
    std::exception_ptr failure;
    // onReturn and onRoom run inside this block too, so an exception thrown while a result is
    // being taken in is reported through onError like a receiver failure.
    try {
        if (connect) {
            auto running = receiver->run(target, emitUpdate);
            co_await std::move(running);
            if (model)
                onReturn(*model);
        } else {
            auto inspecting = receiver->inspect(target);
            const LocalLiveRoom room = co_await std::move(inspecting);
            if (model)
                onRoom(*model, room);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && model)
        onError(*model, failure);
    // Runs after success and failure alike, also when the model is gone. stop() may have cancelled
    // the receiver already, which the receiver contract allows.
    receiver->cancel();
    Q_UNUSED(generation);
}
} // namespace

// The list is flat: a valid parent is one of the comments, and those have no children.
int LocalLiveCommentList::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_comments.size()); }

QVariant LocalLiveCommentList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_comments.size()))
        return {};
    const LocalLiveComment &comment = m_comments[size_t(index.row())];
    switch (role) {
    case IdRole:
        return comment.id;
    case UserIDRole:
        return comment.userID;
    case UserNameRole:
        return comment.userName;
    case TextRole:
        return comment.text;
    case InitialRole:
        return comment.initial;
    case ReceivedAtRole:
        return comment.receivedAt.toLocalTime().time().toString(QStringLiteral("HH:mm:ss"));
    default:
        return {};
    }
}

QHash<int, QByteArray> LocalLiveCommentList::roleNames() const
{
    return {{IdRole, "commentId"},   {UserIDRole, "userID"},   {UserNameRole, "userName"},
            {TextRole, "commentText"}, {InitialRole, "initial"}, {ReceivedAtRole, "receivedAt"}};
}

void LocalLiveCommentList::append(const LocalLiveComment &comment, qsizetype limit)
{
    // The console shows what viewers sent as the page would take it in: bounded, so one huge
    // comment cannot stall the view. Its cuts are logged as a live's are, once per viewer and
    // field: the console's tabs run side by side and share one name, so neither makes the other's
    // viewers new again.
    static const QString consoleLive = QStringLiteral("Local Comment Test");
    const ViewerText::IntakeSource source{consoleLive, comment.userID};
    // Works on a copy, so the caller's comment keeps its full text and name while the list stores
    // the bounded versions.
    LocalLiveComment shown = comment;
    shown.text = ViewerText::intakeContent(comment.text, &source);
    shown.userName = ViewerText::intakeName(comment.userName, "Viewer name", &source);
    const int row = int(m_comments.size());
    beginInsertRows({}, row, row);
    m_comments.push_back(std::move(shown));
    endInsertRows();
    // Trimming comes after the insertion as a separate model change, so the view sees two
    // consistent steps. With a limit of 3, a fourth comment makes excess 1 and rows 0 to 0, the
    // oldest, are removed.
    const int excess = int(m_comments.size()) - int(limit);
    if (excess > 0) {
        beginRemoveRows({}, 0, excess - 1);
        m_comments.erase(m_comments.begin(), m_comments.begin() + excess);
        endRemoveRows();
    }
}

void LocalLiveCommentList::clear()
{
    beginResetModel();
    m_comments.clear();
    endResetModel();
}

// Returned by reference so that the destination can be replaced. The default flushes after each
// line, so that a reader on a pipe gets it at once.
std::function<void(const QByteArray &)> &LocalLiveTestModel::diagnosticSink()
{
    static std::function<void(const QByteArray &)> sink = [](const QByteArray &line) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    };
    return sink;
}

// Also replaceable through the reference; until then messages pass through unchanged.
std::function<QString(const QString &)> &LocalLiveTestModel::messageTranslator()
{
    static std::function<QString(const QString &)> translate = [](const QString &text) { return text; };
    return translate;
}

QString LocalLiveTestModel::missingShopeeDoubleText() { return missingShopeeDouble; }

// Returns a maker instead of a receiver because a receiver serves a single run. A platform name
// other than TikTok or Facebook is treated as Shopee, the same rule perform(), roomCard() and
// savedRoomList() follow.
LocalLiveTestModel::ReceiverMaker LocalLiveTestModel::receiverMaker(const QString &platform)
{
    if (platform == u"TikTok")
        return [] { return std::make_shared<TikTokLocalLiveReceiver>(); };
    if (platform != u"Facebook")
        return [] { return std::make_shared<ShopeeLocalLiveReceiver>(); };
    // Display only: no printing, so no re-confirmation either.
    return [] {
        return std::make_shared<FacebookLocalLiveReceiver>(std::make_shared<FacebookChromiumBootstrap>(), false);
    };
}

QString LocalLiveTestModel::unavailableText(const QString &) { return {}; }

// The platform is copied into the delegated call, not moved, because receiverMaker() reads it in
// the same argument list and the order of evaluation is not fixed. The two flags are set on this
// path alone: one lets perform() build Facebook receivers with its own bootstrap, the other turns
// on its check for the local Shopee double. A caller that supplies a maker gets neither.
LocalLiveTestModel::LocalLiveTestModel(QString platform, QString input, QObject *parent)
    : LocalLiveTestModel(platform, std::move(input), receiverMaker(platform), parent)
{
    m_ownFacebookReceivers = m_platform == u"Facebook";
    m_defaultReceivers = true;
}

LocalLiveTestModel::LocalLiveTestModel(QString platform, QString input, ReceiverMaker makeReceiver, QObject *parent)
    : QObject(parent), m_platform(std::move(platform)), m_makeReceiver(std::move(makeReceiver)), m_input(std::move(input)),
      m_status(idleText)
{
    UserDefaults &defaults = UserDefaults::standard();
    // A stored input takes precedence over the one passed in, which is therefore just the starting
    // value for a first use.
    if (const auto stored = defaults.string(inputKey()))
        m_input = *stored;
    const QVariant data = defaults.value(roomsKey());
    const QJsonDocument document = QJsonDocument::fromJson(data.toByteArray());
    if (document.isArray()) {
        QList<LocalLiveRoom> rooms;
        // All or nothing: one record that fromJson() refuses leaves the saved list empty. The
        // stored data itself stays untouched until the next persist().
        bool valid = true;
        for (const QJsonValue &value : document.array()) {
            const auto room = LocalLiveRoom::fromJson(value);
            if (!room) {
                valid = false;
                break;
            }
            rooms.append(*room);
        }
        if (valid) {
            m_savedRooms = rooms;
            for (const LocalLiveRoom &room : std::as_const(m_savedRooms)) {
                // Brings back the room that belongs to the restored input. Its state is reset
                // because the saved one tells how the room stood at an earlier check.
                if (room.input == m_input) {
                    m_room = room;
                    m_room->state = LocalLiveRoom::LiveState::unknown;
                    break;
                }
            }
        }
    }
    auto &models = registry();
    models.removeAll(QPointer<LocalLiveTestModel>());
    models.append(this);
    if (!available())
        m_status = unavailableText(m_platform);
}

LocalLiveTestModel::~LocalLiveTestModel()
{
    // The coroutine holds its own reference to the receiver and may still be waiting. Cancelling
    // lets it end, and its callbacks then find the model pointer null and do nothing.
    if (m_receiver)
        m_receiver->cancel();
}

// The platform is part of both keys, so the models of different platforms do not overwrite each
// other's input or rooms.
QString LocalLiveTestModel::inputKey() const { return QStringLiteral("local-live-input-") + m_platform; }
QString LocalLiveTestModel::roomsKey() const { return QStringLiteral("local-live-rooms-") + m_platform; }

// Changes the text and nothing else; dropping a room that no longer matches it is the work of
// inputChanged().
void LocalLiveTestModel::setInput(const QString &input)
{
    if (input == m_input)
        return;
    m_input = input;
    Q_EMIT changed();
}

QString LocalLiveTestModel::totalText() const
{
    return AppText::fill(QStringLiteral("共 {0} 条"), {QString::number(m_total)});
}

QString LocalLiveTestModel::subsequentText() const
{
    // Initial comments are part of the total, so 12 received with 5 of them initial gives 7.
    return AppText::fill(QStringLiteral("后续 {0} 条"), {QString::number(m_total - m_initial)});
}

bool LocalLiveTestModel::canConnect() const
{
    // In this mode the typed input does not count: the chosen id must still be found among the
    // discovered rooms.
    if (m_platform == u"Facebook" && m_facebookMyLive)
        return available() && facebookSelection().has_value();
    return available() && !trimmedUnicode(m_input).isEmpty();
}

void LocalLiveTestModel::perform(bool connect)
{
    if (!canConnect())
        return;
    // Must come before the counters are cleared, because stop() logs the totals of the run it
    // ends. It also cancels the old receiver before a new one is made.
    stop();
    // A mere lookup keeps the comments and counts of the last connection on display.
    if (connect) {
        m_comments.clear();
        m_total = 0;
        m_initial = 0;
    }
    m_error.reset();
    m_activity.clear();
    // The earlier state is no longer vouched for until the receiver reports the room again.
    if (m_room)
        m_room->state = LocalLiveRoom::LiveState::unknown;
    // A development build reaches Shopee only through its local double: without one it says so
    // rather than look up the real hosts.
    const bool shopee = m_platform != u"TikTok" && m_platform != u"Facebook";
    if (m_defaultReceivers && shopee && !BundleInfo::isProduction() && !ShopeeHosts::standIn()) {
        // Leaves before any receiver is made or a running flag is set, so the model stays in the
        // idle state stop() put it in, with the error added.
        m_error = missingShopeeDouble;
        log({{QStringLiteral("kind"), QStringLiteral("error")}, {QStringLiteral("message"), missingShopeeDouble}});
        Q_EMIT changed();
        return;
    }
    m_running = connect;
    m_checking = !connect;
    m_connected = false;
    m_status = connect ? connectingText : queryingText;
    // Identifies this run. The callbacks below capture the id, and once stop() or another start
    // has replaced m_generation they compare unequal and return without touching the model.
    const QUuid generation = QUuid::createUuid();
    m_generation = generation;
    QPointer<LocalLiveTestModel> self(this);
    const auto current = [self, generation] { return self && self->m_generation == generation; };
    QString target = m_input;
    if (m_ownFacebookReceivers) {
        // When one of the discovered rooms is chosen, its watch address replaces the typed input
        // as the target, and the bootstrap is told which room to expect. Otherwise the bootstrap
        // gets no expected room and the input is used as typed.
        const std::optional<FacebookOwnedRoom> expected = m_facebookMyLive ? facebookSelection() : std::nullopt;
        if (expected)
            target = FacebookEndpoints::current().watchURL(expected->id);
        // Progress of the browser goes straight to the status line, without passing through
        // apply() or the diagnostic log.
        auto bootstrap = std::make_shared<FacebookChromiumBootstrap>(expected, [self, current](const QString &text) {
            if (!current())
                return;
            self->m_status = text;
            Q_EMIT self->changed();
        });
        m_receiver = std::make_shared<FacebookLocalLiveReceiver>(bootstrap, false);
    } else {
        m_receiver = m_makeReceiver();
    }
    Q_EMIT changed();

    // The coroutine starts running at once and may call back before this statement is done. The
    // receiver, generation and flags therefore have to be in place beforehand.
    auto work = runWork(
        m_receiver, target, connect, self, generation,
        [current](LocalLiveTestModel &model, const LocalLiveRoom &room) {
            if (!current())
                return;
            // save() sets m_room, which the status line below dereferences.
            model.save(room);
            model.m_checking = false;
            model.m_status = AppText::fill(savedText, {stateWord(model.m_room->state)});
            Q_EMIT model.changed();
        },
        [current](LocalLiveTestModel &model) {
            if (!current())
                return;
            // The last status text stays as it is, so whatever the receiver reported before ending
            // remains readable.
            model.m_running = false;
            model.m_checking = false;
            model.m_connected = false;
            Q_EMIT model.changed();
        },
        [current](LocalLiveTestModel &model, std::exception_ptr failure) {
            if (!current())
                return;
            model.m_running = false;
            model.m_checking = false;
            model.m_connected = false;
            // A cancelled run just clears its flags; it shows no error and keeps the status text
            // and room state.
            if (!AppCancellation::isCancellation(failure)) {
                if (model.m_room)
                    model.m_room->state = LocalLiveRoom::LiveState::unknown;
                QString description;
                try {
                    // Rethrown because an exception pointer can be examined only by catching it.
                    // Something not derived from std::exception leaves the description empty, but
                    // the failure status is still set.
                    std::rethrow_exception(failure);
                } catch (const std::exception &error) {
                    description = commentErrorDescription(error);
                } catch (...) {
                }
                model.m_error = description;
                model.m_status = failedText;
                model.log({{QStringLiteral("kind"), QStringLiteral("error")}, {QStringLiteral("message"), description}});
            }
            Q_EMIT model.changed();
        },
        [self, current](const LocalLiveUpdate &update) {
            if (!current())
                return;
            // Applied before it is traced, since the trace logs the counters that apply()
            // advances: the first comment is logged with a total of 1.
            self->apply(update);
            self->trace(update);
            Q_EMIT self->changed();
        });
    // QCoro lets a coroutine run on after its task object is destroyed, so the work is not stored;
    // stopping goes through the receiver.
    Q_UNUSED(work);
}

void LocalLiveTestModel::apply(const LocalLiveUpdate &update)
{
    switch (update.kind) {
    case LocalLiveUpdate::Kind::room:
        save(update.room);
        break;
    case LocalLiveUpdate::Kind::status:
        m_status = update.text;
        break;
    case LocalLiveUpdate::Kind::connected:
        m_status = update.text;
        m_connected = true;
        break;
    case LocalLiveUpdate::Kind::activity:
        m_activity = update.text;
        break;
    case LocalLiveUpdate::Kind::comment:
        m_comments.append(update.comment, commentLimit);
        // Counts each comment received, while the list keeps the latest commentLimit. The total
        // therefore goes on rising after old rows have been dropped.
        ++m_total;
        if (update.comment.initial)
            ++m_initial;
        break;
    }
}

// Merges the new record with the saved one of the same key, makes it the current room and moves it
// to the front of the list. The input is replaced by the room's own, so that the restored input
// finds this room when the model is constructed again.
void LocalLiveTestModel::save(LocalLiveRoom room)
{
    const QString key = room.bookmarkKey();
    for (const LocalLiveRoom &old : std::as_const(m_savedRooms)) {
        if (old.bookmarkKey() != key)
            continue;
        if (room.name.isEmpty())
            room.name = old.name;
        // An old title fills the gap only while the room is not live. For a live room it would
        // pass off an earlier title as the current one, so the title stays empty and roomCard()
        // says that none was provided.
        if (room.title.isEmpty() && room.state != LocalLiveRoom::LiveState::live)
            room.title = old.title;
        if (!room.avatar)
            room.avatar = old.avatar;
        break;
    }
    m_room = room;
    m_input = room.input;
    // Removing before prepending keeps one entry per key, latest first: with A, B, C saved, saving
    // B gives B, A, C. Entries beyond the limit fall off the far end.
    m_savedRooms.removeIf([&key](const LocalLiveRoom &saved) { return saved.bookmarkKey() == key; });
    m_savedRooms.prepend(room);
    while (m_savedRooms.size() > savedRoomLimit)
        m_savedRooms.removeLast();
    UserDefaults::standard().setValue(inputKey(), room.input);
    persist();
}

// Writes the whole list under the key the constructor reads, so it has to be called after each
// change to m_savedRooms.
void LocalLiveTestModel::persist()
{
    QJsonArray array;
    for (const LocalLiveRoom &room : std::as_const(m_savedRooms))
        array.append(room.toJson());
    UserDefaults::standard().setValue(roomsKey(), QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Ends a run, a lookup or a discovery and returns to idle. The room, the error and the comments
// are kept; a caller that wants them gone clears them itself.
void LocalLiveTestModel::stop()
{
    // Logged first, while the flag still tells that a connection was running; a lookup or an idle
    // model logs nothing here.
    if (m_running)
        countsLine(QStringLiteral("stopped"));
    // Replaced before anything is cancelled, so a callback fired from within cancel() or close()
    // already counts as outdated.
    m_generation = QUuid::createUuid();
    // The member is emptied before the call, so code that runs during cancel() cannot find the old
    // receiver in it. A run that ended by itself leaves its receiver here, and cancelling that one
    // again is harmless by contract.
    if (const auto receiver = std::exchange(m_receiver, nullptr))
        receiver->cancel();
    if (const auto browser = std::exchange(m_facebookBrowser, nullptr))
        browser->close();
    m_running = false;
    m_checking = false;
    m_connected = false;
    m_status = available() ? idleText : unavailableText(m_platform);
    m_activity.clear();
    Q_EMIT changed();
}

// Flips the mode alone; facebookModeChanged() stops the work and clears what the previous mode had
// shown.
void LocalLiveTestModel::setFacebookMyLive(bool myLive)
{
    if (myLive == m_facebookMyLive)
        return;
    m_facebookMyLive = myLive;
    Q_EMIT changed();
}

void LocalLiveTestModel::setSelectedFacebookID(const QString &id)
{
    if (id == m_selectedFacebookID)
        return;
    m_selectedFacebookID = id;
    Q_EMIT changed();
}

// Gives a copy of the chosen room, or nothing when the id is empty or was not among the results of
// the last discovery.
std::optional<FacebookOwnedRoom> LocalLiveTestModel::facebookSelection() const
{
    for (const FacebookOwnedRoom &room : m_facebookRooms) {
        if (room.id == m_selectedFacebookID)
            return room;
    }
    return std::nullopt;
}

QVariantList LocalLiveTestModel::facebookRoomList() const
{
    QVariantList list;
    for (const FacebookOwnedRoom &room : m_facebookRooms) {
        list.append(QVariantMap{{QStringLiteral("id"), room.id},
                                {QStringLiteral("displayName"), room.displayName()},
                                {QStringLiteral("managedPage"), room.kind == u"page"}});
    }
    return list;
}

// Comments and counters are cleared after stop(), which may still have to log them for the
// connection it ends.
void LocalLiveTestModel::facebookModeChanged()
{
    stop();
    m_room.reset();
    m_error.reset();
    m_activity.clear();
    m_comments.clear();
    m_total = 0;
    m_initial = 0;
    Q_EMIT changed();
}

namespace {
// Calls done once, with either a result or a failure and the other one empty. The shared pointer
// keeps the browser alive through the wait even if the model lets go of it.
QCoro::Task<void> runDiscovery(std::shared_ptr<FacebookChromiumBootstrap> browser,
                               std::function<void(std::optional<FacebookDiscoveryResult>, std::exception_ptr)> done)
{
    std::optional<FacebookDiscoveryResult> result;
    std::exception_ptr failure;
    try {
        auto discovering = browser->discover();
        result = co_await std::move(discovering);
    } catch (...) {
        failure = std::current_exception();
    }
    done(std::move(result), failure);
}
} // namespace

void LocalLiveTestModel::discoverFacebook()
{
    stop();
    // The previous results go before the search starts, so a room that is no longer live cannot be
    // chosen while it runs.
    m_facebookRooms.clear();
    m_selectedFacebookID.clear();
    m_room.reset();
    m_error.reset();
    m_checking = true;
    m_status = QStringLiteral("正在复用本机 Facebook 登录并查找直播…");
    const QUuid generation = QUuid::createUuid();
    m_generation = generation;
    QPointer<LocalLiveTestModel> self(this);
    const auto current = [self, generation] { return self && self->m_generation == generation; };
    // Kept as a member so that stop() can close the browser while the search is under way. No
    // expected room is passed, since finding the rooms is the purpose here.
    m_facebookBrowser = std::make_shared<FacebookChromiumBootstrap>(std::nullopt, [self, current](const QString &text) {
        if (!current())
            return;
        self->m_status = text;
        Q_EMIT self->changed();
    });
    Q_EMIT changed();
    auto work = runDiscovery(m_facebookBrowser, [self, current](std::optional<FacebookDiscoveryResult> result,
                                                                std::exception_ptr failure) {
        if (!current())
            return;
        if (result) {
            self->m_facebookRooms = result->rooms;
            // The first room is preselected, so a connection can be started without a further
            // choice; an empty result clears the selection.
            self->m_selectedFacebookID = result->rooms.isEmpty() ? QString() : result->rooms.first().id;
            self->m_status = result->rooms.isEmpty() ? QStringLiteral("未找到已确认归属的正在直播，请确认开播后刷新。")
                                                     : QStringLiteral("请选择要连接的个人或主页直播。");
            self->m_activity = AppText::fill(result->reusedLogin
                                                 ? QStringLiteral("已复用本机 Facebook 登录 · 已识别 {0} 个可管理主页")
                                                 : QStringLiteral("Facebook 登录已保存在本机 · 已识别 {0} 个可管理主页"),
                                             {QString::number(result->managedPageCount)});
            // An incomplete search still offers the rooms it found, with this notice beside them,
            // and does not count as a failure.
            if (!result->complete)
                self->m_error = QStringLiteral("部分 Facebook 页面未能识别，仅显示已确认归属的直播，可重新刷新。");
        } else if (!AppCancellation::isCancellation(failure)) {
            try {
                // Reached with a failure that is not a cancellation; a cancelled search skips both
                // the error and the new status.
                std::rethrow_exception(failure);
            } catch (const std::exception &error) {
                self->m_error = commentErrorDescription(error);
            } catch (...) {
            }
            self->m_status = QStringLiteral("Facebook 直播查询未完成，请重新查询。");
        }
        self->m_checking = false;
        // Releases the model's reference now that there is nothing left to close. runDiscovery()
        // still holds its own until it returns.
        self->m_facebookBrowser.reset();
        Q_EMIT self->changed();
    });
    Q_UNUSED(work);
}

void LocalLiveTestModel::logoutFacebook()
{
    // Work that may be using the login is stopped before the login is cleared.
    stop();
    try {
        FacebookChromiumBootstrap::clearLogin();
    } catch (const std::exception &error) {
        m_error = commentErrorDescription(error);
        // When clearing fails, the discovered rooms and the selection stay, as the login has not
        // been confirmed as gone.
        Q_EMIT changed();
        return;
    }
    m_facebookRooms.clear();
    m_selectedFacebookID.clear();
    m_room.reset();
    m_error.reset();
    m_status = QStringLiteral("Facebook 已退出本机登录。");
    Q_EMIT changed();
}

void LocalLiveTestModel::stopAll()
{
    // Iterates over a copy, because stop() emits changed and a slot may construct a model, which
    // alters the registry.
    const auto models = registry();
    for (const auto &model : models) {
        if (model)
            model->stop();
    }
}

// Makes a saved room current without connecting to it or changing its place in the list. An index
// outside the list is ignored before anything is stopped.
void LocalLiveTestModel::select(int savedIndex)
{
    if (savedIndex < 0 || savedIndex >= m_savedRooms.size())
        return;
    stop();
    LocalLiveRoom room = m_savedRooms.at(savedIndex);
    m_input = room.input;
    // Set on the copy; the saved entry keeps its last known state.
    room.state = LocalLiveRoom::LiveState::unknown;
    m_room = room;
    UserDefaults::standard().setValue(inputKey(), m_input);
    Q_EMIT changed();
}

void LocalLiveTestModel::inputChanged()
{
    // The texts are compared exactly, so any edit drops the room, while setting the same text
    // again keeps the room and its error.
    if (m_room && m_room->input == m_input)
        return;
    m_room.reset();
    m_error.reset();
    Q_EMIT changed();
}

void LocalLiveTestModel::forget()
{
    if (!m_room)
        return;
    // The key is taken first because the room it comes from is reset below. Removal goes by key,
    // so an entry saved with a different input for the same room goes too.
    const QString key = m_room->bookmarkKey();
    m_savedRooms.removeIf([&key](const LocalLiveRoom &saved) { return saved.bookmarkKey() == key; });
    m_room.reset();
    m_input.clear();
    // With the stored input gone, the next construction falls back to the input it is given.
    UserDefaults::standard().remove(inputKey());
    persist();
    Q_EMIT changed();
}

// Prepares the current room for display; without a room the map is empty. Fixed wording and
// platform text are kept in separate fields, so an offline room titled "Sale" gives the prefix for
// a recent title and "Sale" as the title, and a live one gives the title alone.
QVariantMap LocalLiveTestModel::roomCard() const
{
    if (!m_room)
        return {};
    const LocalLiveRoom &room = *m_room;
    QString titleLine;
    QString titlePrefix;
    if (room.title.isEmpty()) {
        titlePrefix = QStringLiteral("平台暂未提供直播标题");
    } else if (room.state != LocalLiveRoom::LiveState::live) {
        titlePrefix = QStringLiteral("最近标题：");
        titleLine = room.title;
    } else {
        titleLine = room.title;
    }
    // The Shopee site name is translated by the view on its own; the rest is shown as it is.
    QString sitePrefix;
    QString identity;
    if (m_platform == u"TikTok") {
        identity = u'@' + room.id;
    } else if (m_platform == u"Facebook") {
        identity = QStringLiteral("Video ") + room.id;
    } else {
        sitePrefix = shopeeSiteName(room.input);
        identity = QStringLiteral(" · UID ") + room.id;
    }
    // A room without a name shows its input instead. The time of the check is left blank while the
    // state is unknown, since no check then backs the state shown.
    return {{QStringLiteral("name"), room.name.isEmpty() ? room.input : room.name},
            {QStringLiteral("live"), room.state == LocalLiveRoom::LiveState::live},
            {QStringLiteral("stateText"), stateWord(room.state)},
            {QStringLiteral("titlePrefix"), titlePrefix},
            {QStringLiteral("title"), titleLine},
            {QStringLiteral("sitePrefix"), sitePrefix},
            {QStringLiteral("identity"), identity},
            {QStringLiteral("checkedAt"), room.state == LocalLiveRoom::LiveState::unknown
                                              ? QString()
                                              : room.checkedAt.toLocalTime().time().toString(QStringLiteral("HH:mm"))},
            {QStringLiteral("avatar"), room.avatar.value_or(QString())}};
}

// Keeps the order of m_savedRooms, so a row's position here is the index select() expects.
QVariantList LocalLiveTestModel::savedRoomList() const
{
    QVariantList list;
    const bool shopee = m_platform != u"TikTok" && m_platform != u"Facebook";
    for (const LocalLiveRoom &room : m_savedRooms)
        list.append(QVariantMap{{QStringLiteral("key"), room.bookmarkKey()},
                                {QStringLiteral("sitePrefix"), shopee ? shopeeSiteName(room.input) : QString()},
                                {QStringLiteral("label"), room.name.isEmpty() ? room.input : room.name}});
    return list;
}

// Logs a selection of what apply() has already taken in. For comments it writes the counters, not
// the text or the viewer's name; room and activity updates write nothing.
void LocalLiveTestModel::trace(const LocalLiveUpdate &update)
{
    switch (update.kind) {
    case LocalLiveUpdate::Kind::status:
        log({{QStringLiteral("kind"), QStringLiteral("status")}, {QStringLiteral("message"), update.text}});
        break;
    case LocalLiveUpdate::Kind::connected:
        log({{QStringLiteral("kind"), QStringLiteral("connected")}});
        break;
    case LocalLiveUpdate::Kind::comment:
        countsLine(QStringLiteral("comment_count"));
        break;
    case LocalLiveUpdate::Kind::room:
    case LocalLiveUpdate::Kind::activity:
        break;
    }
}

void LocalLiveTestModel::countsLine(const QString &kind)
{
    log({{QStringLiteral("kind"), kind},
         {QStringLiteral("total"), m_total},
         {QStringLiteral("initial"), m_initial},
         {QStringLiteral("subsequent"), m_total - m_initial}});
}

void LocalLiveTestModel::log(QJsonObject line)
{
    if (!diagnosticsOn())
        return;
    // Added here for all lines, so the output of several models sharing one sink can be told
    // apart.
    line.insert(QStringLiteral("platform"), m_platform);
    // Read by the developer beside the console: in the language the console is shown in.
    if (const QJsonValue message = line.value(QStringLiteral("message")); message.isString())
        line.insert(QStringLiteral("message"), messageTranslator()(message.toString()));
    // Qt keeps object keys sorted, which is the order these lines promise.
    diagnosticSink()(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

QString LocalLiveTestConsole::exampleTikTokUser() { return QStringLiteral("nimbrel.demo"); }
QString LocalLiveTestConsole::exampleShopeeLink() { return QStringLiteral("https://sg.shp.ee/demo"); }

// The example inputs show up only until a model has stored an input of its own; Facebook starts
// with an empty one.
LocalLiveTestConsole::LocalLiveTestConsole(QObject *parent)
    : QObject(parent), m_tiktok(QStringLiteral("TikTok"), exampleTikTokUser()),
      m_shopee(QStringLiteral("Shopee"), exampleShopeeLink()), m_facebook(QStringLiteral("Facebook"), QString())
{
}

void LocalLiveTestConsole::appeared()
{
    // One start per showing: a connection that failed at once is not started again by a second
    // report of the same showing.
    if (std::exchange(m_onScreen, true))
        return;
    // Tested after the showing has been recorded, so m_onScreen is kept correct without the
    // argument too. Only TikTok and Shopee are started here; a Facebook connection has to be
    // requested.
    if (!QCoreApplication::arguments().contains(autostartArgument))
        return;
    // Shown again while a connection runs: keep it rather than start it over.
    if (!m_tiktok.running())
        m_tiktok.perform(true);
    if (!m_shopee.running())
        m_shopee.perform(true);
}

void LocalLiveTestConsole::disappeared()
{
    // Cleared so that the next showing can start the connections again. All three models are
    // stopped, including Facebook, which may have been started by hand.
    m_onScreen = false;
    m_tiktok.stop();
    m_shopee.stop();
    m_facebook.stop();
}
