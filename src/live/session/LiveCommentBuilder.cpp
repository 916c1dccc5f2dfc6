/*
 * Builds one LiveComment from one CommentEvent, or nothing when no text is left to show. The
 * event's payload is assembled into a map once, and for content, viewer id, message id and room
 * the event's own field goes before the map's keys, which firstText tries in order. Text that a
 * viewer controls passes through the ViewerText intake on its way into the record. The account,
 * batch and time are fixed at construction and build() changes no member, so one builder can serve
 * many events, which then share the same time.
 */
#include "LiveCommentBuilder.h"

#include "capture/ViewerText.h"
#include "core/FlexibleValues.h"
#include "platform/TextInk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {
const QString defaultUserName = QStringLiteral("用户");
// Cut from the event's user id for authorId below: "facebook:web:123" is sent on as "123".
const QString facebookAuthorPrefix = QStringLiteral("facebook:web:");

QString upperUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// A missing key gives an invalid QVariant and a JSON null gives one of type Nullptr; both count as
// absent. An empty string does not.
bool isNullMarker(const QVariant &value) { return !value.isValid() || value.typeId() == QMetaType::Nullptr; }

// Goes by the stored type and converts nothing: a number held as a double or as text gives no
// value.
std::optional<qint64> integerValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return value.toLongLong();
    case QMetaType::ULongLong:
        // The largest signed value is 9223372036854775807; one more would turn negative in the
        // conversion below.
        if (value.toULongLong() <= quint64(std::numeric_limits<qint64>::max()))
            return value.toLongLong();
        return std::nullopt;
    default:
        return std::nullopt;
    }
}
} // namespace

LiveCommentBuilder::LiveCommentBuilder(QString currentUserId, QString sortBatchId, QDateTime now)
    : m_currentUserId(std::move(currentUserId)), m_sortBatchId(std::move(sortBatchId)), m_now(std::move(now))
{
}

QString LiveCommentBuilder::firstText(const QVariantMap &payload, const QStringList &keys, const QString &fallback)
{
    for (const QString &key : keys) {
        const auto it = payload.constFind(key);
        if (it == payload.constEnd() || isNullMarker(*it))
            continue;
        // An empty string ends the search too: with "content" empty and "text" set to "hi", the
        // result is empty, not "hi".
        return it->toString();
    }
    return fallback;
}

bool LiveCommentBuilder::isUserInCreatedUsers(const QString &currentUserId, const QVariant &value)
{
    // Without this check, an empty account id would match an empty entry in the list.
    if (currentUserId.isEmpty() || isNullMarker(value))
        return false;
    QStringList entries;
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        for (const QVariant &entry : value.toList())
            entries.append(entry.toString());
    } else if (value.typeId() == QMetaType::QString) {
        // Text that does not parse gives a null document, which is no array, so it ends as "not
        // listed".
        const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8());
        if (!document.isArray())
            return false;
        // Through QVariant, a numeric id becomes text as well: [12,"34"] gives "12" and "34".
        // QJsonValue::toString() would give an empty string for the number.
        for (const QJsonValue &entry : document.array())
            entries.append(entry.toVariant().toString());
    } else {
        return false;
    }
    return entries.contains(currentUserId);
}

qint64 LiveCommentBuilder::blackLevel(const QString &text)
{
    // toLongLong() skips leading blanks, so the pattern has to refuse them first: " 7" gives 0,
    // while "+7" gives 7 and "-3" gives -3.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(text).hasMatch())
        return 0;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Digits alone can still overflow: 9223372036854775808 passes the pattern, fails the
    // conversion and gives 0.
    return ok ? value : 0;
}

