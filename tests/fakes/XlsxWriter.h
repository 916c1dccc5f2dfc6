#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A small spreadsheet writer for the back-end double's exports: one sheet, every cell an inline
// string, so that a value such as "=1+1" or "@name" stays text and never becomes a formula. The
// parts are stored in a zip archive without compression.
namespace XlsxWriter {
QByteArray workbook(const QString &sheetName, const QList<QStringList> &rows);
// The column letters of a zero-based column index: 0 "A", 25 "Z", 26 "AA".
QString columnName(int column);
}
