/*
 * Turns a server timestamp into the display form by trimming it, reading it as an instant in UTC
 * and converting that to the caller's zone. Missing or blank text gives the fallback, while
 * unreadable text comes back untrimmed.
 */
#include "ServerDateTimeDisplay.h"

#include "core/FlexibleValues.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {
const QString displayPattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");

std::optional<QDateTime> parse(const QString &text)
{
    // Fractional seconds are accepted but not used, so ".999" neither shows nor rounds up.
    static const QRegularExpression expression(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})([T ])([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]{1,9}))?(Z|[+-][0-9]{2}:?[0-9]{2})?$"));
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int year = match.captured(1).toInt();
    const int month = match.captured(2).toInt();
    const int day = match.captured(3).toInt();
    const int hour = match.captured(5).toInt();
    const int minute = match.captured(6).toInt();
    const int second = match.captured(7).toInt();
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    int offsetSeconds = 0;
    const QString zone = match.captured(9);
    if (zone.isEmpty()) {
        // Without a zone only the form with a space is accepted, and it counts as UTC.
        // "2024-05-01T08:00:00" is therefore unreadable.
        if (match.captured(4) != u" ")
            return std::nullopt;
    } else if (zone != u"Z") {
        QString digits = zone.mid(1);
        digits.remove(u':');
        const int hours = digits.left(2).toInt();
        const int minutes = digits.right(2).toInt();
        // Offsets reach 14:00 at most in either direction; 14:01 is refused.
        if (hours > 14 || minutes > 59 || (hours == 14 && minutes != 0))
            return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60;
        if (zone.startsWith(u'-'))
            offsetSeconds = -offsetSeconds;
    }
    const QDate date(year, month, day);
    if (!date.isValid()) // 30 February, 31 April
        return std::nullopt;
    const QDateTime utc(date, QTime(hour, minute, second), Qt::UTC);
    // Local time minus its offset gives UTC: 08:00:00+08:30 has an offset of 30600 seconds and
    // becomes 23:30:00 on the previous day.
    return utc.addSecs(-offsetSeconds);
}
} // namespace

QString ServerDateTimeDisplay::format(const std::optional<QString> &text, const QString &fallback,
                                      const QTimeZone &timeZone)
{
    if (!text)
        return fallback;
    const QString trimmed = trimmedUnicode(*text);
    if (trimmed.isEmpty())
        return fallback;
    const auto instant = parse(trimmed);
    if (!instant)
        return *text;
    return instant->toTimeZone(timeZone).toString(displayPattern);
}
