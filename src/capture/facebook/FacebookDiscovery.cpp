/*
 * Turns what the page script reports into a list of live rooms found for one account.
 * FacebookDiscoverySnapshot parses the report of one page, and FacebookDiscoveryRun keeps a queue
 * of pages, merges their snapshots and gathers the identities seen in a
 * FacebookDiscoveryAuthority, which script() can hand back to the page script. A run expects
 * nextPage() and process() in turn until no page is left, then result(). FacebookRoomBinding
 * stands apart: it stores the chosen room as JSON and checks it against the room link when read
 * back.
 */
#include "FacebookDiscovery.h"

#include "FacebookProtocol.h"
#include "core/CommentError.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {
const QString rebindText = QStringLiteral("请重新添加 Facebook 直播间，以使用本机连接。");

// Keeps a missing or non-string value apart from an empty string, which is accepted as a value.
std::optional<QString> text(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}
} // namespace

// Owner "Shop" with title "Sale" gives "Shop · Sale"; without an owner name the owner's id takes
// its place, and without a title the separator is left out too.
QString FacebookOwnedRoom::displayName() const
{
    QString name = ownerName.isEmpty() ? ownerID : ownerName;
    if (!title.isEmpty())
        name += QStringLiteral(" · ") + title;
    return name;
}

// The keys must stay the same as those in fromJson(), which refuses a room when one of the six is
// missing.
QJsonObject FacebookOwnedRoom::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("ownerID"), ownerID},
            {QStringLiteral("ownerName"), ownerName},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("title"), title},
            {QStringLiteral("accountID"), accountID}};
}

std::optional<FacebookOwnedRoom> FacebookOwnedRoom::fromJson(const QJsonValue &json)
{
    const QJsonObject object = json.toObject();
    const auto id = text(object, QStringLiteral("id"));
    const auto ownerID = text(object, QStringLiteral("ownerID"));
    const auto ownerName = text(object, QStringLiteral("ownerName"));
    const auto kind = text(object, QStringLiteral("kind"));
    const auto title = text(object, QStringLiteral("title"));
    const auto accountID = text(object, QStringLiteral("accountID"));
    if (!json.isObject() || !id || !ownerID || !ownerName || !kind || !title || !accountID)
        return std::nullopt;
    return FacebookOwnedRoom{*id, *ownerID, *ownerName, *kind, *title, *accountID};
}

// One malformed identity or room rejects the whole snapshot, so a partly read page cannot pass for
// a page with fewer rooms.
std::optional<FacebookDiscoverySnapshot> FacebookDiscoverySnapshot::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    FacebookDiscoverySnapshot snapshot;
    const QJsonValue recognized = object.value(QStringLiteral("recognized"));
    if (!recognized.isBool())
        return std::nullopt;
    snapshot.recognized = recognized.toBool();
    for (const auto &[key, target] : {std::pair{QStringLiteral("accountID"), &snapshot.accountID},
                                      std::pair{QStringLiteral("actorID"), &snapshot.actorID}}) {
        const QJsonValue value = object.value(key);
        // Either id may be missing or null, which leaves the field at its default; a value of
        // another type, such as a number, rejects the snapshot.
        if (value.isString())
            *target = value.toString();
        else if (!value.isUndefined() && !value.isNull())
            return std::nullopt;
    }
    const QJsonValue identities = object.value(QStringLiteral("identities"));
    const QJsonValue rooms = object.value(QStringLiteral("rooms"));
    if (!identities.isArray() || !rooms.isArray())
        return std::nullopt;
    for (const QJsonValue &value : identities.toArray()) {
        const QJsonObject identity = value.toObject();
        const auto id = text(identity, QStringLiteral("id"));
        const auto name = text(identity, QStringLiteral("name"));
        const auto kind = text(identity, QStringLiteral("kind"));
        if (!value.isObject() || !id || !name || !kind)
            return std::nullopt;
        snapshot.identities.append({*id, *name, *kind});
    }
    for (const QJsonValue &value : rooms.toArray()) {
        const auto room = FacebookOwnedRoom::fromJson(value);
        if (!room)
            return std::nullopt;
        snapshot.rooms.append(*room);
    }
    return snapshot;
}

// Title and owner name are left out of the comparison, so a live that was renamed still matches by
// id, owner, kind and account.
bool FacebookDiscoverySnapshot::verified(const FacebookOwnedRoom &room, const QString &account) const
{
    if (!recognized || accountID != account || room.accountID != account)
        return false;
    return std::any_of(rooms.cbegin(), rooms.cend(), [&](const FacebookOwnedRoom &candidate) {
        return candidate.id == room.id && candidate.ownerID == room.ownerID && candidate.kind == room.kind &&
               candidate.accountID == account;
    });
}

