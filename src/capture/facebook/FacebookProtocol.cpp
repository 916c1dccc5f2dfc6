/*
 * Encodes and decodes the comment gateway's binary frames and checks the Facebook addresses a
 * connection starts from. Incoming bytes pass from response() through parts(), which splits the
 * frame, and compact(), which has a Reader decode the payload into a tree of values; comment()
 * then turns one JSON object from the resulting packet into a comment. Outgoing bytes are built by
 * subscription() and deviceAck(), which write their payloads by hand and wrap them with frame().
 * The address functions accept only known hosts and collect video ids into a set, so that
 * conflicting ids are noticed. Nothing is sent from here: a packet carries the replies that its
 * caller has to send.
 */
#include "FacebookProtocol.h"

#include "capture/CommentSupport.h"
#include "core/FlexibleValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>
#include <cmath>

namespace FacebookProtocol {

QString protocolText() { return QStringLiteral("Facebook 评论协议或直播身份无法确认，连接已停止。"); }
QString interruptedText() { return QStringLiteral("Facebook 连接已中断，期间可能有评论缺失，请重新连接。"); }
QString unconfirmedSubscriptionText() { return QStringLiteral("Facebook 未确认评论订阅，请检查直播或登录状态。"); }
QString linkText() { return QStringLiteral("请粘贴 Facebook HTTPS 直播视频链接。"); }

void fail() { throw CommentError(protocolText()); }

// Returns the first field with this id, or null when there is none. The pointer leads into this
// value's own vector, so it must not outlive the value.
const Value *Value::field(int id) const
{
    for (const Field &entry : fields) {
        if (entry.id == id)
            return &entry.value;
    }
    return nullptr;
}

namespace {
// Callers check the size first, since the bytes are indexed without a check here. The bytes 2C 01
// with width 2 give 0x012C, which is 300.
quint32 littleEndian(const QByteArray &bytes, qsizetype at, int width)
{
    quint32 value = 0;
    for (int i = 0; i < width; ++i)
        value |= quint32(quint8(bytes[at + i])) << (8 * i);
    return value;
}

// Undoes Thrift's zigzag mapping, which keeps small negative numbers short: 0, 1, 2, 3 become 0,
// -1, 1, -2.
qint64 zigzag(quint64 value) { return qint64(value >> 1) ^ -qint64(value & 1); }

// Reads one payload; bounded in values, depth, lengths and sizes so that no input can exhaust
// memory or the stack.
class Reader {
public:
    // Only a pointer and a size are kept, so the payload has to outlive the reader.
    explicit Reader(QByteArrayView payload)
        : m_data(reinterpret_cast<const quint8 *>(payload.data())), m_size(payload.size())
    {
    }

    bool atEnd() const { return m_position == m_size; }

    quint8 byte()
    {
        if (m_position >= m_size)
            fail();
        return m_data[m_position++];
    }

    // Seven bits per byte, the lowest first, with the high bit saying that more follow: AC 02 is
    // 0x2C + (2 << 7) = 300.
    quint64 varint()
    {
        quint64 value = 0;
        for (int shift = 0; shift <= 63; shift += 7) {
            const quint8 next = byte();
            // The tenth byte has room for bit 63 alone. Anything above 1 would overflow or ask for
            // an eleventh byte, so it is refused.
            if (shift == 63 && next > 1)
                fail();
            value |= quint64(next & 0x7F) << shift;
            if (!(next & 0x80))
                return value;
        }
        fail();
    }

