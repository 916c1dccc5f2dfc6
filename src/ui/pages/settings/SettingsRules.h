#pragma once

// The settings workspace's pure rules: tabs, the room filter, the editors' checks and encodings,
// the wording of mutation reports, the card geometry and the wrapping layout. No state, no I/O.

#include "models/DashboardModels.h"
#include "models/CommentModels.h"
#include "models/SettingsModels.h"

#include <QList>
#include <QLocale>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

enum class SettingsTab { room, tag, orderTag, commentFormat, mapping, sort, blacklist };

namespace SettingsTabs {
const QList<SettingsTab> &allCases();
QString rawValue(SettingsTab tab);
std::optional<SettingsTab> fromRawValue(const QString &raw);
// The Chinese title (a catalog key) and the system symbol name.
QString title(SettingsTab tab);
QString symbol(SettingsTab tab);
// The tabs of the strip, in order: the room has its own entry and the order label tab is closed.
QList<SettingsTab> stripTabs();
} // namespace SettingsTabs

namespace SettingsRules {

// The platforms the application captures: TikTok "0", Shopee "6", Facebook "7".
bool isPrimaryPlatform(const QString &liveType);
// A room's live type, "0" when it has none.
QString roomType(const RoomListItem &room);
// The platform filter code of a room: its type when primary, else "other".
QString platformCode(const RoomListItem &room);
// Rooms of the platform (or "other") whose display name or number contains the search text.
QList<RoomListItem> filteredRooms(const QList<RoomListItem> &rooms, const QString &platform, const QString &search);

// A mapping row of the service as a group; `missingId` tells whether the row came without an id
// (it then gets `freshId`).
MappingGroup mappingGroup(const CommentMappingItem &item, const QString &freshId, bool *missingId = nullptr);
// "text→value · …", with " · … 共N项" after three entries: a text to translate when shown, the
// merchant's pairs marked as their own.
QString mappingSummary(const MappingGroup &group);

// A checked mapping group ready to send, or the first problem.
struct MappingDraft {
    QString name;
    QList<MappingEntry> entries; // complete ones, trimmed
};
// Throws SettingsValidationError.
MappingDraft validateMapping(const QString &name, const QList<MappingEntry> &entries);

// Throws SettingsValidationError with the first violation; returns the ranges unchanged.
QList<ShelfRange> validateShelfRanges(const QList<ShelfRange> &ranges);
// The start and end fields keep numeric characters (per code point, any script) and "-".
QString filterShelfBound(const QString &typed);

// The report after a shared resource changed, as (status text, error text); one of them is empty.
struct MutationReport {
    QString status;
    QString error;
};
MutationReport sharedResourceReport(const QString &successMessage, const QString &resourceName,
                                    bool resourceRefreshed, bool roomRefreshed);

// The room save's outcome texts.
enum class SaveRequestOutcome { succeeded, conflict, failed };
MutationReport roomSaveReport(SaveRequestOutcome outcome, bool reread, bool facebookWarning,
                              const QString &errorDescription);

// The blacklist level explanation (LV5 for anything outside 1 to 4).
QString blackLevelDescription(qint64 level);

// A millimetre size: whole numbers without decimals, otherwise one decimal.
QString millimetres(double value);
// The drawn label inside a preview frame of previewWidth x frameHeight.
QSizeF tagPreviewSize(const TagLayout &layout, double previewWidth, double frameHeight);
// templateName, else tagTemplateName, else "未命名模板".
QString tagTemplateName(const TagTemplateItem &item);

// Which rooms bind a tag template, as the service holds the rooms now: the rooms found, how many
// rooms' bindings could not be read, and whether the room list itself was read.
struct TagTemplateUse {
    QList<RoomListItem> rooms;
    qsizetype unchecked = 0;
    bool roomsListed = true;
};
// The delete question names at most this many rooms (each cut to `deleteQuestionNameLength`
// characters) and counts the rest, so that it fits its card.
constexpr qsizetype deleteQuestionRoomNames = 5;
constexpr qsizetype deleteQuestionNameLength = 40;
// The delete question's message, a text to translate when shown: the template's name (the
// merchant's own when `merchantsName`, else a placeholder), the rooms that use it and what could
// not be checked.
QString tagTemplateDeleteMessage(const QString &name, bool merchantsName, const TagTemplateUse &use);

// The postage stepper: one up (while below the largest decimal), one down (never below 0).
Decimal postageUp(const Decimal &value);
Decimal postageDown(const Decimal &value);

// Wrapping rows: the size the layout reports for `width` (600 when none is proposed) and the
// frames of the items at their ideal sizes.
struct FlowLayoutResult {
    QSizeF size;
    QList<QRectF> frames;
};
constexpr double flowLayoutDefaultWidth = 600;
FlowLayoutResult flowLayout(const QList<QSizeF> &items, double spacing, std::optional<double> width);

// A plain decimal text ("-1234.50") as the locale writes numbers: its signs, grouping, decimal
// point and digits. The digits themselves are kept, so an exact amount stays exact.
QString localizedDecimalText(const QString &plain, const QLocale &locale);

} // namespace SettingsRules
