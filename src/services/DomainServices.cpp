/*
 * Turns the application's calls about rooms, templates, blacklists, statistics and live sessions
 * into POST requests through an APIClient, and hands back the typed answers. Most methods just
 * pair a path with an id or a JSON body; nothing is cached between calls, so calling again asks
 * the server again. Two paths do more: the batch export builds a query string and cleans the file
 * name that comes back, and the legacy print call refuses Facebook requests before anything is
 * sent. The methods are coroutines that reach the client through their service, so the service
 * must outlive each task it has started.
 */
#include "DomainServices.h"

#include "api/APIPath.h"
#include "models/TextRules.h"
#include "platform/InterfaceLanguage.h"

#include <QUrl>

namespace {
const QString kPost = QStringLiteral("POST");
const QString kRoomsPath = QStringLiteral("/app/cvUserRoom/queryRoomsByUserId/");
const QString kRoomPostagePath = QStringLiteral("/app/cvLiveTag/getUserRoomPostage/");
const QString kUpdateRoomPostagePath = QStringLiteral("/app/cvUserRoom/updateCvUserRoomPostage");
const QString kBlackPagePath = QStringLiteral("/app/cvBlack/getCvBlackPage");
// What common file systems allow for one name, in UTF-8 bytes.
constexpr qsizetype maxFileNameBytes = 255;
// Counted with the dot, so ".xlsx" is 5 bytes. Anything longer after the last dot is treated as
// part of the name, not as an extension.
constexpr qsizetype maxExtensionBytes = 16;

// The prefix must already end in a slash, because none is added here. Ids go through
// APIPath::segment, so callers pass them raw.
QString withId(const QString &prefix, const QString &id) { return prefix + APIPath::segment(id); }

// Sends a single request for page 1 with a size of 100 and fetches no further page, so callers
// must not take the list as complete for larger sets. The strings are taken by value because the
// coroutine outlives the caller's temporaries; the client is only referenced and must stay alive
// until the task ends.
template <typename T>
QCoro::Task<QList<T>> firstPageRows(const APIClient &client, QString path, QString userId)
{
    TemplatePageRequest body;
    body.pageIndex = 1;
    body.pageSize = 100;
    body.userId = userId;
    const auto page = co_await client.request<PageResponse<T>>(path, kPost, body.toJson());
    co_return page.rows();
}

// One query serves the settings, live-room and dashboard lists of rooms.
QCoro::Task<QList<RoomListItem>> roomsOfUser(const APIClient &client, QString userId)
{
    co_return co_await client.request<QList<RoomListItem>>(withId(kRoomsPath, userId), kPost);
}
} // namespace

// ---- settings ----

QCoro::Task<QList<RoomListItem>> SettingsService::getRooms(QString userId) const
{
    co_return co_await roomsOfUser(apiClient, userId);
}

QCoro::Task<void> SettingsService::deleteRoom(QString id) const
{
    co_await apiClient.requestVoid(withId(QStringLiteral("/app/cvUserRoom/deleteCvUserRoom/"), id), kPost);
}

QCoro::Task<RoomSetting> SettingsService::getRoomSetting(QString id) const
{
    // LiveRoomsService::getUserRoomPostage posts to the same path but reads the answer as another
    // type, so a change in that answer concerns both.
    co_return co_await apiClient.request<RoomSetting>(withId(kRoomPostagePath, id), kPost);
}

QCoro::Task<QList<TagTemplateItem>> SettingsService::getTagTemplates(QString userId) const
{
    co_return co_await firstPageRows<TagTemplateItem>(apiClient, QStringLiteral("/app/cvTagTemplate/getCvTagTemplatePage"),
                                                      userId);
}

QCoro::Task<TagTemplateDetail> SettingsService::getTagTemplate(QString id) const
{
    co_return co_await apiClient.request<TagTemplateDetail>(
        withId(QStringLiteral("/app/cvTagTemplate/getCvTagTemplate/"), id), kPost);
}

QCoro::Task<void> SettingsService::deleteTagTemplate(QString id) const
{
    co_await apiClient.requestVoid(withId(QStringLiteral("/app/cvTagTemplate/deleteCvTagTemplate/"), id), kPost);
}

QCoro::Task<QList<CommentRule>> SettingsService::getCommentTemplate(QString id) const
{
    co_return co_await apiClient.request<QList<CommentRule>>(
        withId(QStringLiteral("/app/danmuTemplate/getCvDanmuTemplateById/"), id), kPost);
}

