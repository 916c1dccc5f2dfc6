/*
 * Holds the settings records as plain structs, together with small values that steer loading and
 * saving. Records read by fromJson() can leave members unset when they are missing, and their
 * resolving methods pick the value to use; request structs are filled by the caller and become a
 * body through toJson(). The layout carries a hidden state: parse() marks text it could not read,
 * and jsonString() checks the mark. The request guard numbers requests so that a late answer can
 * be recognised.
 */
#pragma once

#include "models/NativePrinterOutputMode.h"

// Room print settings, tag layouts and templates, sort and blacklist settings, request guards.

#include "core/AppError.h"
#include "core/FlexibleValues.h"

#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QMap>
#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

// An error whose description is a ready message for the user.
class NativeSettingsValidationError : public AppError {
public:
    explicit NativeSettingsValidationError(const QString &message) : AppError(message), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Tells the latest request from earlier ones. Starting at generation 0, the first begin() hands
// out session 1; a second hands out 2, and from then on session 1 is no longer current.
struct NativeSettingsRequestGuard {
    struct Session {
        quint64 generation = 0;
        QString requestKey;
        QString accountID;
    };
    quint64 generation = 0;

    Session begin(const QString &requestKey, const QString &accountID)
    {
        ++generation; // unsigned: wraps to 0
        return {generation, requestKey, accountID};
    }
    // Makes the sessions handed out so far stale without starting a new request.
    void invalidate() { ++generation; }
    // Takes the key and account as they are now, so a session also goes stale when the account
    // changed without a new begin().
    bool isCurrent(const Session &session, const QString &requestKey, const QString &accountID) const
    {
        return session.generation == generation && session.requestKey == requestKey && session.accountID == accountID;
    }
};

struct NativeSettingsAuthoritativeResourceState {
    bool roomsLoaded = false;
    bool tagTemplatesLoaded = false;
    bool danmuTemplatesLoaded = false;
    bool mappingsLoaded = false;
    bool isComplete() const { return roomsLoaded && tagTemplatesLoaded && danmuTemplatesLoaded && mappingsLoaded; }
    bool operator==(const NativeSettingsAuthoritativeResourceState &) const = default;
};


struct NativeTagElement {
    // Random for each new element and not read from JSON. It takes part in ==, so a copy is equal
    // while the same JSON read twice is not.
    QUuid id = QUuid::createUuid();
    QString tagElementType = QStringLiteral("CUSTOM_TEXT");
    QString elementKey;
    QString elementValue;
    double x = 0;
    double y = 0;
    double fontSize = 12;
    bool bond = false;
    bool mirrorImage = false;
    std::optional<QString> align;
    // Members with unknown names, written back on save so that they are not lost.
    QMap<QString, NativeJSONValue> extra;

    static NativeTagElement fromJson(const QJsonValue &json);
    QJsonValue toJson() const;
    bool isUsernameElement() const;
    bool operator==(const NativeTagElement &) const = default;
};

struct NativeTagLayout {
    double tagWidth = 40;
    double tagHeight = 20;
    qint64 dpi = 203;
    QString instructionType = QStringLiteral("TSPL");
    qint64 rotate = 0;
    QList<NativeTagElement> elements;
    QMap<QString, NativeJSONValue> extra;

    static NativeTagLayout fromJson(const QJsonValue &json);
    QJsonValue toJson() const;

    // The stored layout; never fails. Text that holds something but does not read gives the
    // empty layout marked unreadable, which jsonString() refuses to save until an element is
    // added or the label size changed.
    static NativeTagLayout parse(const std::optional<QString> &text);
    static NativeTagLayout empty();
    static NativeTagLayout starter();
    // Sorted-key compact JSON text. Throws NativeSettingsValidationError.
    QString jsonString() const;
    NativeTagLayout forLiveType(const std::optional<QString> &liveType) const;
    NativePrinterOutputMode outputMode() const;
    void setOutputMode(NativePrinterOutputMode mode);
    bool containsDanmuUsername() const;
    void normalizeLegacyElementLabels();

    // Set by parse() when the stored text could not be read.
    bool isUnreadable() const { return m_unreadable; }

