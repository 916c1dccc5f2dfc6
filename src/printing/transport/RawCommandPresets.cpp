/*
 * Makes sample print commands as text and turns typed text into the bytes to send. The ESC/POS
 * preset is hexadecimal text that commandBytes decodes back to the bytes it was built from, while
 * the TSPL and CPCL presets pass through it as plain UTF-8.
 */
#include "RawCommandPresets.h"

#include <QRegularExpression>

namespace {
// The sample text a test label prints: the product's name and "test".
const QString kSampleText = QStringLiteral("nimbrel测试");
} // namespace

QString RawCommandPresets::tspl(const QString &width, const QString &height)
{
    return QStringLiteral("SIZE ") + width + QStringLiteral(" mm,") + height + QStringLiteral(" mm\nCLS\n") +
           QStringLiteral("TEXT 40,40,\"TSS24.BF2\",0,1,1,\"") + kSampleText + QStringLiteral("\"\nPRINT 1");
}

QString RawCommandPresets::cpcl()
{
    return QStringLiteral("! 0 200 200 320 1\nTEXT 4 0 40 40 ") + kSampleText + QStringLiteral("\nFORM\nPRINT");
}

QString RawCommandPresets::escPosHex()
{
    QByteArray bytes = QByteArray::fromHex("1B40 1B6101");
    bytes += kSampleText.toUtf8();
    bytes += QByteArray::fromHex("0A 1D5600");
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QByteArray RawCommandPresets::hexBytes(const QString &text)
{
    static const QRegularExpression other(QStringLiteral("[^0-9A-Fa-f]"));
    QString digits = text;
    digits.remove(other);
    QByteArray bytes;
    bytes.reserve((digits.size() + 1) / 2);
    // An odd end leaves mid a single digit, which becomes the low half of its byte: "1B4" gives 1B
    // 04.
    for (qsizetype i = 0; i < digits.size(); i += 2)
        bytes.append(char(digits.mid(i, 2).toUInt(nullptr, 16)));
    return bytes;
}

QByteArray RawCommandPresets::commandBytes(const QString &instructionType, const QString &command)
{
    // The pattern needs at least one character, so empty text takes the UTF-8 path.
    static const QRegularExpression hexText(QStringLiteral("^[0-9A-Fa-f\\s]+$"));
    if (instructionType == QStringLiteral("ESC/POS") && hexText.match(command).hasMatch())
        return hexBytes(command);
    return command.toUtf8();
}
