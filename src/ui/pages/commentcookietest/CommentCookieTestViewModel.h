#pragma once

// The overseas platform connection page: the platforms of the capture registry, how each one's
// live connection is made here, and the button that opens the chosen platform's entry page in
// the merchant's browser. It stores nothing and calls no back-end.

#include "capture/CommentPlatformRegistry.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class CommentCookieTestViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // [{id, name, selected}] in registry order.
    Q_PROPERTY(QVariantList platforms READ platformRows NOTIFY stateChanged)
    Q_PROPERTY(int selectedPlatformId READ selectedPlatformId NOTIFY stateChanged)
    Q_PROPERTY(QString note READ note NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
public:
    struct Hooks {
        // Hands an address to the desktop's opener; false when nothing took it. Default: the
        // desktop services.
        std::function<bool(QUrl url)> openUrl;
        // Shows an error text; default: the toast centre.
        std::function<void(QString text)> errorToast;
    };

    explicit CommentCookieTestViewModel(QObject *parent = nullptr);
    void setHooks(Hooks hooks);
    // Tests give the page another registry.
    void setPlatforms(QList<CommentPlatform> platforms);

    QVariantList platformRows() const;
    int selectedPlatformId() const { return m_selected.id; }
    const CommentPlatform &selectedPlatform() const { return m_selected; }
    QString note() const { return noteFor(m_selected.directCommentAdapter()); }
    QString message() const { return m_message; }

    static QString noteFor(std::optional<CommentDirectAdapterKind> adapter);
    static QString openedMessage(const QString &name);
    static QString openFailedMessage(const QString &name);

    Q_INVOKABLE void selectPlatform(int id);
    // The entry button: the confirmation only when the opener took the address, else an error.
    Q_INVOKABLE void openEntry();

Q_SIGNALS:
    void stateChanged();

private:
    Hooks m_hooks;
    QList<CommentPlatform> m_platforms;
    CommentPlatform m_selected;
    QString m_message;
};
