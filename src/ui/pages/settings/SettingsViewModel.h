#pragma once

#include "CommentRuleEditor.h"
#include "SettingsRules.h"
#include "TagTemplateEditor.h"
#include "SettingsRowListModel.h"
#include "app/AppState.h"
#include "core/CancellationToken.h"
#include "printing/transport/PrinterService.h"
#include "services/DomainServices.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

// Everything the settings workspace edits for the signed-in account: the rooms and the selected
// room's print configuration, the tag and comment rule templates, the mapping groups, the sort and
// blacklist settings and the printer card. Loads in one guarded sequence; every change of a
// resource rooms share runs under one mutation guard. UI thread only; nothing throws out of it.
class SettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(QString activeTab READ activeTabName NOTIFY stateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingRoomSetting READ isLoadingRoomSetting NOTIFY stateChanged)
    Q_PROPERTY(bool isSavingRoomConfiguration READ isSavingRoomConfiguration NOTIFY stateChanged)
    Q_PROPERTY(bool isConfigurationMutationInFlight READ isConfigurationMutationInFlight NOTIFY stateChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    // Room page
    Q_PROPERTY(QString roomSearch READ roomSearch WRITE setRoomSearch NOTIFY stateChanged)
    Q_PROPERTY(QString roomPlatform READ roomPlatform NOTIFY stateChanged)
    Q_PROPERTY(QVariantList platformOptions READ platformOptions CONSTANT)
    Q_PROPERTY(QString selectedRoomId READ selectedRoomId NOTIFY stateChanged)
    // [{id, displayName, handle, active, canDelete}] of the filtered rooms.
    Q_PROPERTY(QVariantList roomRows READ roomRows NOTIFY stateChanged)
    // The row of the room the configuration edits: the selected room while the list shows it;
    // empty while the search or the platform hides it, and then there is nothing to edit or save.
    Q_PROPERTY(QVariantMap editedRoom READ editedRoom NOTIFY stateChanged)
    Q_PROPERTY(QString selectedRoomTemplateId READ selectedRoomTemplateId NOTIFY stateChanged)
    // The room's template is not among the account's (it was deleted): what the page says of it,
    // empty otherwise.
    Q_PROPERTY(QString selectedRoomTemplateNotice READ selectedRoomTemplateNotice NOTIFY stateChanged)
    // [{id, name, sizeText, instruction, selected, labelWidth, labelHeight, rotated, elements}]
    Q_PROPERTY(QVariantList tagTemplateCards READ tagTemplateCards NOTIFY stateChanged)
    // [{id, name, selected}]
    Q_PROPERTY(QVariantList mappingChips READ mappingChips NOTIFY stateChanged)
    Q_PROPERTY(QVariantList commentChips READ commentChips NOTIFY stateChanged)
    Q_PROPERTY(QString postageText READ postageText NOTIFY stateChanged)
    Q_PROPERTY(bool canIncreasePostage READ canIncreasePostage NOTIFY stateChanged)
    Q_PROPERTY(bool canDecreasePostage READ canDecreasePostage NOTIFY stateChanged)
    Q_PROPERTY(int roomPrintSpeedMode READ roomPrintSpeedModeValue NOTIFY stateChanged)
    Q_PROPERTY(QVariantList printSpeedOptions READ printSpeedOptions CONSTANT)
    Q_PROPERTY(bool canSaveRoomConfiguration READ canSaveRoomConfiguration NOTIFY stateChanged)
    Q_PROPERTY(bool facebookRoomTemplateWarning READ facebookRoomTemplateWarning NOTIFY stateChanged)
    // Mapping page: [{id, name, summary, active}] and the editor.
    Q_PROPERTY(QVariantList mappingRows READ mappingRows NOTIFY stateChanged)
    Q_PROPERTY(QString editingMappingId READ editingMappingId NOTIFY stateChanged)
    Q_PROPERTY(QString mappingName READ mappingName WRITE setMappingName NOTIFY stateChanged)
    // [{id, text, value}]
    Q_PROPERTY(QVariantList mappingEntryRows READ mappingEntryRows NOTIFY stateChanged)
    // The same rows for the editor's grid, updated in place while the merchant types.
    Q_PROPERTY(SettingsRowListModel *mappingEntryModel READ mappingEntryModel CONSTANT)
    // Shelf page: [{id, position, code, start, end}]
    Q_PROPERTY(QVariantList shelfRows READ shelfRows NOTIFY stateChanged)
    Q_PROPERTY(SettingsRowListModel *shelfRowModel READ shelfRowModel CONSTANT)
    Q_PROPERTY(bool refreshIndexNumber READ refreshIndexNumber WRITE setRefreshIndexNumber NOTIFY stateChanged)
    // Blacklist page
    Q_PROPERTY(int blacklistMode READ blacklistMode WRITE setBlacklistMode NOTIFY stateChanged)
    Q_PROPERTY(int blackLevel READ blackLevel WRITE setBlackLevel NOTIFY stateChanged)
    Q_PROPERTY(QString blackLevelDescription READ blackLevelDescription NOTIFY stateChanged)
    // Printer card: [{id, name}]
    Q_PROPERTY(QVariantList printers READ printerRows NOTIFY stateChanged)
    Q_PROPERTY(QString selectedPrinterId READ selectedPrinterId WRITE setSelectedPrinterId NOTIFY stateChanged)
    Q_PROPERTY(QString connectedPrinterId READ connectedPrinterId NOTIFY stateChanged)
    Q_PROPERTY(QString printerStatus READ printerStatus NOTIFY stateChanged)
    Q_PROPERTY(bool isPrinterBusy READ isPrinterBusy NOTIFY stateChanged)
    // The comment rule tab's editor.
    Q_PROPERTY(CommentRuleEditor *commentEditor READ commentEditor CONSTANT)
    // The tag template tab's editor.
    Q_PROPERTY(TagTemplateEditor *tagEditor READ tagEditor CONSTANT)
    friend class TagTemplateEditor;
public:
    TagTemplateEditor *tagEditor() const { return m_tagEditor; }
    using Invalidation = std::function<QCoro::Task<void>(RoomConfigurationInvalidation)>;
    struct PrinterOperations {
        std::function<QCoro::Task<PrinterListResult>()> listPrinters;
        std::function<QCoro::Task<PrinterDevice>(QString id)> connect;
        std::function<QCoro::Task<>()> disconnect;
        std::function<QCoro::Task<std::optional<PrinterDevice>>()> connectedDevice;
    };
    struct Hooks {
        // Shows a text with the kind "success" or "error"; default: the toast centre.
        std::function<void(QString text, QString kind)> toast;
        // Default: the process-wide printer service.
        PrinterOperations printers;
    };

    // Texts the workspace shows.
    static const QString signedOutMessage;
    static const QString loadFailedMessage;
    static const QString busyMessage;
    static const QString accountChangedMessage;
    static const QString resourcesIncompleteMessage;
    static const QString chooseRoomMessage;
    static const QString roomSettingLoadingMessage;
    static const QString chooseTagTemplateMessage;
    static const QString tagTemplateIncompleteMessage;
    static const QString otherRoomAnswerMessage;
    static const QString roomMissingMessage;
    static const QString roomDeletedMessage;
    static const QString choosePrinterMessage;
    static const QString printerConnectedMessage;
    static const QString printerConnectedNamedMessage;
    static const QString printerDisconnectedMessage;
    static const QString notConnectedStatus;
    static const QString connectedStatus;
    static const QString sortSavedMessage;
    static const QString blacklistSavedMessage;
    static const QString sortNotLoadedMessage;
    static const QString blacklistNotLoadedMessage;
    static const QString mappingWithoutIdSaveMessage;
    static const QString mappingWithoutIdDeleteMessage;
    static const QString mappingWithoutIdBindMessage;
    static constexpr qint64 templatePageSize = 100;
    // Pages read at most when every page brings new ids; far beyond any account.
    static constexpr qint64 maxTemplatePages = 10'000;

    explicit SettingsViewModel(QObject *parent = nullptr);
    ~SettingsViewModel() override;
    void setHooks(Hooks hooks);

    AppState *appState() const { return m_appState; }
    void setAppState(AppState *state);
    Invalidation onRoomConfigurationInvalidated;

    // ---- state ----
    SettingsTab activeTab() const { return m_activeTab; }
    void setActiveTab(SettingsTab tab);
    QString activeTabName() const { return SettingsTabs::rawValue(m_activeTab); }
    bool isLoading() const { return m_isLoading; }
    bool hasLoaded() const { return m_hasLoaded; }
    const SettingsAuthoritativeResourceState &authoritativeResourceState() const { return m_authoritative; }
    bool isLoadingRoomSetting() const { return m_isLoadingRoomSetting; }
    bool isSavingRoomConfiguration() const { return m_isSavingRoomConfiguration; }
    bool isConfigurationMutationInFlight() const { return m_isConfigurationMutationInFlight; }
    QString statusMessage() const { return m_statusMessage; }
    QString errorMessage() const { return m_errorMessage; }
    const QList<RoomListItem> &rooms() const { return m_rooms; }
    QString roomSearch() const { return m_roomSearch; }
    void setRoomSearch(const QString &text);
    QString roomPlatform() const { return m_roomPlatform; }
    QString selectedRoomId() const { return m_selectedRoomId; }
    const Decimal &firstOrderPostage() const { return m_firstOrderPostage; }
    void setFirstOrderPostage(const Decimal &value);
    QString selectedRoomTemplateId() const { return m_selectedRoomTemplateId; }
    void setSelectedRoomTemplateId(const QString &id);
    const QStringList &selectedRoomCommentIds() const { return m_selectedRoomCommentIds; }
    void setSelectedRoomCommentIds(const QStringList &ids);
    const QStringList &selectedRoomMappingIds() const { return m_selectedRoomMappingIds; }
    void setSelectedRoomMappingIds(const QStringList &ids);
    RoomPrintSpeedMode roomPrintSpeedMode() const { return m_roomPrintSpeedMode; }
    void setRoomPrintSpeedMode(RoomPrintSpeedMode mode);
    const QList<TagTemplateItem> &tagTemplates() const { return m_tagTemplates; }
    QString selectedTagTemplateId() const { return m_selectedTagTemplateId; }
    QString editingTagTemplateId() const { return m_editingTagTemplateId; }
    QString tagTemplateName() const { return m_tagTemplateName; }
    const TagLayout &tagLayout() const { return m_tagLayout; }
    const QList<SettingEnumOption> &tagFields() const { return m_tagFields; }
    const QList<CommentTemplateItem> &danmuTemplates() const { return m_danmuTemplates; }
    QString selectedCommentTemplateId() const { return m_commentEditor->selectedCommentTemplateId(); }
    const QList<CommentRule> &commentRules() const { return m_commentEditor->commentRules(); }
    CommentRuleEditor *commentEditor() const { return m_commentEditor; }
    const QList<SettingEnumOption> &commentFields() const { return m_commentFields; }
    const QList<MappingGroup> &mappings() const { return m_mappings; }
    QString editingMappingId() const { return m_editingMappingId; }
    QString mappingName() const { return m_mappingName; }
    void setMappingName(const QString &name);
    const QList<MappingEntry> &mappingEntries() const { return m_mappingEntries; }
    void setMappingEntries(const QList<MappingEntry> &entries);
    QString sortSettingId() const { return m_sortSettingId; }
    bool refreshIndexNumber() const { return m_refreshIndexNumber; }
    void setRefreshIndexNumber(bool on);
    const QList<ShelfRange> &shelfRanges() const { return m_shelfRanges; }
    void setShelfRanges(const QList<ShelfRange> &ranges);
    QString blacklistSettingId() const { return m_blacklistSettingId; }
    int blacklistMode() const { return m_blacklistMode; }
    void setBlacklistMode(int mode);
    int blackLevel() const { return m_blackLevel; }
    void setBlackLevel(int level);
    const QList<PrinterDevice> &printers() const { return m_printers; }
    QString selectedPrinterId() const { return m_selectedPrinterId; }
    void setSelectedPrinterId(const QString &id);
    QString connectedPrinterId() const { return m_connectedPrinterId; }
    QString printerStatus() const { return m_printerStatus; }
    bool isPrinterBusy() const { return m_isPrinterBusy; }
    bool isTestPrinting() const { return m_isTestPrinting; }
    void setTestPrinting(bool printing);
    QString pendingRoomSelectionId;
    QString settingsDataUserId() const { return m_settingsDataUserId; }
    QString loadedRoomSettingId() const { return m_loadedRoomSettingId; }
    QString loadedRoomSettingUpdatedTime() const { return m_loadedRoomSettingUpdatedTime; }
    quint64 roomMutationGeneration() const { return m_roomMutationGeneration; }
    // Groups listed without an id: shown, never saved, deleted or bound.
    bool isUnaddressableMapping(const QString &id) const { return m_unaddressableMappingIds.contains(id); }

    QList<RoomListItem> filteredRooms() const;
    // Whether the selected room is among the listed ones.
    bool isSelectedRoomShown() const;
    bool canSaveRoomConfiguration() const;
    bool facebookRoomTemplateWarning() const;
    QString selectedRoomTemplateNotice() const;

    // ---- load and tabs ----
    QCoro::Task<void> load(bool force);
    QCoro::Task<void> activateTab(SettingsTab tab);

    // ---- shared-resource mutations ----
    std::optional<quint64> beginSharedResourceMutation();
    bool isCurrentSharedResourceMutation(quint64 generation, const QString &accountID) const;

    // ---- printer card ----
    QCoro::Task<void> refreshPrinters();
    QCoro::Task<void> connectPrinter();
    QCoro::Task<void> disconnectPrinter();

    // ---- rooms ----
    QCoro::Task<bool> selectRoom(RoomListItem room, bool reportError);
    void resetRoomSelection();
    QCoro::Task<void> setRoomPlatform(QString platform);
    QCoro::Task<bool> consumePendingRoomSelectionIfNeeded();
    QCoro::Task<void> saveRoom();
    QCoro::Task<void> deleteRoom(QString id);

    // ---- templates (the tag and rule tabs' share) ----
    QCoro::Task<void> editTagTemplate(QString id);
    void startNewTagTemplate();
    QCoro::Task<void> deleteTagTemplate(QString id);
    // The rooms that bind the tag template, read from the service now (a few rooms at a time).
    QCoro::Task<SettingsRules::TagTemplateUse> tagTemplateUse(QString id);
    QCoro::Task<void> selectCommentTemplate(QString id);
    void startNewCommentTemplate();
    QCoro::Task<void> deleteCommentTemplate(QString id);

    // ---- mappings, shelves, blacklist ----
    void editMapping(const std::optional<MappingGroup> &group);
    void copyMapping(const MappingGroup &group);
    // Like the sort and blacklist saves: a mapping save asked for while one is out returns at
    // once, keeps the editor as it is, and goes out when the running one has answered.
    QCoro::Task<void> saveMapping();
    QCoro::Task<void> deleteMapping(QString id);
    QList<ShelfRange> validateShelfRanges() const;
    // A save asked for while one of its kind is out returns at once; the running one sends it
    // next and finishes when the last has answered.
    QCoro::Task<void> saveSortSetting();
    QCoro::Task<void> saveBlacklist();

    // ---- for the views: each starts its task and returns ----
    Q_INVOKABLE void chooseTab(const QString &raw);
    Q_INVOKABLE void choosePlatform(const QString &code);
    Q_INVOKABLE void chooseRoom(const QString &id);
    Q_INVOKABLE void chooseTagTemplate(const QString &id);
    Q_INVOKABLE void toggleMapping(const QString &id);
    Q_INVOKABLE void toggleCommentTemplate(const QString &id);
    Q_INVOKABLE void increasePostage();
    Q_INVOKABLE void decreasePostage();
    Q_INVOKABLE void choosePrintSpeed(int raw);
    Q_INVOKABLE void startSaveRoom();
    Q_INVOKABLE void confirmDeleteRoom(const QString &id);
    Q_INVOKABLE void chooseMapping(const QString &id);
    Q_INVOKABLE void copyMappingById(const QString &id);
    Q_INVOKABLE void startNewMapping();
    Q_INVOKABLE void setMappingEntryText(int index, const QString &text);
    Q_INVOKABLE void setMappingEntryValue(int index, const QString &value);
    Q_INVOKABLE void addMappingRow();
    Q_INVOKABLE void removeMappingRow(int index);
    Q_INVOKABLE void startSaveMapping();
    Q_INVOKABLE void confirmDeleteMapping(const QString &id);
    Q_INVOKABLE void addShelfRow();
    Q_INVOKABLE void removeShelfRow(int index);
    Q_INVOKABLE void setShelfCode(int index, const QString &code);
    // Both return what was kept of the typed text.
    Q_INVOKABLE QString setShelfStart(int index, const QString &typed);
    Q_INVOKABLE QString setShelfEnd(int index, const QString &typed);
    Q_INVOKABLE void startSaveSortSetting();
    Q_INVOKABLE void startSaveBlacklist();
    Q_INVOKABLE void startRefreshPrinters();
    Q_INVOKABLE void startConnectPrinter();
    Q_INVOKABLE void startDisconnectPrinter();
    Q_INVOKABLE void confirmDeleteTagTemplate(const QString &id);
    Q_INVOKABLE void confirmDeleteCommentTemplate(const QString &id);
    Q_INVOKABLE void chooseTagTemplateForEditing(const QString &id);
    Q_INVOKABLE void chooseCommentTemplateForEditing(const QString &id);

    // ---- view properties ----
    QVariantList platformOptions() const;
    QVariantList roomRows() const;
    QVariantMap editedRoom() const;
    QVariantList tagTemplateCards() const;
    QVariantList mappingChips() const;
    QVariantList commentChips() const;
    QString postageText() const;
    bool canIncreasePostage() const;
    bool canDecreasePostage() const { return !m_firstOrderPostage.isNegative() && !m_firstOrderPostage.isZero(); }
    int roomPrintSpeedModeValue() const { return int(m_roomPrintSpeedMode); }
    QVariantList printSpeedOptions() const;
    QVariantList mappingRows() const;
    QVariantList mappingEntryRows() const;
    QVariantList shelfRows() const;
    SettingsRowListModel *shelfRowModel() const { return m_shelfRowModel; }
    SettingsRowListModel *mappingEntryModel() const { return m_mappingEntryModel; }
    QString blackLevelDescription() const { return SettingsRules::blackLevelDescription(m_blackLevel); }
    QVariantList printerRows() const;

    // What quitting or signing out would lose now (`UnsavedWork` kinds).
    QStringList unsavedWork() const;
    // What reading everything again from the service would replace (all but a mapping's edit).
    QStringList unsavedWorkDroppedByReload() const;
    bool hasUnsavedBlacklist() const;
    // Back to what the service holds.
    void discardBlacklistChanges();
    void discardShelfChanges();
    // Every unsaved edit a reload would replace, back to what the service holds.
    void discardWorkDroppedByReload();
    // The one question before unsaved work is dropped; `discard` runs when the merchant agrees.
    static void askToDiscard(std::function<void()> discard);

Q_SIGNALS:
    void appStateChanged();
    void stateChanged();

private:
    friend class CommentRuleEditor;
    struct Snapshot;
    // One save of a kind on the wire at a time: a save asked for meanwhile runs when it answers,
    // with the values of that moment, so the service ends with the last one.
    struct SaveTurn {
        bool running = false;
        bool again = false;
    };
    QString accountId() const;
    APIClient makeClient() const;
    void setStatusMessage(const QString &text);
    void setErrorMessage(const QString &text);
    void changed();
    bool isCurrentSettingsLoad(const SettingsRequestGuard::Session &session) const;
    QCoro::Task<Snapshot> fetchSnapshot(SettingsService service, QString userId, CancellationToken token);
    QList<MappingGroup> mappingGroups(const QList<CommentMappingItem> &items);
    void cancelDetailLoads();
    void clearAccountSettingsData();
    QCoro::Task<void> selectFirstItem(SettingsTab tab);
    void releaseMutation(quint64 generation);
    QCoro::Task<bool> reloadTagTemplateResources(SettingsService service, quint64 generation);
    QCoro::Task<bool> reloadCommentTemplateResources(SettingsService service, quint64 generation);
    QCoro::Task<bool> reloadMappingResources(SettingsService service, quint64 generation);
    QCoro::Task<bool> reloadRoomSettingAfterMutation(QString roomID);
    QCoro::Task<bool> refreshAfterSharedRoomResourceMutation();
    void reportSharedResourceMutation(const QString &successMessage, const QString &resourceName,
                                      bool resourceRefreshed, bool roomRefreshed);
    QCoro::Task<void> deleteSharedTemplate(QString id, bool tag);
    // One round of each save: false when it failed (and said why).
    QCoro::Task<bool> sendSortSetting();
    QCoro::Task<bool> sendBlacklist();
    QCoro::Task<void> sendMapping();
    QCoro::Task<void> saveInTurns(SaveTurn SettingsViewModel::*turn, std::function<QCoro::Task<bool>()> send,
                                  QString savedMessage);
    std::optional<MappingGroup> mappingById(const QString &id) const;
    static QList<ShelfRange> oneShelfRange();
    // A room's print configuration as the page holds it, to tell an edit from what was read.
    struct RoomConfigurationValues {
        Decimal postage;
        QString templateId;
        QStringList commentIds;
        QStringList mappingIds;
        RoomPrintSpeedMode mode = RoomPrintSpeedMode::stable;
        bool operator==(const RoomConfigurationValues &) const = default;
    };
    RoomConfigurationValues roomConfigurationValues() const;
    bool hasUnsavedMapping() const;
    static QList<MappingEntry> oneMappingEntry();

    QPointer<AppState> m_appState;
    Hooks m_hooks;
    TagTemplateEditor *m_tagEditor = new TagTemplateEditor(this);
    SettingsRowListModel *m_shelfRowModel = new SettingsRowListModel(
        {QStringLiteral("id"), QStringLiteral("position"), QStringLiteral("code"), QStringLiteral("start"), QStringLiteral("end")}, this);
    SettingsRowListModel *m_mappingEntryModel =
        new SettingsRowListModel({QStringLiteral("id"), QStringLiteral("text"), QStringLiteral("value")}, this);

    SettingsTab m_activeTab = SettingsTab::room;
    bool m_isLoading = false;
    QString m_statusMessage;
    QString m_errorMessage;
    bool m_hasLoaded = false;
    SettingsAuthoritativeResourceState m_authoritative;
    bool m_isLoadingRoomSetting = false;
    bool m_isSavingRoomConfiguration = false;
    bool m_isConfigurationMutationInFlight = false;
    QList<RoomListItem> m_rooms;
    QString m_roomSearch;
    QString m_roomPlatform = QStringLiteral("0");
    QString m_selectedRoomId;
    Decimal m_firstOrderPostage;
    QString m_selectedRoomTemplateId;
    QStringList m_selectedRoomCommentIds;
    QStringList m_selectedRoomMappingIds;
    RoomPrintSpeedMode m_roomPrintSpeedMode = RoomPrintSpeedMode::stable;
    QList<TagTemplateItem> m_tagTemplates;
    QString m_selectedTagTemplateId;
    QString m_editingTagTemplateId;
    QString m_tagTemplateName;
    TagLayout m_tagLayout = TagLayout::empty();
    QList<SettingEnumOption> m_tagFields;
    QList<CommentTemplateItem> m_danmuTemplates;
    CommentRuleEditor *m_commentEditor = nullptr;
    QList<SettingEnumOption> m_commentFields;
    QList<MappingGroup> m_mappings;
    QSet<QString> m_unaddressableMappingIds;
    QString m_editingMappingId;
    QString m_mappingName;
    QList<MappingEntry> m_mappingEntries = oneMappingEntry();
    QString m_sortSettingId;
    bool m_refreshIndexNumber = false;
    QList<ShelfRange> m_shelfRanges = oneShelfRange();
    // The sort setting as read or last saved, to tell the merchant's edits from it.
    QList<ShelfRange> m_savedShelfRanges = m_shelfRanges;
    bool m_savedRefreshIndexNumber = false;
    // The selected room's configuration as read; none until it was.
    std::optional<RoomConfigurationValues> m_savedRoomConfiguration;
    QUuid m_unsavedWorkId = QUuid::createUuid();
    QString m_blacklistSettingId;
    int m_blacklistMode = 0;
    int m_blackLevel = 1;
    // What the service holds, so a choice not saved counts as unsaved work.
    int m_savedBlacklistMode = 0;
    int m_savedBlackLevel = 1;
    // The account whose sort or blacklist read answered; a save needs the current one.
    QString m_sortSettingUserId;
    QString m_blacklistSettingUserId;
    SaveTurn m_sortSave;
    SaveTurn m_blacklistSave;
    SaveTurn m_mappingSave;
    // Advances whenever another group (or a new blank one) is put into the mapping editor.
    quint64 m_mappingEditorGeneration = 0;
    QList<PrinterDevice> m_printers;
    QString m_selectedPrinterId;
    QString m_connectedPrinterId;
    QString m_printerStatus;
    bool m_isPrinterBusy = false;
    bool m_isTestPrinting = false;
    QString m_settingsDataUserId;
    QString m_loadedRoomSettingId;
    QString m_loadedRoomSettingUpdatedTime;
    quint64 m_roomMutationGeneration = 0;
    SettingsRequestGuard m_settingsLoadGuard;
    SettingsRequestGuard m_roomSettingLoadGuard;
    SettingsRequestGuard m_tagTemplateDetailLoadGuard;
    SettingsRequestGuard m_commentTemplateDetailLoadGuard;
    SettingsRequestGuard m_mappingDetailLoadGuard;
    CancellationToken m_settingsLoadTask;
    bool m_hasSettingsLoadTask = false;
    CancellationToken m_roomSettingLoadTask;
    bool m_hasRoomSettingLoadTask = false;
};
