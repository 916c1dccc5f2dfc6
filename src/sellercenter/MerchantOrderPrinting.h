#pragma once

#include "printing/ResolvedPrintJobV3.h"
#include "printing/orderlabel/MerchantOrderModels.h"
#include "printing/orderlabel/OrderLabelLocalStore.h"
#include "sellercenter/SellerCenterPlatform.h"

#include <functional>
#include <optional>

class UserDefaults;

struct MerchantOrderPrintPreferences {
    double paperWidthMM = 60;
    double paperHeightMM = 40;
    bool automaticPrintingEnabled = false;

    QByteArray toJsonData() const;
    // All three keys are required; anything else gives none.
    static std::optional<MerchantOrderPrintPreferences> fromJsonData(const QByteArray &data);
    bool operator==(const MerchantOrderPrintPreferences &) const = default;
};

// Per user, platform and local shop session: the built-in label's paper and the automatic switch.
class MerchantOrderPrintPreferenceStore {
public:
    explicit MerchantOrderPrintPreferenceStore(UserDefaults &defaults) : m_defaults(defaults) {}
    MerchantOrderPrintPreferences load(const QString &userId, OrderRemarkPlatform platform, const QString &shopID) const;
    void save(const MerchantOrderPrintPreferences &preferences, const QString &userId, OrderRemarkPlatform platform,
              const QString &shopID);

private:
    static QString storageKey(const QString &userId, OrderRemarkPlatform platform, const QString &shopID);
    UserDefaults &m_defaults;
};

namespace MerchantOrderPrintJobFactory {
// The built-in nine-line order label, printed with the shop's output preference (language,
// resolution and rotation; its template choice is the caller's). Throws
// SettingsValidationError for a paper outside 5–300 mm or a line that cannot be set at the
// smallest size, or the job's validation error.
ResolvedPrintJobV3 makeJob(const MerchantOrderRecord &order, double paperWidthMM, double paperHeightMM,
                           const std::optional<OrderLabelOutputPreference> &output,
                           const std::function<QString(const QString &)> &translate);
// Width of a text in units of one CJK character.
double estimatedTextUnits(const QString &text);
} // namespace MerchantOrderPrintJobFactory
