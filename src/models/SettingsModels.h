#pragma once

#include "models/PrinterOutputMode.h"

// Room print settings, tag layouts and templates, sort and blacklist settings, request guards.

#include "core/AppError.h"
#include "core/FlexibleValues.h"

#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QMap>
#include <QString>
#include <functional>
#include <QUuid>
#include <optional>
#include <variant>

// An error whose description is a ready message for the user.
class SettingsValidationError : public AppError {
public:
    explicit SettingsValidationError(const QString &message) : AppError(message), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

struct SettingsRequestGuard {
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
    void invalidate() { ++generation; }
    bool isCurrent(const Session &session, const QString &requestKey, const QString &accountID) const
    {
        return session.generation == generation && session.requestKey == requestKey && session.accountID == accountID;
    }
};

struct SettingsAuthoritativeResourceState {
    bool roomsLoaded = false;
    bool tagTemplatesLoaded = false;
    bool commentTemplatesLoaded = false;
    bool mappingsLoaded = false;
    bool isComplete() const { return roomsLoaded && tagTemplatesLoaded && commentTemplatesLoaded && mappingsLoaded; }
    bool operator==(const SettingsAuthoritativeResourceState &) const = default;
};


struct TagElement {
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
    QMap<QString, JSONValue> extra;

    static TagElement fromJson(const QJsonValue &json);
    QJsonValue toJson() const;
    bool isUsernameElement() const;
    bool operator==(const TagElement &) const = default;
};

struct TagLayout {
    double tagWidth = 40;
    double tagHeight = 20;
    qint64 dpi = 203;
    QString instructionType = QStringLiteral("TSPL");
    qint64 rotate = 0;
    QList<TagElement> elements;
    QMap<QString, JSONValue> extra;

    static TagLayout fromJson(const QJsonValue &json);
    QJsonValue toJson() const;

    // The stored layout; never fails. Text that holds something but does not read gives the
    // empty layout marked unreadable, which jsonString() refuses to save until an element is
    // added or the label size changed.
    static TagLayout parse(const std::optional<QString> &text);
    static TagLayout empty();
    // Its elements' titles are Chinese source texts, passed through `title` (the interface
    // language's) when given: they print on the label as they are stored.
    static TagLayout starter(const std::function<QString(const QString &)> &title = {});
    // Sorted-key compact JSON text. Throws SettingsValidationError.
    QString jsonString() const;
    TagLayout forLiveType(const std::optional<QString> &liveType) const;
    // The narrowest label side printed as shown: below it the printer would get a 1 mm label.
    static constexpr double minSideMillimetres = 1;
    // A side as labels print it: the live request carries whole millimetres, rounded half away
    // from zero; none when the value is not finite or the result does not fit 64 bits.
    static std::optional<qint64> wholeMillimetres(double value);
    // This layout at the size every label of it prints with (a side that has no whole size stays).
    TagLayout atPrintedSize() const;
    PrinterOutputMode outputMode() const;
    void setOutputMode(PrinterOutputMode mode);
    bool containsCommentUsername() const;
    void normalizeLegacyElementLabels();

    // Set by parse() when the stored text could not be read.
    bool isUnreadable() const { return m_unreadable; }

    bool operator==(const TagLayout &other) const;

private:
    bool m_unreadable = false;
};

extern const QString unreadableLayoutMessage;

struct TagTemplateDetail {
    std::optional<QString> id, templateName, tagTemplateName, userId, templateLayout;
    static TagTemplateDetail fromJson(const QJsonValue &json);
    QString displayName() const;
};

struct TagTemplateSaveRequest {
    QString id, templateName, userId, templateLayout;
    QJsonValue toJson() const;
};

enum class RoomPrintSpeedMode { fast = 0, stable = 1, common = 2 };
std::optional<RoomPrintSpeedMode> printSpeedModeFromRaw(std::optional<qint64> raw);
QList<RoomPrintSpeedMode> allPrintSpeedModes();

struct RoomSetting {
    std::optional<QString> id, updatedTime;
    std::optional<Decimal> firstOrderPostage, freePostage;
    std::optional<qint64> freePostageCount;
    std::optional<QString> templateId, templateLayout, danmuTemplate;
    std::optional<QStringList> danmuTemplateIds;
    std::optional<QString> danmuMapping;
    std::optional<QStringList> danmuMappingIds;
    std::optional<qint64> printMode;

    static RoomSetting fromJson(const QJsonValue &json);
    QStringList resolvedCommentTemplateIds() const;
    QStringList resolvedCommentMappingIds() const;
    RoomPrintSpeedMode resolvedSpeedMode() const;
};

struct RoomSettingUpdateRequest {
    QString id;
    std::optional<QString> updatedTime;
    QString danmuMapping;
    QString danmuTemplate;
    QString templateLayout;
    QString templateId;
    Decimal firstOrderPostage; // a negative entry is sent as 0
    qint64 printMode = 1;
    QJsonValue toJson() const;
};

namespace RoomConfigurationSavePolicy {
bool isConflict(const std::exception &error);
}

struct RoomConfigurationInvalidation {
    struct SharedResources {
        bool operator==(const SharedResources &) const = default;
    };
    std::variant<QString, SharedResources> value; // a room id, or shared resources
    static RoomConfigurationInvalidation room(QString id) { return {std::move(id)}; }
    static RoomConfigurationInvalidation sharedResources() { return {SharedResources{}}; }
    bool operator==(const RoomConfigurationInvalidation &) const = default;
};

struct ShelfRange {
    QUuid id = QUuid::createUuid();
    QString code, start, end;
    static ShelfRange fromJson(const QJsonValue &json);
    QJsonValue toJson() const;
    bool operator==(const ShelfRange &) const = default;
};

struct SortSetting {
    std::optional<QString> id, shelfNumberRange;
    std::optional<QList<ShelfRange>> shelfNumberRangeVoList;
    std::optional<qint64> isRefreshIndexNumber;
    static SortSetting fromJson(const QJsonValue &json);
    QList<ShelfRange> ranges() const;
};

struct BlacklistSetting {
    std::optional<QString> id;
    std::optional<qint64> isPrintFlag, blackLevel;
    static BlacklistSetting fromJson(const QJsonValue &json);
};

struct SortSettingSaveRequest {
    QString id;
    qint64 isRefreshIndexNumber = 0;
    QList<ShelfRange> ranges;
    QJsonValue toJson() const;
};

struct BlacklistSettingSaveRequest {
    QString userId, id;
    qint64 isPrintFlag = 0;
    qint64 blackLevel = 1;
    QJsonValue toJson() const;
};

// Carried in QVariant by the views that draw tags (settings and the live room).
Q_DECLARE_METATYPE(TagLayout)
Q_DECLARE_METATYPE(TagElement)
