/*
 * Converts between typed text and finite doubles. Reading rebuilds the entry as ASCII digits with
 * '-' and '.', then parses that in the C locale, so the interface language decides only which
 * decimal sign is accepted. Writing formats in the interface language and then trims the result.
 */
#include "TypedNumber.h"

#include <cmath>

namespace TypedNumber {
const QString unreadableMessage = QStringLiteral("无法识别输入的数字：请只输入数字和小数点，不要加千位分隔符");

std::optional<double> read(const QString &text, const QLocale &language, int maxDecimals)
{
    // Full-width digits and signs of an East Asian input method become their ASCII forms.
    const QString entry = text.normalized(QString::NormalizationForm_KC).trimmed();
    const QString point = language.decimalPoint();
    QString ascii;
    qsizetype at = 0;
    if (entry.startsWith(u'-') || entry.startsWith(QChar(0x2212))) {
        ascii += u'-';
        at = 1;
    } else if (entry.startsWith(u'+')) {
        at = 1;
    }
    bool digits = false;
    int decimals = -1; // none seen
    while (at < entry.size()) {
        // A second decimal sign fails the `decimals < 0` test, reaches the digit check and is
        // refused. With a comma as the language's sign, "40,5" becomes "40.5", while "40.5" stops
        // at its dot.
        if (!point.isEmpty() && QStringView(entry).mid(at).startsWith(point) && decimals < 0) {
            ascii += u'.';
            decimals = 0;
            at += point.size();
            continue;
        }
        const QChar c = entry.at(at);
        // Any script's decimal digits: Thai, Lao, Khmer, Myanmar, Arabic-Indic…
        const int digit = c.digitValue();
        if (c.category() != QChar::Number_DecimalDigit || digit < 0 || digit > 9)
            return std::nullopt;
        ascii += QChar(u'0' + digit);
        digits = true;
        if (decimals >= 0 && ++decimals > maxDecimals)
            return std::nullopt;
        ++at;
    }
    // An empty entry, a lone sign or a lone decimal sign gets this far without a digit.
    if (!digits)
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(ascii, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString text(double value, int decimals, const QLocale &language)
{
    QLocale plain = language;
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    QString out = plain.toString(value, 'f', decimals);
    const QString point = plain.decimalPoint();
    const QString zero = plain.zeroDigit();
    // Only zeros after a decimal sign may go: 2,50 becomes 2,5 and 2,00 becomes 2, but 100 has to
    // stay 100.
    if (out.contains(point)) {
        while (out.endsWith(zero))
            out.chop(zero.size());
        if (out.endsWith(point))
            out.chop(point.size());
    }
    return out;
}
} // namespace TypedNumber
