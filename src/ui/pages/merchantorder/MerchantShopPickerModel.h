#pragma once

#include "sellercenter/MerchantRemarkSessionRegistry.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The panel of the shops saved on this computer for one seller-centre platform. It holds only the
// values its host gives it (shops, the selected one, whether shop management is locked) and turns
// the panel's clicks into the host's signals in the order the panel promises: every management
// action closes the panel, the choice right after choosing, the others before they act. Shared by
// the merchant order page and the order remark page. UI thread only.
class MerchantShopPickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its host")
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString activeShopID READ activeShopID NOTIFY changed)
    Q_PROPERTY(QStringList regionCodes READ regionCodes CONSTANT)
public:
    static const QString pendingShopName;
    static const QString busyFooterText;
    static const QString removalTitle;
    static const QString removalConfirmTitle;

    explicit MerchantShopPickerModel(QObject *parent = nullptr);

    void setShops(const QList<MerchantShopProfile> &shops);
    void setActiveShopID(const QString &id);
    void setBusy(bool busy);
    void update(const QList<MerchantShopProfile> &shops, const QString &activeShopID, bool busy);

    const QList<MerchantShopProfile> &shops() const { return m_shops; }
    QString activeShopID() const { return m_activeShopID; }
    bool isBusy() const { return m_busy; }
    bool isEmpty() const { return m_shops.isEmpty(); }
    QVariantList rows() const;

    // The region codes a shop can be given, in the menu's order.
    static QStringList regionCodes();
    static QString displayName(const MerchantShopProfile &shop);
    // The login as last seen: signing in needed, or connected when last checked and at what time.
    static QString stateText(const MerchantShopProfile &shop);
    // What the host's page does with the selected shop, which removing it stops.
    enum class SelectedShopWork { none, watching, watchingAndPrinting };
    // Read only when the removal question is asked; changes nothing shown.
    void setSelectedShopWork(SelectedShopWork work) { m_selectedShopWork = work; }
    // The removal question's message (a composed Chinese source text), saying what else stops.
    static QString removalMessage(const MerchantShopProfile &shop, SelectedShopWork stops = SelectedShopWork::none);

    // The panel's controls. Ones that would disturb a run do nothing while busy.
    Q_INVOKABLE void close();
    Q_INVOKABLE void choose(const QString &id);
    Q_INVOKABLE void changeRegion(const QString &id, const QString &code);
    Q_INVOKABLE void reauthorize(const QString &id);
    // Closes the panel and asks the merchant; removeRequested only on confirmation.
    Q_INVOKABLE void remove(const QString &id);
    Q_INVOKABLE void add();

Q_SIGNALS:
    void changed();
    void closeRequested();
    void selectRequested(const QString &id);
    void addRequested();
    void reauthorizeRequested(const QString &id);
    void removeRequested(const QString &id);
    void regionChangeRequested(const QString &id, const QString &code);

private:
    const MerchantShopProfile *shop(const QString &id) const;

    QList<MerchantShopProfile> m_shops;
    QString m_activeShopID;
    bool m_busy = false;
    SelectedShopWork m_selectedShopWork = SelectedShopWork::none;
};
