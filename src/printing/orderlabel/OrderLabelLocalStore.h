#pragma once

#include "printing/PrinterProfile.h"
#include "printing/orderlabel/OrderLabelTemplate.h"
#include "printing/transport/PrinterRecords.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class UserDefaults;

// Which template a shop prints with (none: the built-in layout) and how its labels are printed.
struct OrderLabelOutputPreference {
    static constexpr qint64 defaultDpi = 203;
    static const QString defaultInstruction;

    std::optional<QString> templateID;
    qint64 dpi = defaultDpi;
    QString instruction = defaultInstruction;
    qint64 rotation = 0;

    // Resolution, language and rotation all among the accepted values.
    bool isValid() const;
    // Throws JsonDecodeError when "dpi", "instruction" or "rotation" is missing or mistyped.
    static OrderLabelOutputPreference fromJson(const QJsonValue &json);
    QJsonValue toJson() const;
    // The profile that previews and canvas geometry use with `printer` connected (or none).
    PrinterProfile previewProfile(const std::optional<PrinterDevice> &printer) const;
    bool operator==(const OrderLabelOutputPreference &) const = default;
};

// The per-user copy of the order label templates, its epoch and the output preferences, in the
// user defaults under hashed keys. Keeps no state of its own: two stores over the same defaults
// see the same data. UI thread only (the epoch check and the write are one step).
class OrderLabelLocalStore {
public:
    static const QString keyPrefix;
    static const QString templatesPart;
    static const QString epochPart;
    static const QString outputPart;
    static const QString managementOutputPart;

    explicit OrderLabelLocalStore(UserDefaults &defaults);

    // "nimbrel.order-label.<name>.<SHA-256 of the scope's JSON array>".
    static QString key(const QString &name, const QStringList &scope);

    QList<OrderLabelTemplate> templates(const QString &userID) const;
    QString epoch(const QString &userID) const;
    // With `ifUnchanged`, writes only while the stored epoch (empty when none) still equals it.
    // Every write renews the epoch. Returns whether it wrote.
    bool saveTemplates(const QList<OrderLabelTemplate> &templates, const QString &userID,
                       const std::optional<QString> &ifUnchanged = std::nullopt);

    OrderLabelOutputPreference output(const QString &userID, const QString &platform, const QString &shopID) const;
    OrderLabelOutputPreference managementOutput(const QString &userID) const;
    // A shop-bound editor's preference: the shop's template choice with the management
    // settings once those have been stored.
    OrderLabelOutputPreference selectionOutput(const QString &userID, const QString &platform,
                                               const QString &shopID) const;
    void saveShopOutput(const OrderLabelOutputPreference &output, const QString &userID, const QString &platform,
                        const QString &shopID);
    void saveManagementOutput(const OrderLabelOutputPreference &output, const QString &userID);

private:
    OrderLabelOutputPreference readOutput(const QString &key) const;
    QByteArray data(const QString &key) const;
    UserDefaults *m_defaults;
};
