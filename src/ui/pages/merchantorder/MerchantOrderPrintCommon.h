#pragma once

// What the files of the merchant order page model share: its fixed texts, its own error and two
// small helpers.

#include "core/AppError.h"

#include <QString>
#include <exception>

namespace MerchantOrderPrintCommon {
inline const QString kConnecting = QStringLiteral("正在连接商家后台");
inline const QString kMonitorFirst = QStringLiteral("请先开启订单监控");
inline const QString kShopSaved = QStringLiteral("店铺已保存到本机");
inline const QString kMonitorStarted = QStringLiteral("订单监听已启动");
inline const QString kNewOrders = QStringLiteral("发现 {0} 条新的待发货订单");
inline const QString kAutoOn = QStringLiteral("新订单自动打印已开启");
inline const QString kAutoOff = QStringLiteral("新订单自动打印已关闭");
inline const QString kManualDone = QStringLiteral("订单标签打印完成");
inline const QString kAutoDone = QStringLiteral("已自动打印 {0} 条新订单标签");
inline const QString kAutoFailedPrefix = QStringLiteral("新订单自动打印失败：");
inline const QString kWaitForTask = QStringLiteral("请等待当前打印或订单备注任务完成");
inline const QString kTemplateSyncFailed = QStringLiteral("订单模板同步失败，保留本机已保存版本");
inline const QString kNoPrinterChosen = QStringLiteral("未发现当前接入的 USB 打印机");
inline const QString kPrinterConnected = QStringLiteral("打印机连接成功");
inline const QString kPrinterDisconnected = QStringLiteral("打印机已断开");
inline const QString kStatusNone = QStringLiteral("未连接");
inline const QString kStatusNoPrinters = QStringLiteral("未发现 USB 打印机");
inline const QString kStatusConnectedPrefix = QStringLiteral("已连接：");
inline const QString kStatusFailed = QStringLiteral("连接失败");
// A paper size typed outside 5–300 mm is taken at the nearest bound, and the merchant is told.
inline const QString kPaperClamped = QStringLiteral("标签纸尺寸为 5–300 mm，已改为 {0} mm");
// Digits after the decimal sign a paper size may have.
inline constexpr int kPaperDecimals = 2;
inline const QString kPageSummary = QStringLiteral("第 {0} / {1} 页");

inline QString trimmed(const QString &text) { return text.trimmed(); }

inline bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return true;
    } catch (...) {
        return false;
    }
}

// The page's own failures carry their fixed message like every other error.
class MerchantOrderPrintError : public AppError {
public:
    using AppError::AppError;
};
} // namespace MerchantOrderPrintCommon
