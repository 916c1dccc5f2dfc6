#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

// The interface languages the application offers and the stored choice among them. Kept down here
// because the localization and the spreadsheet export both speak these codes.
namespace InterfaceLanguage {
struct Option {
    QString code;
    QString name; // as the language calls itself
};

// "nimbrel.app.language"
extern const QString storageKey;
// The catalogs' source language and the language of last resort.
extern const QString sourceCode;
extern const QString fallbackCode;

// In picker order.
const QList<Option> &options();
const QStringList &codes();
// Empty for an unknown code.
QString displayName(const QString &code);
// Any identifier (or none) to one of the offered codes.
QString normalize(const std::optional<QString> &identifier);
// The stored choice, else the first preferred system language, else "en"; not yet normalized.
// Read again only when the stored choice changes; any thread.
QString currentIdentifier();

// Dates and times as the interface language writes them, in one form wherever they are shown
// (not the system's locale, which may speak another language): the time of day, and the date
// with its full year followed by that time. In the local time zone; empty for an invalid time.
// `seconds`: to the second, where a minute would blur two events (a span the rows fall within).
QLocale locale();
QString timeOfDay(const QDateTime &time, bool seconds = false);
QString dateAndTime(const QDateTime &time, bool seconds = false);
} // namespace InterfaceLanguage
