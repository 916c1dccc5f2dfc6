#pragma once

// What a live room prints with, as the page holds it: the room's rule groups and mapping rules,
// the bound tag template and its layout, the bound comment formats, the account's template lists,
// and the pickers' selections. Plain values; the functions here never wait and never fail.

#include "models/DashboardModels.h"
#include "models/LiveModels.h"
#include "models/CommentModels.h"
#include "models/SettingsModels.h"

#include <QSet>
#include <QSizeF>
#include <QStringList>
#include <QUuid>

#include "live/LiveCommentRules.h"

// One stable read of a room's configuration with the account's two template lists.
struct LiveRoomPrintConfigurationSnapshot {
    RoomPrintConfigResponse configuration;
    QList<TagTemplateItem> tagTemplates;
    QList<CommentTemplateItem> danmuTemplates;
};

struct LiveRoomPrintConfigState {
    // ---- the room's configuration ----
    // The room the fields below were loaded for; empty until a load applies or after a reset.
    QString roomId;
    QUuid roomConfigurationLoadGeneration = QUuid::createUuid();
    bool isLoadingRoomTemplate = false;
    QString roomPrintConfigLoadError;
    bool hasRoomTemplate = false;
    QList<QList<TemplateRuleItem>> configRuleList;
    QList<CommentMappingRule> mappingRules;
    // The two above prepared once per load for the comments of the live.
    LiveCommentRules rules;
    QStringList historyRuleDescriptions;
    QStringList historyMappingDescriptions;
    TagLayout currentTagLayout = TagLayout::empty();
    // The stored layout text could not be read (or its size is out of range): the empty layout
    // stands in, and nothing should be printed with it.
    bool currentTagLayoutUnreadable = false;
    // The room's copy of its layout is not the bound template as the account's list holds it
    // (a service that did not bring the room up to date after a template save): what prints is
    // the room's copy, and the page says so.
    bool roomTemplateOutdated = false;
    // The room names a tag template the account no longer lists (it was deleted): what the live
    // prints, if anything, is the room's own copy of the layout, and the page says so.
    bool boundTagTemplateMissing = false;
    // The name below is a placeholder ("未配置", "已绑定标签模板", "未命名模板"), shown in the
    // merchant's language, not a name the merchant gave.
    bool currentTagTemplateNameIsPlaceholder = true;
    qint64 printTagWidth = 40;
    qint64 printTagHeight = 20;
    qint64 printTagDPI = 203;
    QString currentTagTemplateId;
    QString currentTagTemplateName = notConfiguredName();
    QList<TagTemplateItem> availableTagTemplates;
    QList<CommentTemplateItem> availableCommentTemplates;
    QSet<QString> currentCommentTemplateIds;
    QStringList currentCommentTemplateIdOrder;
    QStringList currentCommentTemplateNames;

    // ---- tag template picker ----
    bool showTagTemplatePicker = false;
    QString pendingTagTemplateId;
    bool isSwitchingTagTemplate = false;

    // ---- comment format picker ----
    bool showCommentTemplatePicker = false;
    QSet<QString> pendingCommentTemplateIds;
    bool isSwitchingCommentTemplates = false;

    // ---- current tag template card ----
    bool tagTemplateCardFlash = false;
    qint64 tagTemplateCardValidationGeneration = 0;

    static QString notConfiguredName();
};

