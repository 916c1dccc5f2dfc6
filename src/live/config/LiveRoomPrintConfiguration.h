#pragma once

// Loads the selected room's print configuration from the back-end service and rebinds the room's
// tag template and comment formats. UI thread only; every wait is a request, and a result that
// arrives for another room, another account or an older load is dropped.

#include "live/config/LiveRoomPrintConfigState.h"

#include "api/APIClient.h"
#include "core/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

enum class LiveSettingsDestination { tagTemplates, danmuTemplates };

// What the configuration needs of the page and the application around it.
class LiveRoomPrintConfigurationHost {
public:
    virtual ~LiveRoomPrintConfigurationHost() = default;
    // The signed-in account's id; empty when nobody is signed in.
    virtual QString currentUserId() const = 0;
    // Changes whenever the signed-in account changes.
    virtual qint64 accountRevision() const = 0;
    // A client of the current session.
    virtual APIClient makeAPIClient() const = 0;
    virtual std::optional<RoomListItem> selectedRoom() const = 0;
    // The page's error line.
    virtual void setErrorText(const QString &text) = 0;
    // Shown with the kind the toast policy derives from the text; not shown when it gives none.
    virtual void showToast(const QString &text) = 0;
    // Opens the settings workspace at the given place.
    virtual void openSettings(LiveSettingsDestination destination) = 0;
};

// Where a load reads the room's configuration and the account's tag templates and comment
// formats: the back-end services over the host's client, unless a test or a second road gives
// another.
class LiveRoomPrintConfigReader {
public:
    virtual ~LiveRoomPrintConfigReader() = default;
    virtual QCoro::Task<RoomPrintConfigResponse> roomConfiguration(QString roomId) = 0;
    virtual QCoro::Task<QList<TagTemplateItem>> tagTemplates(QString userId) = 0;
    virtual QCoro::Task<QList<CommentTemplateItem>> danmuTemplates(CancellationToken cancellation) = 0;
};

class LiveRoomPrintConfiguration : public QObject {
    Q_OBJECT
    // What the cards and pickers bind to.
    Q_PROPERTY(bool isLoadingRoomTemplate READ isLoadingRoomTemplate NOTIFY stateChanged)
    Q_PROPERTY(QString roomPrintConfigLoadError READ roomPrintConfigLoadError NOTIFY stateChanged)
    Q_PROPERTY(bool hasRoomTemplate READ hasRoomTemplate NOTIFY stateChanged)
    Q_PROPERTY(QString currentTagTemplateId READ currentTagTemplateId NOTIFY stateChanged)
    Q_PROPERTY(QString currentTagTemplateName READ currentTagTemplateName NOTIFY stateChanged)
    Q_PROPERTY(qint64 printTagWidth READ printTagWidth NOTIFY stateChanged)
    Q_PROPERTY(qint64 printTagHeight READ printTagHeight NOTIFY stateChanged)
    Q_PROPERTY(qint64 printTagDPI READ printTagDPI NOTIFY stateChanged)
    Q_PROPERTY(QStringList currentCommentTemplateNames READ currentCommentTemplateNames NOTIFY stateChanged)
    Q_PROPERTY(QString commentFormatSummary READ commentFormatSummary NOTIFY stateChanged)
    Q_PROPERTY(bool tagTemplateCardFlash READ tagTemplateCardFlash NOTIFY stateChanged)
    Q_PROPERTY(bool showTagTemplatePicker READ showTagTemplatePicker NOTIFY stateChanged)
    Q_PROPERTY(QString pendingTagTemplateId READ pendingTagTemplateId NOTIFY stateChanged)
    Q_PROPERTY(bool isSwitchingTagTemplate READ isSwitchingTagTemplate NOTIFY stateChanged)
    Q_PROPERTY(bool showCommentTemplatePicker READ showCommentTemplatePicker NOTIFY stateChanged)
    Q_PROPERTY(bool isSwitchingCommentTemplates READ isSwitchingCommentTemplates NOTIFY stateChanged)
    // What the cards and pickers show, decided here.
    Q_PROPERTY(bool roomSelected READ roomSelected NOTIFY stateChanged)
    Q_PROPERTY(Accessory tagTemplateCardAccessory READ tagTemplateCardAccessory NOTIFY stateChanged)
    Q_PROPERTY(Accessory commentFormatCardAccessory READ commentFormatCardAccessory NOTIFY stateChanged)
    Q_PROPERTY(bool facebookTemplateWarning READ facebookTemplateWarning NOTIFY stateChanged)
    Q_PROPERTY(bool roomTemplateOutdated READ roomTemplateOutdated NOTIFY stateChanged)
    Q_PROPERTY(QString currentTagTemplateCardName READ currentTagTemplateCardName NOTIFY stateChanged)
    Q_PROPERTY(bool currentTagTemplateNameIsPlaceholder READ currentTagTemplateNameIsPlaceholder NOTIFY stateChanged)
    Q_PROPERTY(bool boundTagTemplateMissing READ boundTagTemplateMissing NOTIFY stateChanged)
    Q_PROPERTY(QString boundTagTemplateNotice READ boundTagTemplateNotice NOTIFY stateChanged)
    Q_PROPERTY(QString currentTagSizeLine READ currentTagSizeLine NOTIFY stateChanged)
    Q_PROPERTY(QString currentTagInstructionLine READ currentTagInstructionLine NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap currentLabelThumbnail READ currentLabelThumbnail NOTIFY stateChanged)
    Q_PROPERTY(bool hasSelectableTagTemplates READ hasSelectableTagTemplates NOTIFY stateChanged)
    Q_PROPERTY(QVariantList tagTemplatePickerCards READ tagTemplatePickerCardList NOTIFY stateChanged)
    Q_PROPERTY(QString tagTemplatePickerSubtitle READ tagTemplatePickerSubtitle NOTIFY stateChanged)
    Q_PROPERTY(QVariantList commentTemplatePickerCards READ commentTemplatePickerCardList NOTIFY stateChanged)
    Q_PROPERTY(QString commentTemplatePickerSubtitle READ commentTemplatePickerSubtitle NOTIFY stateChanged)
    Q_PROPERTY(QString commentFormatEmptyText READ commentFormatEmptyText NOTIFY stateChanged)
public:
    static const QString loadFailurePrefix;
    static const QString configurationChangingMessage;
    static const QString configurationMismatchMessage;
    static const QString incompleteTagTemplateMessage;
    static const QString facebookUsernameMessage;
    static const QString commentTemplatesClearedMessage;
    static const QString commentTemplatesUpdatedMessage;
    static const QString commentTemplateListPath;
    // Reads of the configuration that may disagree before a load gives up.
    static constexpr int maximumAttempts = 3;

