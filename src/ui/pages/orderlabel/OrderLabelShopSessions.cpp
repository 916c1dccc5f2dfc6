#include "OrderLabelShopSessions.h"

#include "models/TextRules.h"

const QString StandInShopSessionRegistry::legacySessionID = QStringLiteral("legacy");

bool OrderLabelShopSessions::isPlatform(const QString &platform)
{
    return platform == QLatin1String("tiktok") || platform == QLatin1String("shopee");
}

StandInShopSessionRegistry &StandInShopSessionRegistry::shared()
{
    static StandInShopSessionRegistry registry;
    return registry;
}

QString StandInShopSessionRegistry::slot(const QString &userId, const QString &platform)
{
    return TextRules::trimmed(userId) + u'\n' + platform;
}

void StandInShopSessionRegistry::select(const QString &userId, const QString &platform, const QString &localSessionID)
{
    m_selected.insert(slot(userId, platform), localSessionID);
}

MerchantRemarkSessionKey StandInShopSessionRegistry::activeKey(const QString &userId, const QString &platform) const
{
    return {TextRules::trimmed(userId), platform, m_selected.value(slot(userId, platform), legacySessionID)};
}

static QString keyText(const MerchantRemarkSessionKey &key)
{
    return key.userId + u'\n' + key.platform + u'\n' + key.localSessionID;
}

void StandInShopSessionRegistry::beginExecution(const MerchantRemarkSessionKey &key)
{
    ++m_running[keyText(key)];
    ++m_began;
}

void StandInShopSessionRegistry::finishExecution(const MerchantRemarkSessionKey &key)
{
    const QString text = keyText(key);
    if (m_running.value(text) > 0 && --m_running[text] == 0)
        m_running.remove(text);
    ++m_finished;
}

bool StandInShopSessionRegistry::isExecuting(const MerchantRemarkSessionKey &key) const
{
    return m_running.value(keyText(key)) > 0;
}
