#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// One product line of a seller-centre order.
struct MerchantOrderItem {
    QString id;
    QString name;
    QString spec;
    QString quantity;
    QString unitPrice;
    QString imageUrl;
    QString afterSaleStatus;
    QString packageId;
    QString trackingNumber;

    // The image address only when it parses with the scheme https and a host.
    std::optional<QUrl> imageURL() const;

    static MerchantOrderItem fromJson(const QJsonValue &json); // throws JsonDecodeError
    QJsonValue toJson() const;
    // Field by field; canonically equivalent texts are equal.
    bool operator==(const MerchantOrderItem &other) const;
};

struct MerchantOrderRecord {
    QString id;
    QString orderId;
    QString platform;
    QString createdAt;
    QString paidAt;
    QString buyerName;
    QString receiverName;
    QString receiverAddress;
    QString status;
    QString amount;
    QString amountSource;
    qint64 totalQuantity = 0;
    QList<MerchantOrderItem> items;
    QStringList sourceFields;
    std::optional<QString> buyerMessage;
    std::optional<QString> sellerRemark;
    QString receiverPhone;
    QString shipBy;
    QString incomeAmount;
    QString region;
    QString shopId;
    QString buyerId;
    QString packageId;
    QString currency;
    QString trackingNumber;

    static MerchantOrderRecord fromJson(const QJsonValue &json); // throws JsonDecodeError
    QJsonValue toJson() const;
    // The package this record stands for: an order may ship as several packages, each listed as a
    // record of its own with the order's `orderId` and its own `id`. Empty without an `orderId`.
    QString packageKey() const;
    // Field by field; canonically equivalent texts are equal.
    bool operator==(const MerchantOrderRecord &other) const;
};

// One reading of a shop's orders awaiting shipment, as the seller-centre page script answers it.
struct MerchantOrderSnapshot {
    qint64 protocolVersion = 0;
    QString platform;
    bool authenticated = true;
    QString shopName;
    QString shopKey;
    QString fetchedAt;
    qint64 total = 0;
    QString listPath;
    QList<MerchantOrderRecord> orders;
    QString region;
    bool ready = true;
    QString errorMessage;

    static MerchantOrderSnapshot fromJson(const QJsonValue &json); // throws JsonDecodeError
    // The read-orders answer as UTF-8 JSON text; throws JsonDecodeError when it is not JSON.
    static MerchantOrderSnapshot fromJsonText(const QByteArray &utf8);
    QJsonValue toJson() const;
    // Field by field; canonically equivalent texts are equal.
    bool operator==(const MerchantOrderSnapshot &other) const;
};

// What the merchant order page knows about its monitoring run.
struct MerchantOrderMonitorState {
    enum class Case { failed, stopped, connecting, waitingForLogin, monitoring };
    Case state = Case::stopped;
    QString message; // only for failed

    static MerchantOrderMonitorState failed(QString message) { return {Case::failed, std::move(message)}; }
    bool operator==(const MerchantOrderMonitorState &other) const
    {
        return state == other.state && (state != Case::failed || message == other.message);
    }
};

struct MerchantOrderPresentation {
    MerchantOrderRecord order;
    bool isNew = false;
    bool isPrinted = false;
    QString id() const { return order.id; }
    bool operator==(const MerchantOrderPresentation &) const = default;
};

namespace MerchantOrderListLogic {
bool matches(const MerchantOrderRecord &order, const QString &keyword);
// Filters by the trimmed search text, then puts the new orders first (stable).
QList<MerchantOrderPresentation> filterAndGroup(const QList<MerchantOrderPresentation> &presentations,
                                                const QString &keyword);
} // namespace MerchantOrderListLogic