void FacebookDiscoveryAuthority::include(const FacebookDiscoverySnapshot &snapshot, const QString &account,
                                         const QDateTime &now)
{
    if (!snapshot.recognized || snapshot.accountID != account)
        return;
    // Identities gathered for another account are thrown away first, so one authority never mixes
    // two accounts.
    if (accountID != account)
        *this = FacebookDiscoveryAuthority();
    accountID = account;
    // The time of the first snapshot stays. Later ones add identities without extending the
    // lifetime, so everything gathered expires together.
    if (!observedAt)
        observedAt = now;
    for (const auto &identity : snapshot.identities)
        identities.insert(identity.id, identity);
}

QJsonObject FacebookDiscoveryAuthority::value(const QString &account, const QDateTime &now) const
{
    // An authority for another account, or one outside its time window, yields an empty object, so
    // the script is called without known identities and not with stale ones.
    if (accountID != account || !observedAt)
        return {};
    const qint64 age = observedAt->msecsTo(now);
    if (age < 0 || age > freshSeconds * 1000)
        return {};
    QJsonArray list;
    for (const auto &identity : identities)
        list.append(QJsonObject{{QStringLiteral("id"), identity.id},
                                {QStringLiteral("name"), identity.name},
                                {QStringLiteral("kind"), identity.kind}});
    return {{QStringLiteral("accountID"), account}, {QStringLiteral("identities"), list}};
}

namespace FacebookDiscoveryPage {
QString &scriptPath()
{
    // Returned by reference, so assigning to it changes the script file for every later call().
    static QString path = QStringLiteral(":/capture/facebook-discovery.js");
    return path;
}

QString call(const QString &function, const QJsonArray &arguments)
{
    QFile file(scriptPath());
    if (!file.exists())
        throw CommentError(QStringLiteral("Facebook 直播查询组件缺失，请重新安装客户端。"));
    if (!file.open(QIODevice::ReadOnly))
        throw CommentError(file.errorString());
    const QString source = QString::fromUtf8(file.readAll());
    // The source must be an expression that yields an object with the named function. For "read"
    // with arguments "1" and "2" the result is (source).read(...["1","2"]); JSON encoding keeps
    // quotes in an argument inside its string.
    return u'(' + source + QStringLiteral(").") + function + QStringLiteral("(...") +
           QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)) + u')';
}

std::optional<QString> identityPage(const QString &id, const FacebookEndpoints &endpoints)
{
    // Ids come from page data, so one that holds a slash or question mark, or starts with a dot,
    // gets no address: "my.shop" becomes the web root plus "my.shop/", while "../x" is refused.
    static const QRegularExpression plain(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z._-]{0,127}$"));
    if (!plain.match(id).hasMatch())
        return std::nullopt;
    return endpoints.webRoot() + id + u'/';
}

QString script(const QString &account, const QString &acting, const FacebookDiscoveryAuthority &authority,
               const QDateTime &now)
{
    return call(QStringLiteral("read"), QJsonArray{account, acting, authority.value(account, now)});
}

QString connectionScript(const QString &video, const QString &account, const QString &acting)
{
    return call(QStringLiteral("readConnection"), QJsonArray{video, account, acting});
}
} // namespace FacebookDiscoveryPage

QJsonObject FacebookRoomBinding::toJson() const
{
    QJsonObject object{{QStringLiteral("collectionMode"), collectionMode}, {QStringLiteral("selection"), selection}};
    if (ownedRoom)
        object.insert(QStringLiteral("ownedRoom"), ownedRoom->toJson());
    return object;
}

FacebookRoomBinding FacebookRoomBinding::read(const std::optional<QString> &liveSession, const QString &input,
                                              const FacebookEndpoints &endpoints)
{
    const std::optional<QString> linkVideo = FacebookProtocol::video(input, endpoints);
    // Always throws, which is why the lines after each refuse() may dereference the optionals just
    // checked.
    const auto refuse = [] { throw CommentError(rebindText); };
    if (!liveSession)
        refuse();
    const QJsonDocument document = QJsonDocument::fromJson(liveSession->toUtf8());
    if (!document.isObject())
        refuse();
    const QJsonObject object = document.object();
    FacebookRoomBinding binding;
    const auto mode = text(object, QStringLiteral("collectionMode"));
    const auto selection = text(object, QStringLiteral("selection"));
    if (!mode || !selection || *mode != u"desktop-local" || (*selection != u"link" && *selection != u"mine"))
        refuse();
    binding.collectionMode = *mode;
    binding.selection = *selection;
    const QJsonValue owned = object.value(QStringLiteral("ownedRoom"));
    // A missing or null room is allowed, but one that is present and malformed is refused and not
    // treated as missing.
    if (!owned.isUndefined() && !owned.isNull()) {
        binding.ownedRoom = FacebookOwnedRoom::fromJson(owned);
        if (!binding.ownedRoom)
            refuse();
    }
    if (binding.selection == u"mine") {
        // For "mine" the link and the stored room must agree: a stored room 55 with a link to
        // video 77 is refused, and so is a link to a video when no room is stored. For "link" no
        // such match is required.
        if (binding.ownedRoom ? linkVideo != binding.ownedRoom->id : linkVideo.has_value())
            refuse();
    }
    return binding;
}

