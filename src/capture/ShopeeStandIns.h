#pragma once

// What the capture core needs of Shopee capture until its own receiver lands: the site table,
// the saved-identity rules and a receiver that says it is not available yet.

#include "LocalLiveReceiver.h"

#include <QList>
#include <optional>
#include <utility>

struct ShopeeSite {
    QString code;
    QString webHost;
    QString name;
    QString locale;
    QString timezone;

    static const QList<ShopeeSite> &all();
    static std::optional<ShopeeSite> withCode(const QString &code);
    // A "uid:" identity as (site, user id); nothing for other texts; throws for a malformed one.
    static std::optional<std::pair<ShopeeSite, qint64>> savedIdentity(const QString &text);
    // The receiver input of a room: a saved identity or source, bound to the owner when given.
    static QString connectionInput(const QString &source, const std::optional<QString> &owner);
};

// Stands in for the Shopee receiver: every inspection and run fails with a clear message.
class ShopeeLocalLiveReceiver : public LocalLiveReceiver {
public:
    QCoro::Task<LocalLiveRoom> inspect(QString input) override;
    QCoro::Task<void> run(QString input, LocalLiveEmit emitUpdate) override;
    void cancel() override {}

    static QString unavailableText();
};
