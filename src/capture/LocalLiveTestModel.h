#pragma once

// The local capture test console's model of one platform tab: queries and connects a receiver
// directly, keeps the latest comments and counters, the saved rooms, and writes diagnostic lines.

#include "LocalLiveReceiver.h"
#include "facebook/FacebookDiscovery.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariantList>
#include <deque>
#include <memory>

class FacebookChromiumBootstrap;

// The latest comments, oldest first.
class LocalLiveCommentList : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, UserIDRole, UserNameRole, TextRole, InitialRole, ReceivedAtRole };
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void append(const LocalLiveComment &comment, qsizetype limit);
    void clear();
    const std::deque<LocalLiveComment> &comments() const { return m_comments; }

private:
    std::deque<LocalLiveComment> m_comments;
};

class LocalLiveTestModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString platform READ platform CONSTANT)
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString activity READ activity NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)
    Q_PROPERTY(int initial READ initial NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(QString subsequentText READ subsequentText NOTIFY changed)
    Q_PROPERTY(bool canConnect READ canConnect NOTIFY changed)
    Q_PROPERTY(QVariantMap room READ roomCard NOTIFY changed)
    Q_PROPERTY(QVariantList savedRooms READ savedRoomList NOTIFY changed)
    Q_PROPERTY(QObject *comments READ commentList CONSTANT)
    Q_PROPERTY(bool facebookMyLive READ facebookMyLive WRITE setFacebookMyLive NOTIFY changed)
    Q_PROPERTY(QVariantList facebookRooms READ facebookRoomList NOTIFY changed)
    Q_PROPERTY(QString selectedFacebookID READ selectedFacebookID WRITE setSelectedFacebookID NOTIFY changed)
public:
    using ReceiverMaker = std::function<std::shared_ptr<LocalLiveReceiver>()>;

    LocalLiveTestModel(QString platform, QString input, QObject *parent = nullptr);
    // With the receivers of `makeReceiver` instead of the platform's own.
    LocalLiveTestModel(QString platform, QString input, ReceiverMaker makeReceiver, QObject *parent = nullptr);
    ~LocalLiveTestModel() override;

    QString platform() const { return m_platform; }
    bool available() const { return static_cast<bool>(m_makeReceiver); }
    QString input() const { return m_input; }
    void setInput(const QString &input);
    bool checking() const { return m_checking; }
    bool running() const { return m_running; }
    bool connected() const { return m_connected; }
    QString status() const { return m_status; }
    QString activity() const { return m_activity; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }
    int total() const { return m_total; }
    int initial() const { return m_initial; }
    // The counters as whole sentences in Chinese; the view translates each as one text.
    QString totalText() const;
    QString subsequentText() const;
    bool canConnect() const;
    std::optional<LocalLiveRoom> room() const { return m_room; }
    const QList<LocalLiveRoom> &savedRooms() const { return m_savedRooms; }
    QVariantMap roomCard() const;
    QVariantList savedRoomList() const;
    QObject *commentList() { return &m_comments; }
    const LocalLiveCommentList &comments() const { return m_comments; }

    Q_INVOKABLE void perform(bool connect);
    Q_INVOKABLE void stop();
    Q_INVOKABLE void select(int savedIndex);
    Q_INVOKABLE void inputChanged();
    Q_INVOKABLE void forget();
    // The Facebook tab: the connection mode, the discovery of the account's own lives, and the
    // local Facebook sign-out.
    Q_INVOKABLE void facebookModeChanged();
    Q_INVOKABLE void discoverFacebook();
    Q_INVOKABLE void logoutFacebook();
    bool facebookMyLive() const { return m_facebookMyLive; }
    void setFacebookMyLive(bool myLive);
    QString selectedFacebookID() const { return m_selectedFacebookID; }
    void setSelectedFacebookID(const QString &id);
    const QList<FacebookOwnedRoom> &facebookRooms() const { return m_facebookRooms; }
    QVariantList facebookRoomList() const;
    std::optional<FacebookOwnedRoom> facebookSelection() const;

    static void stopAll();
    // Which receiver a platform word gets; absent for platforms whose receiver is not in this build.
    static ReceiverMaker receiverMaker(const QString &platform);
    static QString unavailableText(const QString &platform);
    static constexpr qsizetype commentLimit = 500;
    static constexpr qsizetype savedRoomLimit = 50;
    // Where diagnostic lines go; standard output unless a test redirects them.
    static std::function<void(const QByteArray &)> &diagnosticSink();
    // How a line's message is put in the interface language (the application sets its catalog
    // lookup; left alone, messages stay in their Chinese source).
    static std::function<QString(const QString &)> &messageTranslator();
    // Shown instead of connecting when a development build has no Shopee double to reach.
    static QString missingShopeeDoubleText();

Q_SIGNALS:
    void changed();

private:
    void apply(const LocalLiveUpdate &update);
    void save(LocalLiveRoom room);
    void persist();
    void trace(const LocalLiveUpdate &update);
    void log(QJsonObject line);
    void countsLine(const QString &kind);
    QString inputKey() const;
    QString roomsKey() const;

    QString m_platform;
    ReceiverMaker m_makeReceiver;
    QString m_input;
    bool m_checking = false;
    std::optional<LocalLiveRoom> m_room;
    QList<LocalLiveRoom> m_savedRooms;
    bool m_running = false;
    bool m_connected = false;
    QString m_status;
    QString m_activity;
    LocalLiveCommentList m_comments;
    int m_total = 0;
    int m_initial = 0;
    std::optional<QString> m_error;
    std::shared_ptr<LocalLiveReceiver> m_receiver;
    bool m_facebookMyLive = false;
    QList<FacebookOwnedRoom> m_facebookRooms;
    QString m_selectedFacebookID;
    std::shared_ptr<FacebookChromiumBootstrap> m_facebookBrowser;
    // The Facebook tab builds its receivers itself (its browser reports progress to this tab).
    bool m_ownFacebookReceivers = false;
    // The platform's own receivers, which reach the real hosts unless a double stands in.
    bool m_defaultReceivers = false;
    QUuid m_generation = QUuid::createUuid();
};

// The console: one model per platform word, started and stopped as the console comes and goes.
class LocalLiveTestConsole : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *tiktok READ tiktok CONSTANT)
    Q_PROPERTY(QObject *shopee READ shopee CONSTANT)
    Q_PROPERTY(QObject *facebook READ facebook CONSTANT)
public:
    explicit LocalLiveTestConsole(QObject *parent = nullptr);
    LocalLiveTestModel *tiktok() { return &m_tiktok; }
    LocalLiveTestModel *shopee() { return &m_shopee; }
    LocalLiveTestModel *facebook() { return &m_facebook; }
    // Connects TikTok and then Shopee when the process was started with "--local-live-autostart".
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();

    static QString exampleTikTokUser();
    static QString exampleShopeeLink();

private:
    LocalLiveTestModel m_tiktok;
    LocalLiveTestModel m_shopee;
    LocalLiveTestModel m_facebook;
    // Between appeared() and disappeared(): the view may report one showing more than once.
    bool m_onScreen = false;
};