    // Decodes one value whose type nibble has already been read. The count runs over the whole
    // payload, including map entries that are thrown away, while the depth grows by one with each
    // level of nesting.
    Value value(int type, int depth)
    {
        if (++m_count > maximumValues || depth > maximumDepth)
            fail();
        Value result;
        switch (type) {
        // A boolean field has no bytes of its own: the type nibble is the value, 1 for true and 2
        // for false.
        case 1:
        case 2:
            result.kind = Value::Kind::boolean;
            result.boolean = type == 1;
            return result;
        case 3:
            result.kind = Value::Kind::integer;
            result.integer = qint8(byte());
            return result;
        case 4:
        case 5:
        case 6:
            result.kind = Value::Kind::integer;
            result.integer = zigzag(varint());
            return result;
        // A double is skipped, not decoded. Its eight bytes must still be consumed for the next
        // field to line up, and the value stays `unused`.
        case 7:
            if (m_size - m_position < 8)
                fail();
            m_position += 8;
            return result;
        case 8: {
            const quint64 length = varint();
            // Compared unsigned and before any narrowing, so a huge length can neither turn
            // negative nor reach past the payload.
            if (length > quint64(maximumPayload) || length > quint64(m_size - m_position))
                fail();
            result.kind = Value::Kind::bytes;
            result.bytes = QByteArray(reinterpret_cast<const char *>(m_data + m_position), qsizetype(length));
            m_position += qsizetype(length);
            return result;
        }
        case 9:
        case 10: {
            const quint8 header = byte();
            // The low nibble is the element type and the high nibble the size: 0x35 announces
            // three elements of type 5. A high nibble of 15 means that the real size follows as a
            // varint.
            const int elementType = header & 0x0F;
            quint64 size = header >> 4;
            if (size == 15) {
                size = varint();
                if (size > quint64(maximumCollection))
                    fail();
            }
            result.kind = Value::Kind::list;
            // Reserves no more than the bytes left could fill, so a short payload that declares
            // 10,000 elements does not get memory for them.
            result.list.reserve(size_t(std::min<quint64>(size, m_size - m_position + 1)));
            for (quint64 i = 0; i < size; ++i) {
                // Unlike a boolean field, a boolean in a list takes one byte, and that byte is
                // handed on as the type.
                if (elementType == 1 || elementType == 2)
                    result.list.push_back(value(byte(), depth + 1));
                else
                    result.list.push_back(value(elementType, depth + 1));
            }
            return result;
        }
        case 11: {
            const quint64 size = varint();
            if (size > quint64(maximumCollection))
                fail();
            // An empty map ends after its size, with no byte for the types, so reading one would
            // swallow the next field's header. It is returned as an empty list.
            if (size == 0) {
                result.kind = Value::Kind::list;
                return result;
            }
            const quint8 types = byte();
            // The entries are decoded only to move past them, and a filled map comes back as
            // `unused`.
            for (quint64 i = 0; i < size; ++i) {
                value(types >> 4, depth + 1);
                value(types & 0x0F, depth + 1);
            }
            return result;
        }
        case 12:
            return structure(depth);
        default:
            fail();
        }
    }

private:
    // Reads fields up to the zero byte that ends a struct; a payload that stops before it fails in
    // byte().
    Value structure(int depth)
    {
        Value result;
        result.kind = Value::Kind::fields;
        QSet<int> seen;
        int last = 0;
        for (;;) {
            const quint8 header = byte();
            if (header == 0)
                return result;
            qint64 id = 0;
            // The high nibble is the distance from the previous id, so after field 1 the header
            // 0x2C means field 3 holding a struct. Zero there means that the full id follows in
            // zigzag form.
            if (header >> 4)
                id = qint64(last) + (header >> 4);
            else
                id = zigzag(varint());
            // The id is still 64 bits wide here, so the range is checked before it is narrowed to
            // int. A repeated id is refused, which leaves field() with one possible answer.
            if (id < 1 || id > 32'767 || result.fields.size() >= size_t(maximumFieldsPerStruct) || seen.contains(int(id)))
                fail();
            seen.insert(int(id));
            Value field = value(header & 0x0F, depth + 1);
            result.fields.push_back({int(id), std::move(field)});
            last = int(id);
        }
    }

    const quint8 *m_data;
    qsizetype m_size;
    qsizetype m_position = 0;
    int m_count = 0;
};

// Throws its own exception type so that the parser's message is kept, where fail() would replace
// it with the general protocol text.
QJsonDocument readJson(QByteArrayView bytes)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        throw FacebookJsonError(error.errorString());
    return document;
}

bool hasControlCharacter(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20)
            return true;
    }
    return false;
}

// The table is keyed by the pointer and not by the text, so pass string literals only. A later
// call that adds an expression may move the entries, so don't use the returned reference after
// one.
const QRegularExpression &pattern(const char *expression)
{
    // One compiled expression per literal.
    static QHash<const char *, QRegularExpression> compiled;
    auto it = compiled.find(expression);
    if (it == compiled.end())
        it = compiled.insert(expression, QRegularExpression(QString::fromLatin1(expression)));
    return *it;
}

