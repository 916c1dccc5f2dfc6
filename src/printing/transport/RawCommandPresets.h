#pragma once

// The test commands of the printer languages and the bytes a typed raw command stands for.

#include <QByteArray>
#include <QString>

namespace RawCommandPresets {
// "SIZE <width> mm,<height> mm", the sizes inserted as typed.
QString tspl(const QString &width, const QString &height);
// 200 by 200 dots per inch, 320 dots high, whatever the label size.
QString cpcl();
// The bytes of initialise, centre, the sample text, line feed and cut as hexadecimal text.
QString escPosHex();
// Every character but hexadecimal digits is dropped; an odd last digit is a byte of its own.
QByteArray hexBytes(const QString &text);
// ESC/POS text of hexadecimal digits and white space only is read as hexadecimal; anything else
// is its UTF-8 text as it stands.
QByteArray commandBytes(const QString &instructionType, const QString &command);
} // namespace RawCommandPresets

// The printer test page's log words: written as they stand, never looked up for the interface
// language, so that a log reads the same whoever sends it.
namespace PrinterTestLog {
inline const QString unknownFailure = QStringLiteral("未知错误");
inline const QString presetMade = QStringLiteral("已生成 ");
inline const QString presetMadeEnd = QStringLiteral(" 预设指令");
inline const QString noneFound = QStringLiteral("未发现当前接入的 USB 打印机");
inline const QString foundStart = QStringLiteral("发现 ");
inline const QString foundEnd = QStringLiteral(" 台 USB 打印机");
inline const QString listFailed = QStringLiteral("扫描 USB 打印机失败：");
inline const QString connected = QStringLiteral("已连接 USB 打印机：");
inline const QString connectFailed = QStringLiteral("连接失败：");
inline const QString choosePrinterFirst = QStringLiteral("请先选择打印机");
inline const QString sentStart = QStringLiteral("已发送 ");
inline const QString sentMiddle = QStringLiteral(" 字节到 ");
inline const QString sendFailed = QStringLiteral("发送失败：");
} // namespace PrinterTestLog