std::optional<LiveComment> LiveCommentBuilder::build(const CommentEvent &event) const
{
    const QVariantMap payload = LegacyCommentPayloadAssembler::payload(event);
    const auto text = [&payload](const QStringList &keys, const QString &fallback = {}) {
        return firstText(payload, keys, fallback);
    };

    // A cut is logged once per viewer and field in this live, however often the viewer comments.
    const QString viewer = event.userId ? *event.userId
                                        : text({QStringLiteral("danmuUserId"), QStringLiteral("userId"),
                                                QStringLiteral("danmuUserID")});
    const ViewerText::IntakeSource source{m_sortBatchId, viewer};

    LiveComment comment;
    // Bounded and cleaned before anything lists, matches or stores it.
    comment.content = trimmedUnicode(ViewerText::intakeContent(
        event.content ? *event.content
                      : text({QStringLiteral("danmuContent"), QStringLiteral("content"), QStringLiteral("text")}),
        &source));
    // Checked after cleaning and trimming, so content that only then becomes empty is dropped as
    // well. An event content that is present but empty also ends here, as the payload is asked
    // only when the field is absent.
    if (comment.content.isEmpty())
        return std::nullopt;
    comment.messageId = trimmedUnicode(
        event.messageId ? *event.messageId
                        : text({QStringLiteral("msgId"), QStringLiteral("dyMsgId"), QStringLiteral("tbMsgId"),
                                QStringLiteral("xhsMsgId"), QStringLiteral("wxMsgId"), QStringLiteral("ksMsgId")}));
    comment.danmuUserId = trimmedUnicode(ViewerText::intakeName(viewer, "Viewer id", &source));
    comment.roomId = trimmedUnicode(event.platformRoomId ? *event.platformRoomId
                                    : event.roomId       ? *event.roomId
                                                         : text({QStringLiteral("dyRoomId"), QStringLiteral("tbRoomId"),
                                                                 QStringLiteral("xhsRoomId"), QStringLiteral("wxRoomId"),
                                                                 QStringLiteral("ksRoomId"), QStringLiteral("roomId")}));
    comment.orderNumber = trimmedUnicode(text({QStringLiteral("orderNumber"), QStringLiteral("orderNo")}));
    comment.blackLevel = blackLevel(text({QStringLiteral("blackLevel")}, QStringLiteral("0")));
    comment.isMyBlack = isUserInCreatedUsers(m_currentUserId, payload.value(QStringLiteral("createdUsers")));

    // Unlike the content, a name that comes out empty does not stop the search: the payload's name
    // is next, then the default.
    const QString eventUser =
        trimmedUnicode(ViewerText::intakeName(event.userName.value_or(QString()), "Viewer name", &source));
    const QString payloadUser = trimmedUnicode(ViewerText::intakeName(
        text({QStringLiteral("danmuUserName"), QStringLiteral("nickname"), QStringLiteral("userName")}, defaultUserName),
        "Viewer name", &source));
    comment.user = !eventUser.isEmpty() ? eventUser : !payloadUser.isEmpty() ? payloadUser : defaultUserName;
    // A name that draws nothing (zero-width or blank characters only) would leave the merchant a
    // blank row and the label no name: the same rule as the label's. Marks with no character to
    // sit on are no name either: they print as specks after the nickname title.
    if (TextInk::showsNoName(comment.user))
        comment.user = comment.danmuUserId.isEmpty() ? defaultUserName : comment.danmuUserId;

    // The time alone would not be unique, since every comment of this builder shares it; the UUID
    // tells them apart. 1700000000123 ms gives "1700000000.123-" followed by the UUID.
    comment.id = !comment.messageId.isEmpty()
        ? comment.messageId
        : QString::number(double(m_now.toMSecsSinceEpoch()) / 1000.0, 'g', QLocale::FloatingPointShortest) + u'-'
            + upperUuid();
    comment.platform = event.platform;
    // A handle is a viewer's name too, and as long as the viewer likes.
    comment.userAccountName = ViewerText::intakeName(event.userAccountName.value_or(QString()), "Viewer handle", &source);
    comment.shortId =
        ViewerText::intakeName(text({QStringLiteral("shortId"), QStringLiteral("short_id")}), "Viewer short id", &source);
    comment.fansStatus = text({QStringLiteral("fansStatus")}, QStringLiteral("0"));
    comment.printBatchId = m_sortBatchId;
    // New on each build, so the same event built twice gives two attempts. The Facebook record
    // below carries the same value as its actionId.
    comment.printAttemptID = upperUuid();
    comment.guardCountedAt = m_now;

    // Read from the raw payload, not the assembled one, and only when it is a real string;
    // otherwise the field keeps its initial value.
    if (event.platform == u"shopee") {
        const QVariant name = event.rawPayload.value(QStringLiteral("danmuUserName"));
        if (name.typeId() == QMetaType::QString)
            comment.danmuUserName = ViewerText::intakeName(name.toString(), "Viewer name", &source);
    }
    if (event.platform == u"facebook") {
        const QVariant videoId = event.rawPayload.value(QStringLiteral("facebookVideoId"));
        const auto createdAt = integerValue(event.rawPayload.value(QStringLiteral("facebookCreatedAt")));
        // Both are required: without a text video id and an integer creation time, no source
        // record is attached, though the comment itself is still returned.
        if (videoId.typeId() == QMetaType::QString && createdAt) {
            // Taken from the event's own fields without the payload fallbacks used above, so
            // displayName can be empty here while comment.user shows the default name.
            comment.facebookSource = QJsonObject{
                {QStringLiteral("videoId"), videoId.toString()},
                {QStringLiteral("commentId"), event.messageId.value_or(QString())},
                {QStringLiteral("authorId"), event.userId.value_or(QString()).remove(facebookAuthorPrefix)},
                {QStringLiteral("displayName"),
                 ViewerText::intakeName(event.userName.value_or(QString()), "Viewer name", &source)},
                {QStringLiteral("content"), ViewerText::intakeContent(event.content.value_or(QString()), &source)},
                {QStringLiteral("createdAt"), *createdAt},
                {QStringLiteral("actionId"), comment.printAttemptID}};
        }
    }
    comment.printHistoryAccount = m_currentUserId;
    return comment;
}
