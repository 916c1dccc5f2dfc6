#pragma once

// Byte-level tools of the push protocol: a bounded protobuf reader, a bounded gzip inflater
// and the push frame writer.

#include "CommentSupport.h"

#include <QByteArray>
#include <QByteArrayView>

// One field as a view into the buffer being read; valid while that buffer lives.
struct ProtoFieldView {
    int number = 0;
    int wireType = 0;
    quint64 varint = 0;   // wire type 0
    QByteArrayView data;  // wire types 1, 2 and 5
};

// Walks the top-level fields of a buffer without copying; throws CommentError on bad input.
class ProtoReader {
public:
    // Throws when the buffer is larger than the reader accepts.
    explicit ProtoReader(QByteArrayView buffer);
    // The next field, or false at the end of the buffer.
    bool next(ProtoFieldView &field);

    // Lookups over a whole buffer, each a fresh walk; wire types must match.
    static std::optional<QByteArrayView> firstData(QByteArrayView buffer, int number);
    static std::optional<quint64> firstVarint(QByteArrayView buffer, int number);

private:
    quint64 readVarint();
    const quint8 *m_begin;
    const quint8 *m_position;
    const quint8 *m_end;
};

namespace LocalLiveWire {
// The largest protobuf input, JSON body and inflated output the capture reads.
inline constexpr qsizetype maximumBytes = 8 * 1024 * 1024;

ProtoFieldList fields(QByteArrayView data);
// The inflated bytes of a gzip stream, or the bytes unchanged when they are not gzip.
QByteArray inflate(QByteArrayView data);
QByteArray frame(const QString &payloadType, QByteArrayView payload, quint64 logID);
}
