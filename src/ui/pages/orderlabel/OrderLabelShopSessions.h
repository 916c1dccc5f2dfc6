#pragma once

#include <QHash>
#include <QString>
#include <optional>

// The seller-centre shop session a shop-bound editor works for. Equal when all three are equal.
struct MerchantRemarkSessionKey {
    QString userId;
    QString platform; // "tiktok" or "shopee"
    QString localSessionID;
    bool operator==(const MerchantRemarkSessionKey &) const = default;
};

// What the editor needs of the seller-centre session registry: the selected shop session per
// user and platform, and an exclusive execution on a session while a test print runs.
class OrderLabelShopSessions {
public:
    virtual ~OrderLabelShopSessions() = default;
    virtual MerchantRemarkSessionKey activeKey(const QString &userId, const QString &platform) const = 0;
    virtual void beginExecution(const MerchantRemarkSessionKey &key) = 0;
    virtual void finishExecution(const MerchantRemarkSessionKey &key) = 0;

    // The seller-centre platforms the editor binds shops of.
    static bool isPlatform(const QString &platform);
};

// Stands in for the seller-centre registry until that lands: one selected local session id per
// user and platform ("legacy" when none was chosen) and a count of running executions per key.
// Replace it by the registry; the editor only sees OrderLabelShopSessions.
class StandInShopSessionRegistry : public OrderLabelShopSessions {
public:
    static const QString legacySessionID;

    static StandInShopSessionRegistry &shared();

    void select(const QString &userId, const QString &platform, const QString &localSessionID);
    MerchantRemarkSessionKey activeKey(const QString &userId, const QString &platform) const override;
    void beginExecution(const MerchantRemarkSessionKey &key) override;
    void finishExecution(const MerchantRemarkSessionKey &key) override;

    bool isExecuting(const MerchantRemarkSessionKey &key) const;
    int beganCount() const { return m_began; }
    int finishedCount() const { return m_finished; }

private:
    static QString slot(const QString &userId, const QString &platform);
    QHash<QString, QString> m_selected;
    QHash<QString, int> m_running;
    int m_began = 0;
    int m_finished = 0;
};
