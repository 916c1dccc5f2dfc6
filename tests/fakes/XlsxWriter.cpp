/*
 * Builds a one-sheet workbook in memory: the sheet's rows become XML, fixed parts describe the
 * package, and a minimal zip writer joins them. A reader finds the sheet by following
 * relationships from the package root to the workbook and on to the worksheet, so part names,
 * targets and ids must agree across the parts. Cell text sits in the sheet itself, which spares a
 * shared strings part.
 */
#include "XlsxWriter.h"

#include <QDataStream>
#include <QXmlStreamWriter>
#include <zlib.h>

namespace {
struct ZipEntry {
    QByteArray name;
    QByteArray data;
    quint32 crc = 0;
    quint32 offset = 0;
};

// Zip numbers are little-endian: 0x0800 is written as the bytes 00 08.
void put16(QByteArray &out, quint16 value)
{
    out.append(char(value & 0xff));
    out.append(char(value >> 8));
}

void put32(QByteArray &out, quint32 value)
{
    put16(out, quint16(value & 0xffff));
    put16(out, quint16(value >> 16));
}

// Writes every entry's header and data, then the central directory, then the end record. The
// entries are taken by value because the first pass fills in the checksum and offset that the
// second needs. Sizes and offsets have 32-bit fields and no zip64 records are written, so the
// archive must stay under 4 GiB.
QByteArray storedZip(QList<ZipEntry> entries)
{
    QByteArray out;
    for (ZipEntry &entry : entries) {
        entry.crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(entry.data.constData()), uInt(entry.data.size())));
        // Taken before the header is written, since the directory must point at the header and not
        // the data. The first entry has offset 0; with its 19-byte name and N bytes of data, the
        // second starts at 30 + 19 + N.
        entry.offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);     // version needed
        put16(out, 0x0800); // names in UTF-8
        put16(out, 0);      // stored
        put16(out, 0);      // time
        put16(out, 0x21);   // date: 1980-01-01
        put32(out, entry.crc);
        // Compressed and uncompressed size, equal because the data is stored as it is.
        put32(out, quint32(entry.data.size()));
        put32(out, quint32(entry.data.size()));
        put16(out, quint16(entry.name.size()));
        put16(out, 0);
        out += entry.name + entry.data;
    }
    const quint32 directory = quint32(out.size());
    // The directory repeats the local headers' values, so a change to flags, method or date has to
    // be made in both loops.
    for (const ZipEntry &entry : entries) {
        put32(out, 0x02014b50);
        put16(out, 20);
        put16(out, 20);
        put16(out, 0x0800);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, entry.crc);
        put32(out, quint32(entry.data.size()));
        put32(out, quint32(entry.data.size()));
        put16(out, quint16(entry.name.size()));
        put16(out, 0); // extra
        put16(out, 0); // comment
        put16(out, 0); // disk
        put16(out, 0); // internal attributes
        put32(out, 0); // external attributes
        put32(out, entry.offset);
        out += entry.name;
    }
    // Measured before the end record is appended, which must not count as part of the directory.
    const quint32 directorySize = quint32(out.size()) - directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Entries on this disk and in total, the same for a single-file archive.
    put16(out, quint16(entries.size()));
    put16(out, quint16(entries.size()));
    put32(out, directorySize);
    put32(out, directory);
    put16(out, 0);
    return out;
}

QByteArray sheetXml(const QList<QStringList> &rows)
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.writeStartDocument(QStringLiteral("1.0"), true);
    w.writeStartElement(QStringLiteral("worksheet"));
    w.writeDefaultNamespace(QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main"));
    w.writeStartElement(QStringLiteral("sheetData"));
    for (int r = 0; r < rows.size(); ++r) {
        w.writeStartElement(QStringLiteral("row"));
        w.writeAttribute(QStringLiteral("r"), QString::number(r + 1));
        for (int c = 0; c < rows.at(r).size(); ++c) {
            w.writeStartElement(QStringLiteral("c"));
            // Cell references count rows from 1: row index 1 and column index 27 give "AB2".
            w.writeAttribute(QStringLiteral("r"), XlsxWriter::columnName(c) + QString::number(r + 1));
            w.writeAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
            w.writeStartElement(QStringLiteral("is"));
            w.writeStartElement(QStringLiteral("t"));
            // Keeps leading and trailing spaces, which a reader may otherwise strip.
            w.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
            w.writeCharacters(rows.at(r).at(c));
            w.writeEndElement();
            w.writeEndElement();
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}
} // namespace

// Column letters have no zero digit, so each step works on n - 1. For column 27, n is 28: 27 % 26
// = 1 gives "B", n becomes 27 / 26 = 1, and 0 % 26 = 0 puts "A" in front, making "AB". A column of
// -1 gives an empty name.
QString XlsxWriter::columnName(int column)
{
    QString name;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

QByteArray XlsxWriter::workbook(const QString &sheetName, const QList<QStringList> &rows)
{
    const QByteArray types =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
        R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
        R"(</Types>)";
    const QByteArray rootRels =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
        R"(</Relationships>)";
    QByteArray book;
    {
        QXmlStreamWriter w(&book);
        w.writeStartDocument(QStringLiteral("1.0"), true);
        w.writeStartElement(QStringLiteral("workbook"));
        w.writeDefaultNamespace(QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main"));
        w.writeNamespace(QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships"),
                         QStringLiteral("r"));
        w.writeStartElement(QStringLiteral("sheets"));
        w.writeStartElement(QStringLiteral("sheet"));
        // Excel allows at most 31 characters in a sheet name; the rest is cut off.
        w.writeAttribute(QStringLiteral("name"), sheetName.left(31));
        w.writeAttribute(QStringLiteral("sheetId"), QStringLiteral("1"));
        // Written as r:id through the prefix declared above; its value must match the Id in the
        // workbook's relationships below.
        w.writeAttribute(QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships"),
                         QStringLiteral("id"), QStringLiteral("rId1"));
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndDocument();
    }
    // The target is relative to the workbook's own folder, so it resolves to
    // xl/worksheets/sheet1.xml.
    const QByteArray bookRels =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
        R"(</Relationships>)";
    return storedZip({{"[Content_Types].xml", types},
                      {"_rels/.rels", rootRels},
                      {"xl/workbook.xml", book},
                      {"xl/_rels/workbook.xml.rels", bookRels},
                      {"xl/worksheets/sheet1.xml", sheetXml(rows)}});
}