QCoro::Task<void> SettingsService::deleteCommentTemplate(QString id) const
{
    co_await apiClient.requestVoid(withId(QStringLiteral("/app/danmuTemplate/deleteCvDanmuTemplate/"), id), kPost);
}

QCoro::Task<QList<CommentMappingItem>> SettingsService::getMappings(QString userId) const
{
    co_return co_await firstPageRows<CommentMappingItem>(
        apiClient, QStringLiteral("/app/cvDanmuMapping/getCvDanmuMappingPage"), userId);
}

QCoro::Task<void> SettingsService::deleteMapping(QString id) const
{
    co_await apiClient.requestVoid(withId(QStringLiteral("/app/cvDanmuMapping/deleteCvDanmuMapping/"), id), kPost);
}

QCoro::Task<BlacklistSetting> SettingsService::getBlacklistSetting(QString userId) const
{
    co_return co_await apiClient.request<BlacklistSetting>(
        withId(QStringLiteral("/app/cvBlackUserSetting/getCvBlackUserSetting/"), userId), kPost);
}

// ---- pick ----

QString PickService::normalizeLanguage(const std::optional<QString> &code)
{
    return InterfaceLanguage::normalize(code);
}

// The interface's current language, put through the same normalization as a code given by a
// caller.
QString PickService::defaultLanguage() { return InterfaceLanguage::normalize(InterfaceLanguage::currentIdentifier()); }

QString PickService::exportPath(const QString &id, const QString &language, const QTimeZone &timeZone)
{
    // Every reserved character of a query value is encoded, the plus sign included, so that
    // identifiers such as Etc/GMT+8 arrive intact.
    const QByteArray zone = QUrl::toPercentEncoding(QString::fromUtf8(timeZone.id()), "/");
    // The slash is exempt from encoding, so Asia/Shanghai stays as it is while Etc/GMT+8 becomes
    // Etc/GMT%2B8. Percent-encoded output is pure ASCII, which makes the Latin-1 conversion
    // lossless.
    return QStringLiteral("/app/cvLiveTag/exportCvLiveTagExcel/") + APIPath::segment(id) + QStringLiteral("?language=") +
           QString::fromLatin1(QUrl::toPercentEncoding(language)) + QStringLiteral("&timeZone=") +
           QString::fromLatin1(zone);
}

// Reduces a suggested name to one that can be saved inside a chosen folder, at most 255 UTF-8
// bytes long. It returns nullopt when there was no suggestion or nothing usable is left of it, so
// callers need a name of their own for that case.
std::optional<QString> PickService::safeFileName(const std::optional<QString> &suggested)
{
    if (!suggested)
        return std::nullopt;
    QString name = *suggested;
    // Backslashes become slashes first, so that Windows paths are split too: "C:\tmp\a.xlsx" gives
    // "a.xlsx". A suggestion ending in a separator gives an empty name and ends as nullopt.
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1);
    QString clean;
    for (const QChar c : name) {
        // Format characters are invisible, and some, such as the right-to-left override, change
        // how a name is displayed. Surrogate halves have a category of their own, so emoji outside
        // the basic plane come through.
        if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            clean.append(c);
    }
    // Leading dots would hide the file or name a folder ("." and ".."); spaces around are noise.
    qsizetype start = 0;
    // Dots and spaces are skipped in any mix: " . .report.xlsx" starts at "report.xlsx". This has
    // to follow the removal of invisible characters, or one standing before a dot would stop the
    // loop and leave a leading dot behind.
    while (start < clean.size() && (clean.at(start).isSpace() || clean.at(start) == u'.'))
        ++start;
    clean = TextRules::trimmed(QStringView(clean).mid(start));
    if (clean.isEmpty())
        return std::nullopt;
    // Measured in bytes, not characters: 100 Chinese characters are only 100 UTF-16 units but 300
    // bytes, which is too long.
    if (clean.toUtf8().size() <= maxFileNameBytes)
        return clean;
    // Too long to be saved: shorten the stem by whole characters and keep a short extension.
    const qsizetype dot = clean.lastIndexOf(u'.');
    QString extension = dot > 0 ? clean.mid(dot) : QString();
    // An overlong extension is given up as such, and the stem below then takes in the whole name,
    // to be cut like any other text.
    if (extension.toUtf8().size() > maxExtensionBytes)
        extension.clear();
    const QString stem = extension.isEmpty() ? clean : clean.left(dot);
    // The extension is at most 16 bytes here, so at least 239 bytes remain for the stem.
    const qsizetype room = maxFileNameBytes - extension.toUtf8().size();
    QString kept;
    qsizetype bytes = 0;
    // Every UTF-16 unit takes at least one byte, so nothing past room + 1 units can fit; a
    // character cut there does not fit either.
    for (const QString &character : TextRules::graphemes(QStringView(stem).left(room + 1))) {
        // For 100 Chinese characters plus ".xlsx", room is 250: 83 characters take 249 bytes, the
        // next would make 252, and the result has 254 bytes with the extension. The loop stops at
        // the first character that does not fit instead of trying shorter ones after it, so the
        // kept text is an unbroken beginning of the stem.
        const qsizetype size = character.toUtf8().size();
        if (bytes + size > room)
            break;
        kept += character;
        bytes += size;
    }
    // The cut may fall just after a space, which would otherwise stand before the extension.
    kept = TextRules::trimmed(kept);
    // Happens when the very first character, with all its combining marks, is larger than the
    // room; an extension alone is not returned as a name.
    if (kept.isEmpty())
        return std::nullopt;
    return kept + extension;
}

