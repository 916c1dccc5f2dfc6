#pragma once

#include "core/AppError.h"
#include "core/PlatformName.h"

// The one error of printer operations. The description shown to the merchant is the message;
// transportFailed adds the bytes the printer took and the payload size.
class PrinterError : public AppError {
public:
    enum class Case { invalidData, operationFailed, driverSubmissionUncertain, transportFailed };

    static PrinterError invalidData(const QString &message);
    static PrinterError operationFailed(const QString &message);
    static PrinterError driverSubmissionUncertain(const QString &message);
    static PrinterError transportFailed(const QString &message, qint64 written, qint64 total);

    Case errorCase() const { return m_case; }
    QString message() const { return m_message; }
    qint64 written() const { return m_written; }
    qint64 total() const { return m_total; }
    QString errorDescription() const { return userMessage(); }

    bool operator==(const PrinterError &other) const
    {
        return m_case == other.m_case && m_message == other.m_message && m_written == other.m_written
            && m_total == other.m_total;
    }

protected:
    PrinterError(Case c, QString message, qint64 written, qint64 total);

private:
    Case m_case;
    QString m_message;
    qint64 m_written = 0;
    qint64 m_total = 0;
};

// The print scheduler could not be reached at all (operationFailed with the bridge's text).
// Moving away from a queue may go ahead then: nothing of ours can print until it is back.
class DriverSchedulerUnreachableError : public PrinterError {
public:
    explicit DriverSchedulerUnreachableError(const QString &message)
        : PrinterError(Case::operationFailed, message, 0, 0) {}
};

// The texts printer operations raise.
namespace PrinterTexts {
inline const QString busy = QStringLiteral("打印或设置正在处理中，请稍后再切换打印机");
inline const QString printerChanged = QStringLiteral("当前打印机已变更，请重新确认连接");
inline const QString ownJobsPending = QStringLiteral("系统队列仍有Nimbrel打印任务，请完成后再切换或断开");
inline const QString ownJobsPendingSettings = QStringLiteral("系统队列仍有Nimbrel打印任务，请完成后再修改设置");
inline const QString printerUnavailable = QStringLiteral("打印机不存在、离线或已暂停");
inline const QString connectUsbFirst = QStringLiteral("请先连接 USB 打印机");
inline const QString emptyData = QStringLiteral("打印数据不能为空");
inline const QString invalidHex = QStringLiteral("Hex 数据格式无效");
inline const QString usbListFailed = QStringLiteral("读取 USB 打印机失败");
inline const QString listUnreadable = QStringLiteral("解析 USB 打印机列表失败");
inline const QString listUnreadablePrefix = QStringLiteral("解析 USB 打印机列表失败：");
inline const QString usbSendPrefix = QStringLiteral("发送 USB 打印任务");
// A transport failure's reason, then the bytes the printer took of the payload. A template of its
// own, so that the reason is translated apart from the counts when shown.
inline const QString bytesWritten = QStringLiteral("{0}（已写入 {1}/{2} 字节）");
inline const QString payloadTooLarge = QStringLiteral("打印数据过大（超过 16 MiB），请检查打印指令");
inline const QString readRefused = QStringLiteral("打印机仍在响应，请稍后重试或选择其他设备");
inline const QString readTimedOut = QStringLiteral("读取打印机超时，请检查驱动或选择其他设备");
inline const QString chooseDriverPrinter = QStringLiteral("请选择系统打印机");
inline const QString driverPrinterMissing = QStringLiteral("系统打印机不存在，请刷新列表");
inline const QString noDriverDpi = QStringLiteral("驱动未提供有效 DPI，请检查打印机驱动");
inline const QString driverDpiOutOfRange = QStringLiteral("驱动 DPI 无效或超出支持范围");
inline const QString driverOffline = QStringLiteral("打印机已离线或暂停，请检查系统打印队列");
inline const QString paperSettingsInvalid = QStringLiteral("打印机纸张设置无效，请打开打印设置");
// The template's size, the queue's chosen paper and the papers it offers.
inline const QString paperMismatch =
    QStringLiteral("驱动纸型与模板尺寸不一致：模板为 {0}，打印队列的纸张为 {1}（该队列提供 {2}）。请在打印设置中选择对应标签纸，或换用其他打印机");
inline const QString driverPrinterGone = QStringLiteral("系统打印机不存在，请重新连接");
inline const QString submissionUncertainPrefix = QStringLiteral("驱动提交结果未知，请检查系统队列及实际出纸后再操作（");
inline const QString dotsInvalid = QStringLiteral("标签 dots 尺寸无效");
inline const QString pageImageFailed = QStringLiteral("生成驱动打印页面失败");
inline const QString pdfFailed = QStringLiteral("生成驱动打印文档失败");
inline const QString driverListFailed = AppText::onPlatform(QStringLiteral("读取 {0} 打印队列失败"));
inline const QString driverJobsUnknown = QStringLiteral("无法确认系统打印队列状态，请稍后重试");
inline const QString pageSetupUnavailable = QStringLiteral("无法打开打印设置");
inline const QString jobFolderFailed = QStringLiteral("创建打印临时文件失败");
} // namespace PrinterTexts
