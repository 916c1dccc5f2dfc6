#pragma once

// The three supported platforms and the rule that turns a server live type into a client key;
// the adapter factory that holds one capture adapter per platform key.

#include "CommentCaptureModels.h"

#include <QHash>
#include <QList>
#include <QUrl>
#include <optional>

enum class CommentDirectAdapterKind { shopee, tiktok, facebook };

struct CommentPlatform {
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

    std::optional<CommentDirectAdapterKind> directCommentAdapter() const;
    static const QList<CommentPlatform> &all();
    bool operator==(const CommentPlatform &) const = default;
};

class CommentPlatformRegistry {
public:
    static const QList<CommentPlatform> &platforms();
    static QString clientPlatformKey(const std::optional<QString> &liveType);
};

class CommentAdapterFactory {
public:
    // Absent: the default adapters for "tiktok", "shopee" and "facebook", made afresh.
    explicit CommentAdapterFactory(std::optional<QList<std::shared_ptr<CommentAdapter>>> adapters = std::nullopt);
    // The adapter filed under exactly this key.
    std::shared_ptr<CommentAdapter> adapter(const QString &platformKey) const;
    static QList<std::shared_ptr<CommentAdapter>> defaultAdapters();

private:
    QHash<QString, std::shared_ptr<CommentAdapter>> m_adapters;
};