// JSON numbers arrive as doubles: 5.0 counts as whole, 5.5 does not. `number` may be written even
// when the answer is false, so read it only after true.
bool isWhole(const QJsonValue &value, double &number)
{
    if (!value.isDouble())
        return false;
    number = value.toDouble();
    return std::isfinite(number) && std::floor(number) == number;
}

// The comment number of a comment object whose id names `video`; throws otherwise.
QString canonicalID(const QJsonObject &object, const QString &video, bool legacyRequired)
{
    // The id is Base64 of text such as "comment:12345_678". For video 12345 this returns "678";
    // for another video it throws.
    const QJsonValue idValue = object.value(QStringLiteral("id"));
    if (!idValue.isString() || idValue.toString().size() > 512)
        fail();
    QByteArray encoded = idValue.toString().toLatin1();
    if (idValue.toString().size() != encoded.size() || hasControlCharacter(idValue.toString()))
        fail();
    // The padding may be absent, and the strict decoder below wants it. The 17 characters of
    // "comment:12345_678" encode to 23, so one '=' is added.
    while (encoded.size() % 4)
        encoded.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        fail();
    for (const char c : decoded.decoded) {
        if (quint8(c) >= 0x80)
            fail();
    }
    const QString text = QString::fromLatin1(decoded.decoded);
    if (!pattern("^comment:[1-9][0-9]{4,30}_[1-9][0-9]{0,30}$").match(text).hasMatch())
        fail();
    const QStringList numbers = text.mid(8).split(u'_');
    if (numbers.at(0) != video)
        fail();
    // A parent comment may leave this number out, but wherever it is present it must agree with
    // the one inside the id.
    const QJsonValue legacy = object.value(QStringLiteral("legacy_fbid"));
    if (legacyRequired || (!legacy.isUndefined() && !legacy.isNull())) {
        if (!legacy.isString() || legacy.toString() != numbers.at(1))
            fail();
    }
    return numbers.at(1);
}

void checkCharacters(const QString &text, qsizetype limit)
{
    if (text.size() > limit || text.contains(u'\\') || hasControlCharacter(text))
        fail();
}
} // namespace

// The header has six bytes: the type, the stream in two and the length in three, both with the
// lowest byte first. A payload of 300 bytes with type 13 on stream 0 begins 0D 00 00 2C 01 00. The
// payload limit, 0xC00000, fits in the three length bytes.
QByteArray frame(quint8 type, QByteArrayView payload, int stream)
{
    if (payload.size() > maximumPayload || stream < 0 || stream > maximumStream)
        fail();
    QByteArray out;
    out.reserve(payload.size() + 6);
    out.append(char(type));
    out.append(char(stream & 0xFF));
    out.append(char((stream >> 8) & 0xFF));
    const quint32 length = quint32(payload.size());
    out.append(char(length & 0xFF));
    out.append(char((length >> 8) & 0xFF));
    out.append(char((length >> 16) & 0xFF));
    out.append(payload.data(), payload.size());
    return out;
}

// The type decides the shape: 9 and 10 are a lone byte and leave the stream at -1, 11 adds only a
// stream, and other types need the full header. The declared length must equal the bytes that
// follow, so neither a cut frame nor two joined ones get through.
Parts parts(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > maximumFrame)
        fail();
    Parts result;
    result.type = quint8(bytes[0]);
    if (result.type == 9 || result.type == 10) {
        if (bytes.size() != 1)
            fail();
        return result;
    }
    if (result.type == 11) {
        if (bytes.size() != 3)
            fail();
        result.stream = int(littleEndian(bytes, 1, 2));
        return result;
    }
    if (bytes.size() < 6)
        fail();
    const quint32 length = littleEndian(bytes, 3, 3);
    if (length > quint32(maximumPayload) || qsizetype(length) != bytes.size() - 6)
        fail();
    result.stream = int(littleEndian(bytes, 1, 2));
    result.payload = bytes.mid(6);
    return result;
}

Fields compact(QByteArrayView payload)
{
    Reader reader(payload);
    // A payload is a struct without a header, so it is read as type 12 at depth 0. Bytes left over
    // after its end are an error.
    Value value = reader.value(12, 0);
    if (!reader.atEnd() || value.kind != Value::Kind::fields)
        fail();
    return std::move(value.fields);
}