namespace LiveRoomPrintConfig {
extern const QString notConfigured;
extern const QString boundTagTemplateName;
extern const QString unnamedTemplateName;
extern const QString unavailableCommentFormatName;
// What the live card and the room's settings say of a room whose tag template was deleted: with
// the room's own copy of the layout (which a live prints), and without one.
extern const QString boundTagTemplateDeletedCopyNotice;
extern const QString boundTagTemplateDeletedNotice;

// One text per configuration; two reads are the same configuration exactly when these agree.
QString roomPrintConfigurationSignature(const RoomPrintConfigResponse &configuration);
// The rules of each item's element text (a JSON array of objects), in item and array order.
QList<CommentMappingRule> parseMappingRules(const QList<CommentMappingItem> &items);
// Parses the layout text into the state with its rounded size and resolution.
void applyCurrentTagLayout(LiveRoomPrintConfigState &state, const std::optional<QString> &layoutText);
// Replaces every configuration field at once.
void applySnapshot(LiveRoomPrintConfigState &state, const LiveRoomPrintConfigurationSnapshot &snapshot);
// The configuration fields back to their first values; the load's generation and flag stay.
void resetRoomPrintConfigState(LiveRoomPrintConfigState &state);

// ---- tag template picker ----
// Templates with both an id and a layout text (not trimmed), in the account's order.
QList<TagTemplateItem> selectableTagTemplates(const LiveRoomPrintConfigState &state);
QStringList selectableTagTemplateIds(const LiveRoomPrintConfigState &state);
// The pending id if offered, else the bound one if offered, else the first offered, else "".
QString effectiveTagTemplateSelectionId(const LiveRoomPrintConfigState &state);
void resetPendingTagTemplateSelection(LiveRoomPrintConfigState &state);
// The template a confirmation binds (that of the effective selection), if any is offered.
std::optional<TagTemplateItem> tagTemplateToConfirm(const LiveRoomPrintConfigState &state);
// A Facebook room ("7") whose bound layout prints the commenter's user name.
bool facebookTemplateWarning(const LiveRoomPrintConfigState &state, const std::optional<RoomListItem> &selectedRoom);
bool isFacebookRoom(const std::optional<RoomListItem> &room);
// templateName if present (even empty), else tagTemplateName if present, else the fallback.
QString tagTemplateDisplayName(const TagTemplateItem &item, const QString &fallback);
// A size in millimetres: whole numbers without decimals, else one decimal.
QString formatTemplateDimension(double millimetres);

// The label's drawn size inside a thumbnail frame.
struct TagTemplateThumbnailGeometry {
    double labelWidth = 0;
    double labelHeight = 0;
    bool rotated = false;
};
TagTemplateThumbnailGeometry tagTemplateThumbnailGeometry(const TagLayout &layout, double previewWidth,
                                                          double frameHeight);

// One card of the tag template picker.
struct TagTemplatePickerCard {
    QString id;
    QString displayName; // "未命名模板" without a name of either kind
    bool isCurrent = false;
    bool isSelected = false;
    // The layout as the room prints it (a Facebook room leaves out user names).
    TagLayout layout;
    qint64 dpi = 0;
    QString instructionType; // upper case
    TagTemplateThumbnailGeometry thumbnail; // in the card's 142 x 92 frame
};
QList<TagTemplatePickerCard> tagTemplatePickerCards(const LiveRoomPrintConfigState &state,
                                                    const std::optional<RoomListItem> &selectedRoom);

// ---- comment format picker ----
// Formats with a non-blank id, in the account's order.
QList<CommentTemplateItem> selectableCommentTemplates(const LiveRoomPrintConfigState &state);
QStringList selectableCommentTemplateIds(const LiveRoomPrintConfigState &state);
// The format's rule list, else the rules of its element text; empty when neither reads.
QList<CommentRule> commentTemplateRules(const CommentTemplateItem &item);
QString commentTemplatePreview(const CommentTemplateItem &item);
// The ids to save, in order, for the ticked set.
QStringList orderedCommentTemplateIdsForSave(const LiveRoomPrintConfigState &state, const QSet<QString> &ticked);
// One card of the comment format picker.
struct CommentTemplatePickerCard {
    QString id;
    QString displayName;
    bool isCurrent = false;
    bool isSelected = false;
    qsizetype ruleCount = 0;
    QString preview;
};
QList<CommentTemplatePickerCard> commentTemplatePickerCards(const LiveRoomPrintConfigState &state);
// Opens the picker with the room's current binding ticked.
void openCommentTemplatePicker(LiveRoomPrintConfigState &state);
void toggleCommentTemplate(LiveRoomPrintConfigState &state, const QString &id);

// ---- the cards ----
// What a card's header shows at its trailing end.
enum class CardAccessory { none, progress, switchButton };
// The tag template card: progress while loading or binding; "switch" when a usable template is
// bound and some template is offered.
CardAccessory tagTemplateCardAccessory(const LiveRoomPrintConfigState &state);
// The name the tag template card shows: the bound name, or "未配置" without a bound id.
QString currentTagTemplateCardName(const LiveRoomPrintConfigState &state);
// The card's word on a deleted template; empty while the bound template is listed (or none is bound).
QString boundTagTemplateNotice(const LiveRoomPrintConfigState &state);
// The tag template card's picture of the label, in points, within 88 x 60 (ratios 0.28 to 0.78).
QSizeF currentLabelThumbnailSize(const TagLayout &layout);
// The comment format card: progress while loading or saving, "switch" when a room is selected.
CardAccessory commentFormatCardAccessory(const LiveRoomPrintConfigState &state, bool roomSelected);
// The rule and mapping counts; with none, and no room chosen, the prompt to choose one.
QString commentFormatSummary(const LiveRoomPrintConfigState &state, bool roomSelected = false);
} // namespace LiveRoomPrintConfig
