#pragma once

// The three supported platforms and the rule that turns a server live type into a client key;
// the adapter factory that holds one capture adapter per platform key.

#include "DanmakuModels.h"

#include <QHash>
#include <QList>
#include <QUrl>
#include <optional>

enum class DanmakuDirectAdapterKind { shopee, tiktok, facebook };

struct DanmakuPlatform {
    int id = 0;
    QString key;
    QString name;
    QString cookieDomain;
    QString contentScriptMatch;
    QString pageHandlerMatch;
    QUrl loginURL;
    QList<QUrl> cookieURLs;
    QStringList allowedDomains;
    QString systemImage;

    std::optional<DanmakuDirectAdapterKind> directDanmuAdapter() const;
    static const QList<DanmakuPlatform> &all();
    bool operator==(const DanmakuPlatform &) const = default;
};

class DanmakuPlatformRegistry {
public:
    static const QList<DanmakuPlatform> &platforms();
    static QString clientPlatformKey(const std::optional<QString> &liveType);
};

class DanmakuAdapterFactory {
public:
    // Absent: the default adapters for "tiktok", "shopee" and "facebook", made afresh.
    explicit DanmakuAdapterFactory(std::optional<QList<std::shared_ptr<DanmakuAdapter>>> adapters = std::nullopt);
    // The adapter filed under exactly this key.
    std::shared_ptr<DanmakuAdapter> adapter(const QString &platformKey) const;
    static QList<std::shared_ptr<DanmakuAdapter>> defaultAdapters();

private:
    QHash<QString, std::shared_ptr<DanmakuAdapter>> m_adapters;
};