    explicit LiveRoomPrintConfiguration(LiveRoomPrintConfigurationHost &host, QObject *parent = nullptr);

    // The loads that start from now on read through `reader`; null: the back-end services.
    void setReader(std::shared_ptr<LiveRoomPrintConfigReader> reader) { m_reader = std::move(reader); }

    const LiveRoomPrintConfigState &state() const { return m_state; }
    bool isLoadingRoomTemplate() const { return m_state.isLoadingRoomTemplate; }
    QString roomPrintConfigLoadError() const { return m_state.roomPrintConfigLoadError; }
    bool hasRoomTemplate() const { return m_state.hasRoomTemplate; }
    QString currentTagTemplateId() const { return m_state.currentTagTemplateId; }
    QString currentTagTemplateName() const { return m_state.currentTagTemplateName; }
    qint64 printTagWidth() const { return m_state.printTagWidth; }
    qint64 printTagHeight() const { return m_state.printTagHeight; }
    qint64 printTagDPI() const { return m_state.printTagDPI; }
    QStringList currentCommentTemplateNames() const { return m_state.currentCommentTemplateNames; }
    QString commentFormatSummary() const;
    bool tagTemplateCardFlash() const { return m_state.tagTemplateCardFlash; }
    bool showTagTemplatePicker() const { return m_state.showTagTemplatePicker; }
    QString pendingTagTemplateId() const { return m_state.pendingTagTemplateId; }
    bool isSwitchingTagTemplate() const { return m_state.isSwitchingTagTemplate; }
    bool showCommentTemplatePicker() const { return m_state.showCommentTemplatePicker; }
    bool isSwitchingCommentTemplates() const { return m_state.isSwitchingCommentTemplates; }
    bool roomSelected() const;
    // What a card shows at its end: nothing, a spinner while its binding is saved, or its switch.
    enum Accessory { NoAccessory, Progress, Switch };
    Q_ENUM(Accessory)
    Accessory tagTemplateCardAccessory() const;
    Accessory commentFormatCardAccessory() const;
    bool facebookTemplateWarning() const;
    bool roomTemplateOutdated() const { return m_state.roomTemplateOutdated; }
    QString currentTagTemplateCardName() const { return LiveRoomPrintConfig::currentTagTemplateCardName(m_state); }
    bool currentTagTemplateNameIsPlaceholder() const { return m_state.currentTagTemplateNameIsPlaceholder; }
    bool boundTagTemplateMissing() const { return m_state.boundTagTemplateMissing; }
    QString boundTagTemplateNotice() const { return LiveRoomPrintConfig::boundTagTemplateNotice(m_state); }
    // "60 × 40 mm · 203 DPI"
    QString currentTagSizeLine() const;
    // "打印指令 TSPL"
    QString currentTagInstructionLine() const;
    // {width, height, rotated, elements} of the card's label picture, for the room's live type.
    QVariantMap currentLabelThumbnail() const;
    bool hasSelectableTagTemplates() const { return !LiveRoomPrintConfig::selectableTagTemplates(m_state).isEmpty(); }
    QVariantList tagTemplatePickerCardList() const;
    QString tagTemplatePickerSubtitle() const;
    QVariantList commentTemplatePickerCardList() const;
    QString commentTemplatePickerSubtitle() const;
    // Shown in place of the chips when no format is bound: "未选择弹幕格式" with a bound tag
    // template, "未配置" without.
    QString commentFormatEmptyText() const;
    static const QString tagTemplatePickerSubtitleTemplate;
    static const QString commentTemplatePickerSubtitleTemplate;
    static const QString noCommentFormatSelected;
    static const QString instructionLinePrefix;
    // The page tells the cards that its room selection changed (they read it through the host).
    Q_INVOKABLE void selectedRoomChanged() { Q_EMIT stateChanged(); }

