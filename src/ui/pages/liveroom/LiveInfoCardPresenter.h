#pragma once

#include "LiveRoomViewModel.h"
#include "models/LiveModels.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>

class LiveRoomState;

// What the live information card and the start overlay read of the page.
struct LiveInfoCardInput {
    bool hasRoom = false;
    bool isSelectedRoomActive = false;
    QString liveRecordId;
    LiveSocketStatus socketStatus = LiveSocketStatus::Idle;
    QString roomStatusText;
    // The page's error; the connection's status text when a failed start left its reason there.
    QString errorText;
    int reconnectCount = 0;
    std::optional<PlatformBroadcastStatus> platformBroadcastStatus;
    bool isStarting = false;
    bool isFinishingTerminal = false;
    bool isRefreshingSocket = false;
};

// The theme colour a status pill is drawn in.
namespace LiveStatusRole {
Q_NAMESPACE
QML_ELEMENT
enum Role { Muted, Success, Accent, Danger };
Q_ENUM_NS(Role)
} // namespace LiveStatusRole

// What they show. Texts are untranslated (the views look them up).
struct LiveInfoCardView {
    QString platformStatusText;
    LiveStatusRole::Role platformStatusRole = LiveStatusRole::Muted;
    bool platformStatusShowsDot = false;
    QString commentStatusText;
    LiveStatusRole::Role commentStatusRole = LiveStatusRole::Muted;
    bool commentStatusShowsDot = false;
    QString liveButtonTitle;
    bool liveButtonEnabled = false;
    bool reconnectEnabled = false;
    bool showsStartOverlay = false;
    QString startOverlayTitle;
    // Empty while the platform has not confirmed the broadcast.
    QString startOverlaySubtitle;
    bool operator==(const LiveInfoCardView &) const = default;
};

// The live information card's decisions: the platform and comment connection pills, the live and
// reconnect buttons, the room header, and the start overlay that covers the page while a live
// starts. It follows the page's view model and the live's state; the views only lay it out.
class LiveInfoCardPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LiveRoomViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    Q_PROPERTY(bool hasRoom READ hasRoom NOTIFY changed)
    // The selected room's name (plain text, not looked up), or the untranslated placeholder.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool titleIsPlaceholder READ titleIsPlaceholder NOTIFY changed)
    // The room picture: its address when it is a web address, else empty, and the platform's initial.
    Q_PROPERTY(QUrl roomPictureUrl READ roomPictureUrl NOTIFY changed)
    Q_PROPERTY(QString roomInitial READ roomInitial NOTIFY changed)
    // The platform line, untranslated: the prefix, the platform label and the room's identity.
    Q_PROPERTY(QString platformLine READ platformLine NOTIFY changed)
    Q_PROPERTY(QString platformStatusText READ platformStatusText NOTIFY changed)
    Q_PROPERTY(LiveStatusRole::Role platformStatusRole READ platformStatusRole NOTIFY changed)
    Q_PROPERTY(bool platformStatusShowsDot READ platformStatusShowsDot NOTIFY changed)
    Q_PROPERTY(QString commentStatusText READ commentStatusText NOTIFY changed)
    Q_PROPERTY(LiveStatusRole::Role commentStatusRole READ commentStatusRole NOTIFY changed)
    Q_PROPERTY(bool commentStatusShowsDot READ commentStatusShowsDot NOTIFY changed)
    Q_PROPERTY(QString liveButtonTitle READ liveButtonTitle NOTIFY changed)
    Q_PROPERTY(bool liveButtonEnabled READ liveButtonEnabled NOTIFY changed)
    Q_PROPERTY(QString reconnectButtonTitle READ reconnectButtonTitle CONSTANT)
    Q_PROPERTY(bool reconnectEnabled READ reconnectEnabled NOTIFY changed)
    Q_PROPERTY(bool showsStartOverlay READ showsStartOverlay NOTIFY changed)
    Q_PROPERTY(QString startOverlayTitle READ startOverlayTitle NOTIFY changed)
    Q_PROPERTY(QString startOverlaySubtitle READ startOverlaySubtitle NOTIFY changed)
    // Every text each pill may take while a room is chosen (untranslated): the card keeps room
    // for the widest, so a status that changes never moves what lies below the card.
    Q_PROPERTY(QStringList platformStatusTexts READ platformStatusTexts CONSTANT)
    Q_PROPERTY(QStringList commentStatusTexts READ commentStatusTexts CONSTANT)
