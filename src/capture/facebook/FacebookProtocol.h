#pragma once

// The Facebook comment gateway's codec and Facebook's address checks: the binary frames, the
// Thrift compact payloads inside them, the subscription and device acknowledgement the client
// sends, the packets the gateway pushes and the comments inside them. Pure functions; every
// failure throws CommentError, except JSON that cannot be read (FacebookJsonError).

#include "FacebookEndpoints.h"
#include "capture/LocalLiveReceiver.h"
#include "core/CommentError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QUrl>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

// JSON that could not be read; carries the reader's own text.
class FacebookJsonError : public std::exception {
public:
    explicit FacebookJsonError(QString text) : m_text(std::move(text)), m_what(m_text.toUtf8()) {}
    const char *what() const noexcept override { return m_what.constData(); }
    QString text() const { return m_text; }

private:
    QString m_text;
    QByteArray m_what;
};

namespace FacebookProtocol {

struct Field;

// One decoded Thrift compact value.
struct Value {
    enum class Kind { integer, bytes, fields, list, boolean, unused };
    Kind kind = Kind::unused;
    qint64 integer = 0;
    bool boolean = false;
    QByteArray bytes;
    std::vector<Field> fields; // in the order read
    std::vector<Value> list;

    const Value *field(int id) const;
};
struct Field {
    int id = 0;
    Value value;
};
using Fields = std::vector<Field>;

struct Packet {
    bool started = false;
    QList<QJsonObject> data;
    std::optional<QByteArray> transportAck;
    std::optional<qint64> deviceAck;
};

struct Parts {
    quint8 type = 0;
    int stream = -1;
    QByteArray payload;
};

inline constexpr qsizetype maximumPayload = 12'582'912;
inline constexpr qsizetype maximumFrame = maximumPayload + 6;
inline constexpr int maximumStream = 65'535;
inline constexpr int maximumDepth = 20;
inline constexpr int maximumValues = 50'000;
inline constexpr int maximumCollection = 10'000;
inline constexpr int maximumFieldsPerStruct = 1'000;
inline constexpr int maximumItems = 1'000;
// A comment stamped this far after the local clock still counts as new (clocks drift).
inline constexpr qint64 allowedClockSkewSeconds = 300;

QString protocolText();
QString interruptedText();
QString unconfirmedSubscriptionText();
QString linkText();
[[noreturn]] void fail();

QByteArray frame(quint8 type, QByteArrayView payload, int stream);
Parts parts(const QByteArray &frame);
Fields compact(QByteArrayView payload);
QByteArray subscription(const QJsonObject &variables);
Packet response(const QByteArray &frame);
QByteArray deviceAck(qint64 sequence);
LocalLiveComment comment(const QJsonObject &json, const QString &video, const QDateTime &boundary,
                         const QDateTime &now = QDateTime::currentDateTimeUtc());

// Address checks.
QUrl page(const QString &text, const FacebookEndpoints &endpoints = FacebookEndpoints::current());
std::optional<QString> video(const QString &text, const FacebookEndpoints &endpoints = FacebookEndpoints::current());
std::optional<QString> observedVideo(const QString &input, const QString &current, const QString &canonical,
                                     const FacebookEndpoints &endpoints = FacebookEndpoints::current());
QUrl gateway(const QString &text, const FacebookEndpoints &endpoints = FacebookEndpoints::current());
std::optional<QUrl> observedGateway(const QString &text, const FacebookEndpoints &endpoints = FacebookEndpoints::current());
} // namespace FacebookProtocol