// Without a language the interface's own is used; a given one is normalized first. The download's
// suggested file name is replaced by its cleaned form and may be nullopt afterwards, even if the
// server sent one.
QCoro::Task<APIDownload> PickService::exportSortBatch(QString id, std::optional<QString> language,
                                                      QTimeZone timeZone) const
{
    const QString path = exportPath(id, language ? normalizeLanguage(language) : defaultLanguage(), timeZone);
    APIDownload download = co_await apiClient.download(path, kPost);
    download.suggestedFilename = safeFileName(download.suggestedFilename);
    co_return download;
}

// ---- live rooms ----

const QString LiveRoomsService::facebookLegacyPrintMessage =
    QStringLiteral("Facebook 打印需要支持本机评论的新版后台，请升级后台后重试。");

QCoro::Task<QList<RoomListItem>> LiveRoomsService::queryRoomsByUserId(QString userId) const
{
    co_return co_await roomsOfUser(apiClient, userId);
}

QCoro::Task<RoomPrintConfigResponse> LiveRoomsService::getUserRoomPostage(QString userRoomId) const
{
    co_return co_await apiClient.request<RoomPrintConfigResponse>(withId(kRoomPostagePath, userRoomId), kPost);
}

QCoro::Task<void> LiveRoomsService::finishLive(QString id) const
{
    co_await apiClient.requestVoid(withId(QStringLiteral("/app/cvLiveRecord/finishLive/"), id), kPost);
}

const QString LiveRoomsService::facebookSourceKey = QStringLiteral("facebookSource");

// A Facebook request ends in a CommentError, which reaches the caller when the task is awaited,
// and no print request is sent. A value that is not a JSON object has no source key and is passed
// on unchanged.
QCoro::Task<QStringList> LiveRoomsService::buildLegacyPrintCommands(QJsonValue request) const
{
    // Judged from the request itself, so no caller can send a Facebook print down this road.
    // An absent optional is left out or written as null; any other value is a source.
    const QJsonValue source = request.toObject().value(facebookSourceKey);
    // Both tests are needed: QJsonValue reports a missing key as undefined, which is distinct from
    // an explicit null. An empty string or empty object still counts as a source and is refused.
    if (!source.isUndefined() && !source.isNull())
        throw CommentError(facebookLegacyPrintMessage);
    co_return co_await apiClient.request<QStringList>(QStringLiteral("/app/cvLiveTag/printLiveTagV2"), kPost, request);
}

QCoro::Task<LiveRecordResponse> LiveRoomsService::startLive(StartLiveRequest request) const
{
    co_return co_await apiClient.request<LiveRecordResponse>(QStringLiteral("/app/cvLiveRecord/startLive"), kPost,
                                                             request.toJson());
}

QCoro::Task<void> LiveRoomsService::updateRoomInfo(UpdateRoomInfoRequest request) const
{
    co_await apiClient.requestVoid(QStringLiteral("/app/cvUserRoom/updateCvUserRoomInfo"), kPost, request.toJson());
}

QCoro::Task<LiveCommentUserContextResponse>
LiveRoomsService::getLiveDanmuUserContext(LiveCommentUserContextRequest request, CancellationToken cancellation) const
{
    co_return co_await apiClient.request<LiveCommentUserContextResponse>(
        QStringLiteral("/app/cvLiveTag/getLiveDanmuUserContext"), kPost, request.toJson(), {}, std::move(cancellation));
}