public:
    static const QString noRoomTitle;
    static const QString platformLinePrefixText;
    static const QString clientNotStartedText;
    static const QString broadcastConfirmedText;
    static const QString platformNotLiveText;
    static const QString statusUnavailableText;
    static const QString verifyingText;
    static const QString reconnectingText;
    // "Reconnecting" with the attempt and the ladder's length, e.g. 2/3.
    static const QString reconnectingAttemptTemplate;
    static const QString readyText;
    static const QString connectingText;
    static const QString connectFailedText;
    static const QString disconnectedText;
    static const QString notConnectedText;
    static const QString startLiveTitle;
    static const QString finishLiveTitle;
    static const QString reconnectTitle;
    static const QString overlayVerifyingTitle;
    // The reconnect attempt texts of the live session begin with this.
    static const QString reconnectAttemptPrefix;

    explicit LiveInfoCardPresenter(QObject *parent = nullptr);

    static QString platformStatusTextFor(const LiveInfoCardInput &input);
    static QString commentStatusTextFor(const LiveInfoCardInput &input);
    // From the drop until the ladder gives up or the comments are back, whatever step the
    // attempt is at (waiting, verifying the room, connecting, its failure before the next wait).
    static bool isReconnecting(const LiveInfoCardInput &input);
    static LiveStatusRole::Role socketStatusColorRole(LiveSocketStatus socketStatus);
    static LiveInfoCardView describe(const LiveInfoCardInput &input);
    // Every text the card and the overlay may show, for the catalogs.
    static QStringList shownTexts();
    static QStringList platformStatusTexts();
    static QStringList commentStatusTexts();

    LiveRoomViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(LiveRoomViewModel *viewModel);
    const LiveInfoCardInput &input() const { return m_input; }
    const LiveInfoCardView &view() const { return m_view; }

    bool hasRoom() const { return m_input.hasRoom; }
    QString title() const;
    // No room, or a room with neither name nor number: the title is a text of the app's own.
    bool titleIsPlaceholder() const { return !m_input.hasRoom || m_titleIsPlaceholder; }
    QUrl roomPictureUrl() const { return m_roomPictureUrl; }
    QString roomInitial() const { return m_roomInitial; }
    QString platformLine() const { return m_platformLine; }
    QString platformStatusText() const { return m_view.platformStatusText; }
    LiveStatusRole::Role platformStatusRole() const { return m_view.platformStatusRole; }
    bool platformStatusShowsDot() const { return m_view.platformStatusShowsDot; }
    QString commentStatusText() const { return m_view.commentStatusText; }
    LiveStatusRole::Role commentStatusRole() const { return m_view.commentStatusRole; }
    bool commentStatusShowsDot() const { return m_view.commentStatusShowsDot; }
    QString liveButtonTitle() const { return m_view.liveButtonTitle; }
    bool liveButtonEnabled() const { return m_view.liveButtonEnabled; }
    QString reconnectButtonTitle() const { return reconnectTitle; }
    bool reconnectEnabled() const { return m_view.reconnectEnabled; }
    bool showsStartOverlay() const { return m_view.showsStartOverlay; }
    QString startOverlayTitle() const { return m_view.startOverlayTitle; }
    QString startOverlaySubtitle() const { return m_view.startOverlaySubtitle; }

    // The live button: finishes the selected room's running live, else starts one on it.
    Q_INVOKABLE void pressLiveButton();
    // The reconnect button: reconnects the running live's comments by hand.
    Q_INVOKABLE void pressReconnectButton();

Q_SIGNALS:
    void viewModelChanged();
    void changed();

private:
    void followState();
    void refresh();

    QPointer<LiveRoomViewModel> m_viewModel;
    QPointer<LiveRoomState> m_state;
    LiveInfoCardInput m_input;
    LiveInfoCardView m_view = describe({});
    QString m_title;
    bool m_titleIsPlaceholder = false;
    QUrl m_roomPictureUrl;
    QString m_roomInitial;
    QString m_platformLine;
};
