#pragma once

#include "MerchantShopPickerModel.h"
#include "sellercenter/MerchantRemarkSessionRegistry.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The seller-centre shops of one account and platform as both order pages hold them: the shops
// saved on this computer, the selected one and the shop bound to it, whether shop work (a removal,
// a new login, a region change) is under way, the picker panel, and the shop operations: choosing,
// adding, removing and changing a region. Each page keeps what is its own through its hooks: when
// it counts as busy, how it tells the merchant to wait, how it reports a failure, how it re-reads
// its shops, what reads a shop, how a shop's login is deleted and how a new one is asked for.
// The page's view binds to it directly; it tells `changed` whenever its page does. UI thread only.
class MerchantShopManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page")
    Q_PROPERTY(QString activeShopID READ activeShopID NOTIFY changed)
    // Shop work (a removal, a new login, a region change) is under way.
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY changed)
    // Shops cannot be managed now: shop work, the page's own work or another window's.
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    // The page waits for the merchant to log in to the selected shop (the merchant order page keeps it here).
    Q_PROPERTY(bool isSigningIn READ isSigningIn NOTIFY changed)
    Q_PROPERTY(MerchantShopPickerModel *picker READ picker CONSTANT)
    // The page shows the picker panel (the order remark page keeps it here).
    Q_PROPERTY(bool isPickerPresented READ isPickerPresented NOTIFY changed)
public:
    struct Hooks {
        std::function<bool()> isBusy;
        std::function<void()> showWait;
        std::function<void(std::exception_ptr)> report;
        std::function<void()> refresh;
    };

    // The page's parts of the shop work.
    struct Work {
        // Stops what reads the shop before its login goes; may be empty.
        std::function<void(const MerchantRemarkSessionKey &)> release;
        // Deletes the shop's seller-centre login.
        std::function<QCoro::Task<void>(MerchantRemarkSessionKey)> clearLogin;
        // Drops what the page kept for a removed shop; may be empty.
        std::function<void(const MerchantRemarkSessionKey &)> forget;
        // Whether the page still shows the shop's account and platform; empty: always.
        std::function<bool(const MerchantRemarkSessionKey &)> isShown;
        // Whether the shop is the selected one of the account the page shows.
        std::function<bool(const MerchantRemarkSessionKey &)> isSelected;
        // The selected shop needs a new login: the page opens its seller centre.
        std::function<void()> openSignIn;
        // A notice: a success, else information.
        std::function<void(const QString &text, bool success)> notify;
        // The work's state changed.
        std::function<void()> changed;
    };

    static const QString removedText;       // "已移除本机店铺及其登录信息"
    static const QString regionChangedText; // "已切换到 {0} 站点，请完成商家登录"

    MerchantShopManager(MerchantRemarkSessionRegistry &registry, Hooks hooks);
    ~MerchantShopManager() override;
    void setWork(Work work) { m_work = std::move(work); }

    MerchantRemarkSessionRegistry &registry() const { return m_registry; }
    bool isBusy() const { return m_hooks.isBusy(); }

    // The shops saved for the account on the platform, as last read.
    const QList<MerchantShopProfile> &savedShops() const { return m_savedShops; }
    void readShops(const QString &userId, OrderRemarkPlatform platform);
    void clearShops() { m_savedShops.clear(); }
    // The selected shop's local session id.
    QString activeShopID() const { return m_activeShopID; }
    void setActiveShopID(const QString &id) { m_activeShopID = id; }
    // The shop bound to the selected session, as last read.
    const std::optional<MerchantRemarkShopIdentity> &boundIdentity() const { return m_boundIdentity; }
    void readBinding(const MerchantRemarkSessionKey &key) { m_boundIdentity = m_registry.identity(key); }
    void forgetBinding() { m_boundIdentity.reset(); }
    // No account: no shops, the legacy session selected, nothing bound.
    void forget();
    // Shop work of the page (removal, new login, region change) is under way.
    bool isWorking() const { return m_working; }
    void setWorking(bool working) { m_working = working; }

    bool isSigningIn() const { return m_signingIn; }
    void setSigningIn(bool signingIn) { m_signingIn = signingIn; }

    MerchantShopPickerModel *picker() { return &m_picker; }
    bool isPickerPresented() const { return m_pickerPresented; }
    void setPickerPresented(bool presented) { m_pickerPresented = presented; }
    // A backdrop click: the panel closes only while the shops are not busy.
    Q_INVOKABLE void dismissPicker();
    // Shows the current shops, selection and busy state in the picker.
    void syncPicker() { m_picker.update(m_savedShops, m_activeShopID, isBusy()); }

    // False when busy (the merchant is told to wait) or the registry refused (reported).
    bool select(const MerchantRemarkSessionKey &key);
    // Saves a new shop, not yet logged in, as the selected one. False when busy or refused.
    bool add(const QString &userId, OrderRemarkPlatform platform);
    // The region a change asks for, or nothing while busy or when the shop already has it.
    std::optional<QString> regionChange(const MerchantRemarkSessionKey &key, const QString &region) const;
    // Deletes the shop's login, then the shop; nothing while busy.
    QCoro::Task<void> remove(MerchantRemarkSessionKey key);
    // Starts a region change: the shop's login goes, the shop stays marked for a new login, and
    // the selected shop asks for it. False while busy or when the shop already has the region.
    bool changeRegion(const MerchantRemarkSessionKey &key, const QString &region);
    // The region change's task, while one runs (tests await it).
    bool isRegionChangeRunning() const { return m_regionChangeRunning; }
    // A new login for the shop: its login goes, it stays listed and marked for a new login that only
    // the same shop may bind, and it becomes the selected one. True once done; false when busy
    // (nothing done), failed (reported) or the page went away. The page then asks for the login.
    QCoro::Task<bool> signInAgain(MerchantRemarkSessionKey key);

    // After the page dropped the shop's seller-centre login: the shop stays listed, marked for a
    // new login that only the same shop may bind, and becomes the selected one. The registry, not
    // the page, must outlive the run.
    static QCoro::Task<void> rebindForLogin(MerchantRemarkSessionRegistry *registry, MerchantRemarkSessionKey key);
    // After the page dropped the shop's seller-centre login: the shop keeps its binding, marked for
    // a new login that only the same shop may bind, and takes the new region.
    static QCoro::Task<void> rebindInRegion(MerchantRemarkSessionRegistry *registry, MerchantRemarkSessionKey key,
                                            QString region);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> runRegionChange(MerchantRemarkSessionKey key, QString region);
    // What removing, a region change and signing in again share: what reads the shop stops, its
    // login goes, then `next` runs (unless the manager went away). The failure, if any; the caller
    // checks that the manager is still there before it goes on.
    struct Dropped {
        std::exception_ptr failure; // a task cannot carry an exception_ptr itself
    };
    QCoro::Task<Dropped> dropLogin(MerchantRemarkSessionKey key, std::function<QCoro::Task<void>()> next);

    MerchantRemarkSessionRegistry &m_registry;
    Hooks m_hooks;
    Work m_work;
    bool m_regionChangeRunning = false;
    // The shop work outlives a page that went away: it ends at its next step.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QList<MerchantShopProfile> m_savedShops;
    QString m_activeShopID = kLegacySessionID;
    std::optional<MerchantRemarkShopIdentity> m_boundIdentity;
    bool m_working = false;
    bool m_pickerPresented = false;
    bool m_signingIn = false;
    MerchantShopPickerModel m_picker;
};