std::optional<FacebookOwnedRoom> FacebookRoomBinding::expectedRoom() const
{
    // A room stored with a "link" selection is ignored here, so the caller gets no owner to hold
    // the live to.
    return selection == u"mine" ? ownedRoom : std::nullopt;
}

FacebookDiscoveryRun::FacebookDiscoveryRun(QString account, FacebookEndpoints endpoints)
    : m_account(std::move(account)), m_endpoints(std::move(endpoints))
{
    restart();
}

QString FacebookDiscoveryRun::managedPagesAddress() const
{
    return m_endpoints.origin() + QStringLiteral("/pages/?category=your_pages");
}

QString FacebookDiscoveryRun::ownPageAddress() const { return m_endpoints.origin() + QStringLiteral("/me/"); }

void FacebookDiscoveryRun::restart()
{
    m_queue = {managedPagesAddress()};
    // The account's own page is queued only when its id can form an address; the managed pages
    // come first in either case.
    if (const auto own = FacebookDiscoveryPage::identityPage(m_account, m_endpoints))
        m_queue.append(*own);
    m_visited.clear();
    m_rooms.clear();
    m_roomOrder.clear();
    m_conflicts.clear();
    m_managed.clear();
    m_authority = FacebookDiscoveryAuthority();
}

std::optional<QString> FacebookDiscoveryRun::nextPage()
{
    while (!m_queue.isEmpty() && m_visited.size() < pageLimit) {
        const QString address = m_queue.takeFirst();
        if (m_visited.contains(address))
            continue;
        // Marked before the page is loaded, so a page that fails is not handed out again. Skipped
        // duplicates do not count towards pageLimit.
        m_visited.insert(address);
        return address;
    }
    return std::nullopt;
}

void FacebookDiscoveryRun::process(const FacebookDiscoverySnapshot &snapshot, const QDateTime &now)
{
    m_authority.include(snapshot, m_account, now);
    for (const auto &identity : snapshot.identities) {
        // Pages count as managed even if no address can be formed from their id. The account
        // itself is skipped because restart() has already queued it.
        if (identity.kind == u"page")
            m_managed.insert(identity.id);
        else if (identity.id == m_account)
            continue;
        // Only plain profile and page names become addresses.
        const auto page = FacebookDiscoveryPage::identityPage(identity.id, m_endpoints);
        if (page && !m_visited.contains(*page) && !m_queue.contains(*page))
            m_queue.append(*page);
    }
    for (const FacebookOwnedRoom &room : snapshot.rooms) {
        const auto known = m_rooms.constFind(room.id);
        // The same live reported under two owners is ambiguous, so its id stays barred for the
        // rest of the run, even if later pages agree on one owner.
        if (known != m_rooms.cend() && known->ownerID != room.ownerID)
            m_conflicts.insert(room.id);
        if (known == m_rooms.cend())
            m_roomOrder.append(room.id);
        // The newest reading replaces the room's details, while its place in m_roomOrder stays
        // that of the first sighting. The insert comes last because it may invalidate the iterator
        // used above.
        m_rooms.insert(room.id, room);
    }
}

FacebookDiscoveryResult FacebookDiscoveryRun::result(bool reusedLogin) const
{
    FacebookDiscoveryResult result;
    for (const QString &id : m_roomOrder) {
        if (!m_conflicts.contains(id))
            result.rooms.append(m_rooms.value(id));
    }
    // By display name as Unicode scalars after canonical normalisation, case-sensitive.
    std::stable_sort(result.rooms.begin(), result.rooms.end(), [](const FacebookOwnedRoom &a, const FacebookOwnedRoom &b) {
        // Comparing UTF-16 units would place U+1F600, stored as D83D DE00, before U+FF21; whole
        // code points put it after. Rooms with equal names keep the order in which they were
        // found.
        const QList<uint> left = a.displayName().normalized(QString::NormalizationForm_C).toUcs4();
        const QList<uint> right = b.displayName().normalized(QString::NormalizationForm_C).toUcs4();
        return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
    });
    // Pages still queued, as when pageLimit stopped the run, make the result incomplete.
    result.complete = m_complete && m_queue.isEmpty();
    result.reusedLogin = reusedLogin;
    result.managedPageCount = int(m_managed.size());
    result.authority = m_authority;
    return result;
}
