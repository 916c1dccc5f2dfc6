#pragma once

#include "printing/orderlabel/MerchantOrderModels.h"

#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

// Turns a Chinese source text into the display text (callers pass the localization lookup).
using OrderLabelTranslate = std::function<QString(const QString &)>;

enum class OrderLabelElementKind { TEXT, BARCODE, QR_CODE, ITEM_TABLE, LINE, RECT };
QString toString(OrderLabelElementKind kind);
std::optional<OrderLabelElementKind> orderLabelElementKindFromString(const QString &raw);
QList<OrderLabelElementKind> allOrderLabelElementKinds();

enum class OrderLabelField {
    STATIC, SHOP_NAME, ORDER_ID, NICKNAME, RECEIVER_NAME, ADDRESS, CREATED_TIME,
    TOTAL_QUANTITY, TOTAL_AMOUNT, BUYER_MESSAGE, SELLER_REMARK
};
QString toString(OrderLabelField field);
std::optional<OrderLabelField> orderLabelFieldFromString(const QString &raw);
QList<OrderLabelField> allOrderLabelFields();
QString orderLabelFieldTitle(OrderLabelField field);
// The title of an element of `kind` with no field of its own.
QString orderLabelKindTitle(OrderLabelElementKind kind);

// The longest texts an element keeps, in characters as a reader counts them.
inline constexpr qsizetype orderLabelTextLimit = 2000;
inline constexpr qsizetype orderLabelAffixLimit = 100;
// A custom text quoted in a message is cut to this many characters.
inline constexpr qsizetype orderLabelQuotedTitleLength = 24;
// `text` without what lies past `limit` characters (a flag or an accented letter is one).
QString orderLabelTextCut(const QString &text, qsizetype limit);

struct OrderLabelColumn {
    QString field;
    QString title;
    qint64 widthUm = 0;
    QString align;

    static OrderLabelColumn fromJson(const QJsonValue &json);
    QJsonValue toJson() const;
    bool operator==(const OrderLabelColumn &) const = default;
};

struct OrderLabelTable {
    bool showHeader = true;
    qint64 fontSizeUm = 3000;
    qint64 headerFontSizeUm = 3000;
    qint64 lineSpacingUm = 500;
    qint64 paddingUm = 1000;
    qint64 borderWidthUm = 200;
    QString overflow = QStringLiteral("SUMMARY");
    QList<OrderLabelColumn> columns;

    static OrderLabelTable fromJson(const QJsonValue &json);
    QJsonValue toJson() const;
    bool operator==(const OrderLabelTable &) const = default;
};

struct OrderLabelElement {
    QString id;
    OrderLabelElementKind type = OrderLabelElementKind::TEXT;
    qint64 xUm = 5000;
    qint64 yUm = 5000;
    qint64 widthUm = 60000;
    qint64 heightUm = 10000;
    qint64 fontSizeUm = 3500;
    bool bold = false;
    QString align = QStringLiteral("left");
    qint64 rotation = 0;
    bool mirror = false;
    std::optional<OrderLabelField> source;
    std::optional<QString> text;
    std::optional<QString> prefix;
    std::optional<QString> suffix;
    std::optional<qint64> lineSpacingUm;
    std::optional<qint64> paddingUm;
    std::optional<qint64> borderWidthUm;
    std::optional<QString> errorCorrection;
    std::optional<QString> symbology;
    std::optional<qint64> quietZoneModules;
    std::optional<OrderLabelTable> table;

    // The defaults with a new random upper-case UUID.
    OrderLabelElement();

    static OrderLabelElement make(OrderLabelElementKind kind, qint64 pageWidth, qint64 pageHeight,
                                  const OrderLabelTranslate &translate);
    void resizeWidth(qint64 width);
    QString title() const;
    // The title placed into a composed message: a custom text marked as the merchant's own, on one
    // line and cut short, so that the message stays a line and not the whole text.
    QString shownTitle() const;

    static OrderLabelElement fromJson(const QJsonValue &json);
    QJsonValue toJson() const;
    bool operator==(const OrderLabelElement &) const = default;
};

struct OrderLabelLayout {
    // The page sides a label prints with; the editor keeps a typed side inside them.
    static constexpr qint64 minSideUm = 5000;
    static constexpr qint64 maxSideUm = 300000;

    qint64 schemaVersion = 1;
    qint64 widthUm = 0;
    qint64 heightUm = 0;
    QList<OrderLabelElement> elements;

    // Returns the layout unchanged or throws PrintEngineError::invalidJob with the first problem.
    OrderLabelLayout validated() const;
    QSet<QString> editorIssueElementIDs() const;
    OrderLabelLayout migratingLegacyOrderCodes() const;
    OrderLabelLayout normalizingLegacySpecTitles() const;
    static OrderLabelLayout standard(const OrderLabelTranslate &translate);

    static OrderLabelLayout fromJson(const QJsonValue &json);
    QJsonValue toJson() const;
    bool operator==(const OrderLabelLayout &) const = default;
};

struct OrderLabelTemplate {
    QString id;
    QString templateName;
    QString templateLayout;
    qint64 revision = 0;
    std::optional<QString> updatedTime;

    // Decoded, validated and migrated; nothing when any step fails.
    std::optional<OrderLabelLayout> layout() const;

    static OrderLabelTemplate fromJson(const QJsonValue &json);
    QJsonValue toJson() const;
    bool operator==(const OrderLabelTemplate &) const = default;
};

// A layout with one order and the shop name: what the order label renderer draws.
struct OrderLabelRenderContext {
    OrderLabelLayout layout;
    MerchantOrderRecord order;
    QString shopName;

    QString value(OrderLabelField field) const;
    static OrderLabelRenderContext sample(const OrderLabelLayout &layout, bool multiple, const OrderLabelTranslate &translate);
    bool operator==(const OrderLabelRenderContext &) const = default;
};
