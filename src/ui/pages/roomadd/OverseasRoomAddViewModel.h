#pragma once

// The room adding sheet: the merchant picks TikTok, Shopee or Facebook, types a streamer, a shop
// or a live video link (or, for Facebook, picks one of the account's own lives from a
// discovery), and the room is resolved on this machine and saved. At most one operation runs;
// a cancelled one drops its result, so the presenter is never told of a room after a cancel.

#include "app/AppState.h"
#include "core/CancellationToken.h"
#include "services/OverseasRoomService.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class OverseasRoomAddViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(QString platform READ platform NOTIFY stateChanged)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY stateChanged)
    Q_PROPERTY(QString facebookMode READ facebookMode NOTIFY stateChanged)
    // [{id, owner, badge, line, isPage, selected, displayName}] in discovery order.
    Q_PROPERTY(QVariantList ownedRooms READ ownedRoomRows NOTIFY stateChanged)
    Q_PROPERTY(QString selectedOwnedID READ selectedOwnedID NOTIFY stateChanged)
    Q_PROPERTY(QString discoveryMessage READ discoveryMessage NOTIFY stateChanged)
    Q_PROPERTY(bool hasQueried READ hasQueried NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool querying READ querying NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool myLiveMode READ myLiveMode NOTIFY stateChanged)
    Q_PROPERTY(bool confirmedEmpty READ confirmedEmpty NOTIFY stateChanged)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY stateChanged)
    Q_PROPERTY(bool primaryDisabled READ primaryDisabled NOTIFY stateChanged)
    Q_PROPERTY(bool showsRequery READ showsRequery NOTIFY stateChanged)
    Q_PROPERTY(QString linkTitle READ linkTitle NOTIFY stateChanged)
    Q_PROPERTY(QString linkPlaceholder READ linkPlaceholder NOTIFY stateChanged)
    Q_PROPERTY(QString linkHint READ linkHint NOTIFY stateChanged)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY stateChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY stateChanged)
    Q_PROPERTY(QString emptySubtitle READ emptySubtitle NOTIFY stateChanged)
    Q_PROPERTY(bool showsLockNote READ showsLockNote NOTIFY stateChanged)
    Q_PROPERTY(int roomListHeight READ roomListHeight NOTIFY stateChanged)
    // The resource bundle the platform marks are read from: the application's own, unless a test
    // names the built one.
    Q_PROPERTY(QString logoBundle READ logoBundle WRITE setLogoBundle NOTIFY logoBundleChanged)
public:
    struct Hooks {
        // The resolving receivers; default: the ones this build has.
        OverseasRoomReceiverFactory receivers;
        // The owned-live discovery; default: the one in the merchant's browser.
        FacebookOwnedLiveDiscovery discovery;
    };
    // Told of the saved room (its id, the platform's live-type code); the sheet stays busy until it ends.
    using SavedHandler = std::function<QCoro::Task<void>(QString roomId, QString liveType)>;

    static const QString facebookWatchPrefix;
    static const QString incompleteDiscoveryMessage;

    explicit OverseasRoomAddViewModel(QObject *parent = nullptr);
    ~OverseasRoomAddViewModel() override;

    void setHooks(Hooks hooks);
    void setOnSaved(SavedHandler handler) { m_onSaved = std::move(handler); }
    void setOnCancel(std::function<void()> handler) { m_onCancel = std::move(handler); }

    AppState *appState() const { return m_appState; }
    void setAppState(AppState *state);
    QString platform() const { return m_platform; }
    QString input() const { return m_input; }
    void setInput(const QString &text);
    QString facebookMode() const { return m_facebookMode; }
    const QList<FacebookOwnedRoom> &ownedRooms() const { return m_ownedRooms; }
    QVariantList ownedRoomRows() const;
    QString selectedOwnedID() const { return m_selectedOwnedID; }
    QString discoveryMessage() const { return m_discoveryMessage; }
    bool hasQueried() const { return m_hasQueried; }
    bool busy() const { return m_busy; }
    bool querying() const { return m_querying; }
    QString error() const { return m_error; }

    bool myLiveMode() const;
    std::optional<FacebookOwnedRoom> ownedRoom() const;
    QString effectiveInput() const;
    bool confirmedEmpty() const;
    QString primaryTitle() const;
    bool primaryDisabled() const;
    bool showsRequery() const { return myLiveMode() && !m_ownedRooms.isEmpty(); }
    QString linkTitle() const;
    QString linkPlaceholder() const;
    QString linkHint() const;
    QString emptyIcon() const;
    QString emptyTitle() const;
    QString emptySubtitle() const;
    bool showsLockNote() const { return !m_hasQueried && !m_querying; }
    int roomListHeight() const { return roomListHeightFor(int(m_ownedRooms.size())); }

    // The rules on their own inputs.
    static QString platformCode(const QString &platform);
    static QString watchAddress(const QString &videoID);
    static int roomListHeightFor(int rooms);

    // The platform's logo file in the resource bundle; empty for Facebook and when missing.
    Q_INVOKABLE QUrl platformLogo(const QString &platform) const;
    static QUrl platformLogo(const QString &platform, const QString &bundle);
    QString logoBundle() const { return m_logoBundle; }
    void setLogoBundle(const QString &bundle);
    Q_INVOKABLE void choosePlatform(const QString &platform);
    Q_INVOKABLE void chooseMode(const QString &mode);
    Q_INVOKABLE void chooseOwnedRoom(const QString &id);
    // The primary button and the Return key.
    Q_INVOKABLE void primaryAction();
    Q_INVOKABLE void add();
    Q_INVOKABLE void discover();
    // The cancel button: the running operation is cancelled, then the presenter is told.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void appStateChanged();
    void stateChanged();
    void logoBundleChanged();

private:
    QCoro::Task<void> runAdd(CancellationToken token, QString platform, QString input,
                             std::optional<FacebookOwnedRoom> ownedRoom);
    QCoro::Task<void> runDiscovery(CancellationToken token);
    void changed() { Q_EMIT stateChanged(); }

    QPointer<AppState> m_appState;
    Hooks m_hooks;
    SavedHandler m_onSaved;
    std::function<void()> m_onCancel;
    QString m_platform = QStringLiteral("tiktok");
    QString m_input;
    QString m_facebookMode = QStringLiteral("link");
    QList<FacebookOwnedRoom> m_ownedRooms;
    QString m_selectedOwnedID;
    QString m_discoveryMessage;
    bool m_hasQueried = false;
    bool m_busy = false;
    bool m_querying = false;
    QString m_error;
    std::optional<CancellationToken> m_operation;
    QString m_logoBundle;
};