    // For the page's own writers (reset on account change, picker flags); emit stateChanged() after.
    LiveRoomPrintConfigState &mutableState() { return m_state; }

    // Loads and applies the room's configuration. True when it was applied and binds a usable
    // tag template; false when it was not applied (failure reported) or is unusable.
    QCoro::Task<bool> loadRoomPrintConfig(QString roomId, CancellationToken cancellation = CancellationToken::none());
    // Every configuration field back to its first value; nothing is sent.
    void resetRoomPrintConfigState();
    // Makes every running load drop its result (account change, page teardown).
    void invalidateRunningLoads();

    // ---- current tag template card ----
    // Blinks the card (a live cannot start without a template): lit on the next turn of the event
    // loop, dark again after flashDuration. A newer request restarts it; older steps do nothing.
    Q_INVOKABLE void flashCurrentTagTemplateCard();
    static constexpr int flashDurationMilliseconds = 950;

    // ---- tag template picker ----
    Q_INVOKABLE void openTagTemplatePicker();
    Q_INVOKABLE void closeTagTemplatePicker();
    // A card tap: highlights the template; a Facebook room whose layout prints user names is warned.
    void selectPendingTagTemplate(const TagTemplateItem &item);
    // The same for the card of the given id (a template offered in the picker).
    Q_INVOKABLE void selectPendingTagTemplateId(const QString &id);
    // After the offered ids or the bound id changed while the picker is open.
    void refreshPendingTagTemplateSelection();
    // "Use this template": binds the effective selection, then closes the picker whatever happened.
    QCoro::Task<void> confirmTagTemplatePicker();
    Q_INVOKABLE void confirmTagTemplatePickerPressed();
    // Binds the template to the selected room and reloads its configuration; reports by toast and
    // the page's error line, never throws.
    QCoro::Task<void> switchTagTemplate(TagTemplateItem item);
    Q_INVOKABLE void manageTagTemplates();

    // ---- comment format picker ----
    Q_INVOKABLE void openCommentTemplatePicker();
    Q_INVOKABLE void closeCommentTemplatePicker();
    Q_INVOKABLE void toggleCommentTemplate(const QString &id);
    // "Apply": saves the ticked formats; closes the picker when the room's binding is the ticked one.
    QCoro::Task<bool> applyCommentTemplatePicker();
    Q_INVOKABLE void applyCommentTemplatePickerPressed();
    // True when the room's binding equals `ids` afterwards (saved, or nothing to save).
    QCoro::Task<bool> switchCommentTemplates(QSet<QString> ids);
    Q_INVOKABLE void manageCommentTemplates();

    // The account's comment formats, in the service's order (no body is sent).
    static QCoro::Task<QList<CommentTemplateItem>> fetchCommentTemplates(APIClient client,
                                                                           CancellationToken cancellation);

Q_SIGNALS:
    void stateChanged();

private:
    struct LoadGuard;
    bool isCurrent(const QUuid &generation, const QString &roomId, qint64 revision) const;
    QCoro::Task<LiveRoomPrintConfigurationSnapshot> readStableSnapshot(QString roomId, QString userId,
                                                                       QUuid generation, qint64 revision,
                                                                       CancellationToken cancellation, bool *stale);

    LiveRoomPrintConfigurationHost &m_host;
    LiveRoomPrintConfigState m_state;
    std::shared_ptr<LiveRoomPrintConfigReader> m_reader;
};