    bool operator==(const NativeTagLayout &other) const;

private:
    // Not part of ==, but copied with the layout. No method clears it: jsonString() lets a real
    // design through instead.
    bool m_unreadable = false;
};

extern const QString unreadableLayoutMessage;

struct NativeTagTemplateDetail {
    // fromJson() fills these by position, so their order has to stay as it is.
    std::optional<QString> id, templateName, tagTemplateName, userId, templateLayout;
    static NativeTagTemplateDetail fromJson(const QJsonValue &json);
    QString displayName() const;
};

struct NativeTagTemplateSaveRequest {
    QString id, templateName, userId, templateLayout;
    QJsonValue toJson() const;
};

// The numbers are the ones printMode holds when read. printSpeedModeFromRaw() accepts just 0 to 2,
// so a new mode needs its upper bound raised too.
enum class NativeRoomPrintSpeedMode { fast = 0, stable = 1, common = 2 };
std::optional<NativeRoomPrintSpeedMode> printSpeedModeFromRaw(std::optional<qint64> raw);
QList<NativeRoomPrintSpeedMode> allPrintSpeedModes();

struct NativeRoomSetting {
    std::optional<QString> id, updatedTime;
    std::optional<Decimal> firstOrderPostage, freePostage;
    std::optional<qint64> freePostageCount;
    std::optional<QString> templateId, templateLayout, danmuTemplate;
    std::optional<QStringList> danmuTemplateIds;
    std::optional<QString> danmuMapping;
    std::optional<QStringList> danmuMappingIds;
    std::optional<qint64> printMode;

    static NativeRoomSetting fromJson(const QJsonValue &json);
    QStringList resolvedDanmuTemplateIds() const;
    QStringList resolvedDanmuMappingIds() const;
    NativeRoomPrintSpeedMode resolvedSpeedMode() const;
};

struct NativeRoomSettingUpdateRequest {
    QString id;
    std::optional<QString> updatedTime;
    QString danmuMapping;
    QString danmuTemplate;
    QString templateLayout;
    QString templateId;
    Decimal firstOrderPostage; // a negative entry is sent as 0
    // A raw number, not the enum; 1 is stable, the same mode that resolvedSpeedMode() falls back
    // to.
    qint64 printMode = 1;
    QJsonValue toJson() const;
};

namespace NativeRoomConfigurationSavePolicy {
bool isConflict(const std::exception &error);
}

struct NativeRoomConfigurationInvalidation {
    // An empty type, so two shared-resource values are equal and neither equals a room, even one
    // with an empty id.
    struct SharedResources {
        bool operator==(const SharedResources &) const = default;
    };
    std::variant<QString, SharedResources> value; // a room id, or shared resources
    static NativeRoomConfigurationInvalidation room(QString id) { return {std::move(id)}; }
    static NativeRoomConfigurationInvalidation sharedResources() { return {SharedResources{}}; }
    bool operator==(const NativeRoomConfigurationInvalidation &) const = default;
};

struct NativeShelfRange {
    // Made up locally: toJson() does not send it, and a range read again gets a new one.
    QUuid id = QUuid::createUuid();
    QString code, start, end;
    static NativeShelfRange fromJson(const QJsonValue &json);
    QJsonValue toJson() const;
    bool operator==(const NativeShelfRange &) const = default;
};

struct NativeSortSetting {
    std::optional<QString> id, shelfNumberRange;
    // Unset and empty mean the same to ranges(), which then reads the text in shelfNumberRange.
    std::optional<QList<NativeShelfRange>> shelfNumberRangeVoList;
    std::optional<qint64> isRefreshIndexNumber;
    static NativeSortSetting fromJson(const QJsonValue &json);
    QList<NativeShelfRange> ranges() const;
};

struct NativeBlacklistSetting {
    std::optional<QString> id;
    std::optional<qint64> isPrintFlag, blackLevel;
    static NativeBlacklistSetting fromJson(const QJsonValue &json);
};

struct NativeSortSettingSaveRequest {
    QString id;
    qint64 isRefreshIndexNumber = 0;
    QList<NativeShelfRange> ranges;
    QJsonValue toJson() const;
};

struct NativeBlacklistSettingSaveRequest {
    QString userId, id;
    qint64 isPrintFlag = 0;
    qint64 blackLevel = 1;
    QJsonValue toJson() const;
};

// Carried in QVariant by the views that draw tags (settings and the live room).
Q_DECLARE_METATYPE(NativeTagLayout)
Q_DECLARE_METATYPE(NativeTagElement)