QCoro::Task<void> LiveRoomsService::updateRoomTagTemplate(UpdateRoomTagTemplateRequest request) const
{
    // Shares its path with updateRoomCommentTemplates; only the JSON body tells the two updates
    // apart.
    co_await apiClient.requestVoid(kUpdateRoomPostagePath, kPost, request.toJson());
}

QCoro::Task<void> LiveRoomsService::updateRoomCommentTemplates(UpdateRoomCommentTemplatesRequest request) const
{
    co_await apiClient.requestVoid(kUpdateRoomPostagePath, kPost, request.toJson());
}

// ---- dashboard, blacklist, profile ----

QCoro::Task<QList<RoomListItem>> DashboardService::queryRoomsByUserId(QString userId,
                                                                      CancellationToken cancellation) const
{
    // Repeats the query of roomsOfUser because that helper takes no cancellation token. The
    // nullopt and the empty hash only fill the places before the token.
    co_return co_await apiClient.request<QList<RoomListItem>>(withId(kRoomsPath, userId), kPost, std::nullopt,
                                                              QHash<QString, QString>(), cancellation);
}

QCoro::Task<UserStatsResponse> DashboardService::currentUserStats(CancellationToken cancellation) const
{
    co_return co_await apiClient.request<UserStatsResponse>(QStringLiteral("/app/cvUserStats/getCurrentUserStats"),
                                                            kPost, std::nullopt, QHash<QString, QString>(),
                                                            cancellation);
}

QCoro::Task<TrendResponse> DashboardService::tagTrend(TrendRequest request, CancellationToken cancellation) const
{
    co_return co_await apiClient.request<TrendResponse>(QStringLiteral("/app/cvUserStats/getUserTagTrend"), kPost,
                                                        request.toJson(), QHash<QString, QString>(), cancellation);
}

// Asks for page 1 with a size of 1, limited to the given live type. No sort order is set here, so
// the newest batch is the one returned only as long as the server lists it first.
QCoro::Task<SortBatchAggregate> DashboardService::latestSortBatch(QString liveType,
                                                                  CancellationToken cancellation) const
{
    PageRequest body;
    body.pageIndex = 1;
    body.pageSize = 1;
    body.liveType = liveType;
    co_return co_await apiClient.request<SortBatchAggregate>(QStringLiteral("/app/cvSortBatch/getAllCvSortBatchList"),
                                                             kPost, body.toJson(), QHash<QString, QString>(),
                                                             cancellation);
}

QCoro::Task<PageResponse<BlacklistItem>> DashboardService::shortBlacklist(QString userId,
                                                                          CancellationToken cancellation) const
{
    BlacklistPageRequest body;
    body.pageIndex = 1;
    body.pageSize = 5;
    // For an empty id the field keeps its default instead of being set to an empty string.
    if (!userId.isEmpty())
        body.userId = userId;
    co_return co_await apiClient.request<PageResponse<BlacklistItem>>(kBlackPagePath, kPost, body.toJson(),
                                                                      QHash<QString, QString>(), cancellation);
}

QCoro::Task<BlacklistItem> BlacklistService::getBlackById(QString id) const
{
    co_return co_await apiClient.request<BlacklistItem>(withId(QStringLiteral("/app/cvBlack/getCvBlack/"), id), kPost);
}

QCoro::Task<void> BlacklistService::deleteBlackDetail(QString id) const
{
    // The id goes to the blacklist detail path, not to the path getBlackById reads from, so the
    // two ids should not be assumed interchangeable.
    co_await apiClient.requestVoid(withId(QStringLiteral("/app/cvBlackDetail/deleteCvBlackDetail/"), id), kPost);
}

QCoro::Task<PageResponse<BlacklistItem>> BlacklistService::blacklistPage(BlacklistQueryRequest request,
                                                                         CancellationToken cancellation) const
{
    // Same path as DashboardService::shortBlacklist, but here the caller's request decides the
    // paging and filters instead of a fixed first page of 5.
    co_return co_await apiClient.request<PageResponse<BlacklistItem>>(kBlackPagePath, kPost, request.toJson(), {}, cancellation);
}

QCoro::Task<ProfileResponse> ProfileService::profile() const
{
    co_return co_await apiClient.request<ProfileResponse>(QStringLiteral("/app/user/getProfile"), kPost);
}