// Replays the page's own variables with a fresh client_subscription_id; everything outside that
// field is left as captured.
QByteArray subscription(const QJsonObject &variables)
{
    const QJsonValue inputValue = variables.value(QStringLiteral("input"));
    if (!inputValue.isObject())
        fail();
    QJsonObject input = inputValue.toObject();
    const QJsonValue id = input.value(QStringLiteral("client_subscription_id"));
    // The captured id must have the shape that is written below, 13 digits of milliseconds, a
    // colon and a number. Otherwise the replacement would not match what the gateway was sent by
    // the page.
    if (!id.isString() || !pattern("^[0-9]{13}:[0-9]+$").match(id.toString()).hasMatch())
        fail();
    input.insert(QStringLiteral("client_subscription_id"),
                 QString(QString::number(QDateTime::currentMSecsSinceEpoch()) + u':' +
                         QString::number(QRandomGenerator::global()->bounded(100'000'000, 1'000'000'000))));
    QJsonObject fresh = variables;
    fresh.insert(QStringLiteral("input"), input);
    const QByteArray json = QJsonDocument(fresh).toJson(QJsonDocument::Compact);
    // After two leading bytes, 0x2C opens field 2 as a struct and 0x18 its field 1 as bytes, which
    // hold the JSON. The two zeros at the end close both structs. The explicit lengths are needed
    // because the literals contain zero bytes.
    QByteArray payload("\x00\x80\x2C\x18", 4);
    SimpleProtobuf::appendVarint(payload, quint64(json.size()));
    payload.append(json);
    payload.append("\x00\x00", 2);
    return frame(13, payload, 0);
}

QByteArray deviceAck(qint64 sequence)
{
    // 0x4C opens field 4 as a struct and 0x16 its field 1 as a 64-bit integer, the sequence in
    // zigzag form: 3 is written as 6 and -1 as 1. Field 2 follows with a constant, then the ends
    // of both structs.
    QByteArray payload("\x00\x00\x4C\x16", 4);
    SimpleProtobuf::appendVarint(payload, (quint64(sequence) << 1) ^ quint64(sequence >> 63));
    payload.append("\x15\x90\x03\x00\x00", 5);
    return frame(13, payload, 0);
}

// Checks the whole packet before returning it: one bad item throws, and the acknowledgements and
// data gathered so far are lost with it.
Packet response(const QByteArray &bytes)
{
    const Parts split = parts(bytes);
    if (split.type != 13 || split.stream != 0 || split.payload.size() < 2)
        fail();
    // The first two payload bytes stand outside the struct and are looked at below for the
    // acknowledgement.
    const Fields top = compact(QByteArrayView(split.payload).sliced(2));
    if (top.size() != 1 || top.front().id != 5 || top.front().value.kind != Value::Kind::fields)
        fail();
    const Value &body = top.front().value;
    const Value *kindValue = body.field(3);
    if (!kindValue || kindValue->kind != Value::Kind::integer ||
        (kindValue->integer != 0 && kindValue->integer != 10 && kindValue->integer != 20))
        fail();
    const qint64 kind = kindValue->integer;
    const Value *items = body.field(2);
    if (!items || items->kind != Value::Kind::list || items->list.size() > size_t(maximumItems))
        fail();
    // The sequence may be missing except in kind 20, the one kind that is answered with it.
    std::optional<qint64> sequence;
    if (const Value *number = body.field(1); number && number->kind == Value::Kind::integer)
        sequence = number->integer;
    else if (kind == 20)
        fail();

    Packet packet;
    const quint8 first = quint8(split.payload[0]);
    const quint8 second = quint8(split.payload[1]);
    // The high bit of the second byte asks for an acknowledgement, which returns both bytes with
    // that bit cleared: 05 81 is answered with 05 01.
    if (second & 0x80) {
        const char ack[2] = {char(first), char(second & 0x7F)};
        packet.transportAck = frame(12, QByteArrayView(ack, 2), 0);
    }
    if (kind == 20)
        packet.deviceAck = sequence;
    // Each item is a struct with exactly one field, and the id of that field says what the item
    // is.
    for (const Value &item : items->list) {
        if (item.kind != Value::Kind::fields || item.fields.size() != 1)
            fail();
        const int id = item.fields.front().id;
        const Value &content = item.fields.front().value;
        switch (id) {
        case 1:
            if (content.kind != Value::Kind::integer)
                fail();
            // 2 confirms the start and 3 ends the connection with the interruption text. 1 is
            // accepted without effect.
            if (content.integer == 2)
                packet.started = true;
            else if (content.integer == 3)
                throw CommentError(interruptedText());
            else if (content.integer != 1)
                fail();
            break;
        case 2:
            break;
        case 4: {
            if (content.kind != Value::Kind::fields)
                fail();
            const Value *json = content.field(1);
            if (!json || json->kind != Value::Kind::bytes)
                fail();
            const QJsonDocument document = readJson(json->bytes);
            if (!document.isObject())
                fail();
            packet.data.append(document.object());
            break;
        }
        case 5:
            throw CommentError(interruptedText());
        default:
            fail();
        }
    }
    return packet;
}

LocalLiveComment comment(const QJsonObject &json, const QString &video, const QDateTime &boundary, const QDateTime &now)
{
    // Looked at before the data, so a refused subscription is reported as such and not as a
    // protocol error. Null or an empty array counts as no error.
    const QJsonValue errors = json.value(QStringLiteral("errors"));
    if (!errors.isUndefined() && !errors.isNull() && !(errors.isArray() && errors.toArray().isEmpty()))
        throw CommentError(unconfirmedSubscriptionText());
    const QJsonValue data = json.value(QStringLiteral("data"));
    if (!data.isObject() || data.toObject().size() != 1)
        fail();
    const QJsonValue created = data.toObject().value(QStringLiteral("live_video_comment_create_subscribe"));
    if (!created.isObject())
        fail();
    const QJsonValue commentValue = created.toObject().value(QStringLiteral("comment"));
    if (!commentValue.isObject())
        fail();
    const QJsonObject object = commentValue.toObject();

    LocalLiveComment result;
    result.id = canonicalID(object, video, true);

    const QJsonValue body = object.value(QStringLiteral("body"));
    const QJsonValue text = body.toObject().value(QStringLiteral("text"));
    if (!body.isObject() || !text.isString() || text.toString().size() > 16'000)
        fail();
    result.text = text.toString();

    double seconds = 0;
    // The upper bound keeps the time within the year 9999 and makes the conversion to a 64-bit
    // integer exact.
    if (!isWhole(object.value(QStringLiteral("created_time")), seconds) || seconds <= 0 || seconds > 253'402'300'798.0)
        fail();
    const QDateTime createdAt = QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC);

    // The direct parent is preferred and the other field serves when it is missing or null. A
    // parent must belong to the same video.
    QJsonValue parent = object.value(QStringLiteral("comment_direct_parent"));
    if (parent.isUndefined() || parent.isNull())
        parent = object.value(QStringLiteral("comment_parent"));
    bool hasParent = false;
    if (parent.isObject()) {
        canonicalID(parent.toObject(), video, false);
        hasParent = true;
    } else if (!parent.isUndefined() && !parent.isNull()) {
        fail();
    }
    const QJsonValue depth = object.value(QStringLiteral("depth"));
    if (!depth.isUndefined() && !depth.isNull()) {
        double level = 0;
        // A depth above 0 without a parent is contradictory and throws, while depth 0 with a
        // parent passes and still counts as a reply.
        if (!isWhole(depth, level) || level < 0 || (level > 0 && !hasParent))
            fail();
    }

    // The author is optional: a missing or malformed id or name leaves that field unset and the
    // comment is still delivered.
    const QJsonValue authorValue = object.value(QStringLiteral("author"));
    const QJsonObject author = authorValue.isObject() ? authorValue.toObject() : QJsonObject();
    const QJsonValue authorID = author.value(QStringLiteral("id"));
    if (authorID.isString() && pattern("^[1-9][0-9]{0,30}$").match(authorID.toString()).hasMatch())
        result.userID = QStringLiteral("facebook:web:") + authorID.toString();
    const QJsonValue name = author.value(QStringLiteral("name"));
    if (name.isString()) {
        QString userName = name.toString();
        if (userName.size() > 512) {
            qsizetype cut = 512;
            // Cutting between the halves of a surrogate pair would leave a broken character, so
            // the cut moves back to 511.
            if (userName.at(cut - 1).isHighSurrogate())
                --cut;
            userName.truncate(cut);
        }
        result.userName = userName;
    }

    // Replies, comments not newer than the boundary and those too far ahead of the clock are
    // marked initial. Times are whole seconds, so with a boundary of 12:00:00.500 a comment made
    // at 12:00:00.900 is stamped 12:00:00 and counts as initial.
    result.initial = hasParent || createdAt <= boundary || createdAt > now.addSecs(allowedClockSkewSeconds);
    result.canPrint = false;
    result.sourceCreatedAt = createdAt;
    result.sourceVideoID = video;
    result.receivedAt = now;
    return result;
}

// Failures here show the text that asks for a proper link, because the address may be what the
// user pasted.
QUrl page(const QString &text, const FacebookEndpoints &endpoints)
{
    const QString trimmed = trimmedUnicode(text);
    const auto refuse = [] { throw CommentError(linkText()); };
    if (trimmed.size() > 4096 || trimmed.contains(u'\\') || hasControlCharacter(trimmed))
        refuse();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || !url.userName().isEmpty() || !url.password().isEmpty())
        refuse();
    bool known = false;
    for (const QString &host : endpoints.webHostTexts())
        known = known || FacebookEndpoints::isOn(url, host);
    if (!known)
        refuse();
    return url;
}

std::optional<QString> video(const QString &text, const FacebookEndpoints &endpoints)
{
    const QUrl url = page(text, endpoints);
    // A set, so the same id in both the query and the path counts once, while two different ids
    // throw.
    QSet<QString> ids;
    // Finish with this reference before the pattern() call for the path below, which may move the
    // table's entries.
    const QRegularExpression &number = pattern("^[1-9][0-9]{4,30}$");
    for (const QString &value : QUrlQuery(url).allQueryItemValues(QStringLiteral("v"), QUrl::FullyDecoded)) {
        if (number.match(value).hasMatch())
            ids.insert(value);
    }
    // One segment may stand between, so /name/videos/title/123456789/ gives 123456789.
    const QRegularExpressionMatch path =
        pattern("/videos/(?:[^/]+/)?([1-9][0-9]{4,30})/?$").match(url.path(QUrl::FullyEncoded));
    if (path.hasMatch())
        ids.insert(path.captured(1));
    if (ids.isEmpty())
        return std::nullopt;
    if (ids.size() > 1)
        fail();
    return *ids.begin();
}

std::optional<QString> observedVideo(const QString &input, const QString &current, const QString &canonical,
                                     const FacebookEndpoints &endpoints)
{
    QSet<QString> ids;
    if (const auto id = video(current, endpoints))
        ids.insert(*id);
    if (!canonical.isEmpty()) {
        if (const auto id = video(canonical, endpoints))
            ids.insert(*id);
    }
    // Decided before the input's id is added: until the page itself names a video there is nothing
    // to confirm, even if the input names one.
    if (ids.isEmpty())
        return std::nullopt;
    // An input without an id adds nothing. If it names 11111 and the page 22222, the set holds two
    // ids and the mismatch is thrown.
    if (const auto id = video(input, endpoints))
        ids.insert(*id);
    if (ids.size() != 1)
        throw CommentError(QStringLiteral("Facebook 页面与输入的直播视频不一致，连接已停止。（FB-VIDEO-MISMATCH）"));
    return *ids.begin();
}

// The query is left unchecked and stays in the returned address; a fragment or credentials are
// refused.
QUrl gateway(const QString &text, const FacebookEndpoints &endpoints)
{
    checkCharacters(text, 8192);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"wss" || !FacebookEndpoints::isOn(url, endpoints.gatewayHost) ||
        !url.userName().isEmpty() || !url.password().isEmpty() || url.hasFragment() ||
        url.path(QUrl::FullyEncoded) != u"/ws/streamcontroller")
        fail();
    return url;
}

// Sorts out sockets that the page opens elsewhere by returning nothing. Once host and path match,
// the strict check applies, so a wrong scheme throws and is not passed over.
std::optional<QUrl> observedGateway(const QString &text, const FacebookEndpoints &endpoints)
{
    const QUrl url(text);
    if (!url.isValid() || url.host().isEmpty() || url.host() != FacebookEndpoints::hostName(endpoints.gatewayHost) ||
        url.path(QUrl::FullyEncoded) != u"/ws/streamcontroller")
        return std::nullopt;
    return gateway(text, endpoints);
}

} // namespace FacebookProtocol
