#pragma once

// Shared pieces of the capture engines: their error, protobuf field records with their
// lookups, the protobuf writers and the gzip signature test.

#include "core/AppError.h"
#include "core/CommentError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>


// One decoded protobuf field. Varint fields carry `varint`; fixed and length-delimited ones `data`.
struct ProtoField {
    int number = 0;
    int wireType = 0;
    std::optional<quint64> varint;
    std::optional<QByteArray> data;
};

using ProtoFieldList = QList<ProtoField>;

// Lookups over a field list; a field of the same number but another wire type is passed over.
namespace ProtoFields {
std::optional<QString> firstString(const ProtoFieldList &fields, int number);
std::optional<QByteArray> firstData(const ProtoFieldList &fields, int number);
std::optional<quint64> firstVarint(const ProtoFieldList &fields, int number);
QList<QByteArray> allData(const ProtoFieldList &fields, int number);
// UTF-8 text of the bytes, or nothing when they are not valid UTF-8.
std::optional<QString> utf8Text(QByteArrayView bytes);
}

namespace SimpleProtobuf {
QByteArray encodeVarint(quint64 value);
void appendVarint(QByteArray &out, quint64 value);
QByteArray lengthField(int number, QByteArrayView data);
QByteArray stringField(int number, const QString &text);
}

namespace CommentHTTP {
bool isGzipPayload(QByteArrayView data);
}
