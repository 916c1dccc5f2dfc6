/*
 * Declares the data that passes from a live tag row to a buyer remark and the functions that carry
 * it there. A source row and a list of RemarkField values yield a preview row, while
 * OrderRemarkEntry is the form that goes to and from JSON. The field names used as text are the
 * enumerator names, converted by RemarkFields.
 */
#pragma once

#include "sellercenter/SellerCenterPlatform.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

struct LiveTagItem;

enum class RemarkField { orderName, orderNumber, orderIndex, orderCount, orderAmounts, orderAmountDetails };

namespace RemarkFields {
// fromString searches just this list, so a new enumerator must be added here too or its name will
// not be recognized.
inline constexpr RemarkField all[] = {RemarkField::orderName, RemarkField::orderNumber, RemarkField::orderIndex,
                                      RemarkField::orderCount, RemarkField::orderAmounts, RemarkField::orderAmountDetails};
// What sanitizeSelection falls back to when no known name remains.
inline const QList<RemarkField> defaultSelection = {RemarkField::orderName, RemarkField::orderNumber};
QString toString(RemarkField field);
std::optional<RemarkField> fromString(const QString &rawValue);
} // namespace RemarkFields

// One live tag row as remark input; absent values are empty texts.
struct OrderRemarkSourceRow {
    QString id, orderName, orderNameId, shortId, danmuUserId, remarkBuyerId;
    QString orderNumber, orderIndex, orderAmounts, orderCount, orderAmountDetails;

    static OrderRemarkSourceRow fromLiveTagItem(const LiveTagItem &item);
    bool operator==(const OrderRemarkSourceRow &) const = default;
};

// One remark to write into a buyer's orders.
struct OrderRemarkEntry {
    // The declaration order matters: fromJson fills these members by position, and as all are
    // QString a swap would still compile.
    QString buyer, buyerName, remark, platform, remarkBuyerId, shortId, orderNameId;

    QJsonObject toJson() const;
    static OrderRemarkEntry fromJson(const QJsonValue &json); // throws JsonDecodeError
    bool operator==(const OrderRemarkEntry &) const = default;
};

struct OrderRemarkPreviewRow {
    // The order values are kept without the "#", "@" and "x" marks, which appear in remark alone.
    QString id, buyerId, orderName, orderNumber, orderIndex, orderCount, orderAmounts, orderAmountDetails, remark;
    bool operator==(const OrderRemarkPreviewRow &) const = default;
};

enum class OrderRemarkBatchTab { current, history };

// Pure functions from a tag row and a field choice to remark texts.
namespace RemarkComposer {
QList<RemarkField> sanitizeSelection(const QStringList &names);
QString formatOrderAmountDetails(const QString &text);
QString compose(const OrderRemarkSourceRow &row, const QList<RemarkField> &fields);
QString buyerId(const OrderRemarkSourceRow &row, OrderRemarkPlatform platform);
OrderRemarkPreviewRow preview(const OrderRemarkSourceRow &row, OrderRemarkPlatform platform, const QList<RemarkField> &fields,
                              int fallbackIndex);
} // namespace RemarkComposer
