/*
 * Turns the bytes of a spreadsheet file into rows of typed cells. firstSheet() first has parts()
 * unpack the whole archive into a map from part name to bytes, then walks the shared strings, then
 * the sheet, since a cell of type "s" holds only an index into that table. No state is kept
 * between calls. Damage found in the archive or in the sheet's XML gives nullopt, not a partial
 * result.
 */
#pragma once

// Reads back the first sheet of a spreadsheet file: the zip archive's parts (stored or deflated)
// and each cell of xl/worksheets/sheet1.xml with its type and whether it holds a formula. Shared
// strings are resolved. Test code; links zlib.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <optional>
#include <zlib.h>

namespace XlsxReader {

struct Cell {
    QString reference; // "B2"
    QString type;      // the t attribute: "inlineStr", "s", "str", "n", …
    QString text;
    bool formula = false;
};

struct Sheet {
    QList<QList<Cell>> rows;
    // A list index here is not a column: cells absent from the file leave no gap, so a row holding
    // only B2 gives one string.
    QList<QStringList> texts() const
    {
        QList<QStringList> all;
        for (const auto &row : rows) {
            QStringList line;
            for (const Cell &cell : row)
                line.append(cell.text);
            all.append(line);
        }
        return all;
    }
};

// Little-endian: bytes 0x50 0x4B give 0x4B50. Going through quint8 keeps a byte above 0x7F from
// being sign-extended. The caller checks the bounds.
inline quint32 read16(const QByteArray &data, qsizetype at)
{
    return quint32(quint8(data.at(at))) | quint32(quint8(data.at(at + 1))) << 8;
}
inline quint32 read32(const QByteArray &data, qsizetype at) { return read16(data, at) | read16(data, at + 2) << 16; }

// The parts of a zip archive by name, from its central directory.
inline std::optional<QHash<QString, QByteArray>> parts(const QByteArray &zip)
{
    // Searched from the back, because the end record closes the archive and only a comment may
    // follow it.
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 22 > zip.size())
        return std::nullopt;
    const quint32 count = read16(zip, end + 10);
    qsizetype at = read32(zip, end + 16);
    QHash<QString, QByteArray> out;
    for (quint32 i = 0; i < count; ++i) {
        // The 46 bytes cover the fixed fields read below, the last being four bytes at 42.
        if (at + 46 > zip.size() || read32(zip, at) != 0x02014b50)
            return std::nullopt;
        const quint32 method = read16(zip, at + 10);
        const quint32 compressed = read32(zip, at + 20);
        const quint32 size = read32(zip, at + 24);
        const quint32 nameLength = read16(zip, at + 28);
        const quint32 extra = read16(zip, at + 30);
        const quint32 comment = read16(zip, at + 32);
        const qsizetype local = read32(zip, at + 42);
        const QString name = QString::fromUtf8(zip.mid(at + 46, nameLength));
        // A 19-byte name with no extra field or comment moves on by 65 bytes.
        at += 46 + nameLength + extra + comment;
        if (local + 30 > zip.size() || read32(zip, local) != 0x04034b50)
            return std::nullopt;
        // The local header has its own name and extra lengths, which may differ from the
        // directory's.
        const qsizetype body = local + 30 + read16(zip, local + 26) + read16(zip, local + 28);
        const QByteArray raw = zip.mid(body, compressed);
        if (method == 0) {
            out.insert(name, raw);
        } else if (method == 8) {
            QByteArray inflated(qsizetype(size), Qt::Uninitialized);
            z_stream stream{};
            // Negative window bits select raw deflate, as zip parts carry no zlib header.
            if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
                return std::nullopt;
            stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData()));
            stream.avail_in = uInt(raw.size());
            stream.next_out = reinterpret_cast<Bytef *>(inflated.data());
            stream.avail_out = uInt(inflated.size());
            const int result = inflate(&stream, Z_FINISH);
            inflateEnd(&stream);
            // One call must finish the stream: output larger than the stated size ends here too.
            if (result != Z_STREAM_END)
                return std::nullopt;
            out.insert(name, inflated);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

inline std::optional<Sheet> firstSheet(const QByteArray &file)
{
    const auto all = parts(file);
    if (!all || !all->contains(QStringLiteral("xl/worksheets/sheet1.xml")) ||
        !all->contains(QStringLiteral("[Content_Types].xml")))
        return std::nullopt;
    QStringList shared;
    if (all->contains(QStringLiteral("xl/sharedStrings.xml"))) {
        QXmlStreamReader xml(all->value(QStringLiteral("xl/sharedStrings.xml")));
        QString current;
        while (!xml.atEnd()) {
            xml.readNext();
            // A string may be split into several t runs, joined until its si ends.
            if (xml.isStartElement() && xml.name() == u"si")
                current.clear();
            else if (xml.isStartElement() && xml.name() == u"t")
                current += xml.readElementText();
            else if (xml.isEndElement() && xml.name() == u"si")
                shared.append(current);
        }
    }
    Sheet sheet;
    QXmlStreamReader xml(all->value(QStringLiteral("xl/worksheets/sheet1.xml")));
    std::optional<Cell> cell;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"row") {
            sheet.rows.append(QList<Cell>());
        } else if (xml.isStartElement() && xml.name() == u"c") {
            cell = Cell{xml.attributes().value(QStringLiteral("r")).toString(), xml.attributes().value(QStringLiteral("t")).toString(), {}, false};
        } else if (cell && xml.isStartElement() && xml.name() == u"f") {
            cell->formula = true;
        } else if (cell && xml.isStartElement() && (xml.name() == u"t" || xml.name() == u"v")) {
            const bool value = xml.name() == u"v";
            const QString text = xml.readElementText();
            // value() gives an empty text for an index past the table.
            cell->text += value && cell->type == u"s" ? shared.value(text.toInt()) : text;
        } else if (cell && xml.isEndElement() && xml.name() == u"c") {
            // last() needs a row to exist, so a cell before any row is refused.
            if (sheet.rows.isEmpty())
                return std::nullopt;
            sheet.rows.last().append(*cell);
            cell.reset();
        }
    }
    if (xml.hasError())
        return std::nullopt;
    return sheet;
}

} // namespace XlsxReader
