/*
 * Turns an order into a label print job of nine text lines, and keeps the paper size and
 * automatic-printing switch as JSON in the user defaults. The job factory scales a 60 × 40 mm
 * design to the paper, estimates how wide each line's text is and picks the largest size that fits
 * its box. If the row of variant, quantity and amount comes out too small, its width is shared out
 * again before any line is refused. The stored paper size is not range-checked on loading; makeJob
 * does that.
 */
#include "sellercenter/MerchantOrderPrinting.h"

#include "models/SettingsModels.h"
#include "platform/Sha256.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <array>
#include <cmath>

namespace {
const QString kPreferencePrefix = QStringLiteral("nimbrel.merchant-order-print.");
const QString kPaperSizeMessage = QStringLiteral("标签纸宽高需要在 5–300 mm 之间");
const QString kDoesNotFitMessage = QStringLiteral("内置订单标签无法完整显示当前订单，请选择包含商品明细表的订单模板并调整字段空间。");
const QString kBuiltinTemplateId = QStringLiteral("builtin-merchant-order-v1");

qint64 roundHalfAway(double value) { return static_cast<qint64>(std::round(value)); }

QString shown(const QString &text) { return text.isEmpty() ? QStringLiteral("-") : text; }

// The cap is the largest text size in millimetres on the 60 × 40 design and is multiplied by the
// label's scale where it is used. The label is the text handed to translate.
struct Line {
    const char *id;
    const char *label;
    double x, y, available, cap;
    bool bold;
    const char *align;
    // The variant, quantity and amount share their row: when one of them cannot be set in its
    // own box, the row's width is shared out by what each text needs.
    bool sharesRow;
};

// The 60 × 40 mm design: positions and widths as fractions of the content box.
constexpr Line kLines[] = {
    {"receiver-name", "收件人", 0.02, 0.07, 0.46, 4.2, true, "left", false},
    {"buyer-nickname", "昵称", 0.5, 0.07, 0.48, 3.8, true, "left", false},
    {"receiver-address", "地址", 0.02, 0.2, 0.96, 3.2, true, "left", false},
    {"spec", "规格", 0.02, 0.33, 0.46, 3.8, true, "left", true},
    {"quantity", "数量", 0.5, 0.33, 0.18, 3.6, true, "left", true},
    {"amount", "金额", 0.7, 0.33, 0.28, 2.9, true, "left", true},
    {"product", "商品", 0.02, 0.48, 0.96, 3.4, true, "left", false},
    {"order-id", "订单号", 0.02, 0.65, 0.96, 2.6, false, "left", false},
    {"order-time", "下单时间", 0.02, 0.8, 0.96, 2.6, false, "center", false},
};
constexpr qsizetype kLineCount = qsizetype(std::size(kLines));
// What a box keeps free beside its text, in millimetres.
constexpr double kBoxSlack = 0.6;

// One line as placed: its box (left edge and width, µm) and its text size (mm).
struct Placed {
    double x = 0;
    double width = 0;
    double size = 0;
};

// Millimetres of width needed for each millimetre of text size, with 5 percent added to the
// estimate: 10 units give 10.5, so text 3 mm high needs 31.5 mm. The floor of 1.0 also keeps
// callers from dividing by zero.
double widthFactor(double units) { return std::max(1.05 * units, 1.0); }

// Largest common size at which the sharing lines' texts fit `room` mm side by side (each capped at
// its own cap), found by halving: the width needed grows with the size.
double sharedSize(const std::array<double, kLineCount> &units, double room, double s)
{
    // Each text stops growing at its own cap, and the slack is added per box whatever the size, so
    // the total never falls as the size rises. The halving below depends on that.
    const auto needed = [&](double size) {
        double total = 0;
        for (qsizetype i = 0; i < kLineCount; ++i)
            if (kLines[i].sharesRow)
                total += widthFactor(units[i]) * std::min(size, kLines[i].cap * s) + kBoxSlack;
        return total;
    };
    double low = 0;
    double high = 0;
    for (const Line &line : kLines)
        if (line.sharesRow)
            high = std::max(high, line.cap * s);
    // When all the texts fit at their caps there is nothing to search for.
    if (needed(high) <= room)
        return high;
    for (int step = 0; step < 60; ++step) {
        const double middle = (low + high) / 2;
        (needed(middle) <= room ? low : high) = middle;
    }
    // The low end is the last size found to fit; the high end is one that did not.
    return low;
}
} // namespace

QByteArray MerchantOrderPrintPreferences::toJsonData() const
{
    return QJsonDocument(QJsonObject{{QStringLiteral("paperWidthMM"), paperWidthMM},
                                     {QStringLiteral("paperHeightMM"), paperHeightMM},
                                     {QStringLiteral("automaticPrintingEnabled"), automaticPrintingEnabled}})
        .toJson(QJsonDocument::Compact);
}

std::optional<MerchantOrderPrintPreferences> MerchantOrderPrintPreferences::fromJsonData(const QByteArray &data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue width = object.value(QStringLiteral("paperWidthMM"));
    const QJsonValue height = object.value(QStringLiteral("paperHeightMM"));
    const QJsonValue automatic = object.value(QStringLiteral("automaticPrintingEnabled"));
    // A key that is absent reads as an undefined value and fails these type tests, so no field is
    // silently filled with zero.
    if (!width.isDouble() || !height.isDouble() || !automatic.isBool())
        return std::nullopt;
    return MerchantOrderPrintPreferences{width.toDouble(), height.toDouble(), automatic.toBool()};
}

QString MerchantOrderPrintPreferenceStore::storageKey(const QString &userId, OrderRemarkPlatform platform, const QString &shopID)
{
    // The parts are joined by line breaks and hashed, so a change to their order, trimming or
    // separator would leave stored preferences out of reach. The shop ID "legacy" adds no third
    // part, so its key depends on user and platform alone.
    QString scope = userId.trimmed() + QLatin1Char('\n') + OrderRemarkPlatforms::toString(platform);
    if (shopID != QStringLiteral("legacy"))
        scope += QLatin1Char('\n') + shopID;
    return kPreferencePrefix + Sha256::hex(scope.toUtf8());
}

MerchantOrderPrintPreferences MerchantOrderPrintPreferenceStore::load(const QString &userId, OrderRemarkPlatform platform,
                                                                     const QString &shopID) const
{
    const QVariant value = m_defaults.value(storageKey(userId, platform, shopID));
    // A missing entry, a value of another type and unreadable JSON all end in the defaults: 60 ×
    // 40 mm with automatic printing off.
    if (value.typeId() != QMetaType::QByteArray)
        return {};
    return MerchantOrderPrintPreferences::fromJsonData(value.toByteArray()).value_or(MerchantOrderPrintPreferences{});
}

void MerchantOrderPrintPreferenceStore::save(const MerchantOrderPrintPreferences &preferences, const QString &userId,
                                             OrderRemarkPlatform platform, const QString &shopID)
{
    // JSON has no text for a non-finite number: such a value is not stored.
    if (!std::isfinite(preferences.paperWidthMM) || !std::isfinite(preferences.paperHeightMM))
        return;
    m_defaults.setValue(storageKey(userId, platform, shopID), preferences.toJsonData());
}

namespace MerchantOrderPrintJobFactory {
// Adds up a rough width per code point without consulting a font: "订单 A1" is 1 + 1 + 0.35 + 0.65 +
// 0.65 = 3.65.
double estimatedTextUnits(const QString &text)
{
    double units = 0;
    for (char32_t scalar : text.toUcs4()) {
        // A mark drawn on its letter (Thai and Khmer vowels and signs, a Khmer subscript's sign)
        // takes no width of its own; a Latin letter with an accent is as wide as the letter.
        const QChar::Category category = QChar::category(scalar);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing)
            continue;
        // "é" is counted as its base letter "e", 0.65 instead of 1.0. A sign such as "≠" also
        // decomposes to an ASCII character, but not to a letter, and stays at 1.0.
        if (scalar > 127 && QChar::decompositionTag(scalar) == QChar::Canonical) {
            const QString base = QChar::decomposition(scalar);
            if (!base.isEmpty() && base.front().unicode() < 128 && base.front().isLetter())
                scalar = base.front().unicode();
        }
        // Spaces are tested before the wide characters, so a full-width space counts 0.35 and not
        // 1.0.
        if (QChar::isSpace(scalar))
            units += 0.35;
        else if (scalar > 127)
            units += 1.0;
        else if (scalar == U'm' || scalar == U'w' || scalar == U'M' || scalar == U'W')
            units += 1.0;
        else
            units += 0.65;
    }
    return units;
}

ResolvedPrintJobV3 makeJob(const MerchantOrderRecord &order, double w, double h, const std::optional<OrderLabelOutputPreference> &output,
                           const std::function<QString(const QString &)> &translate)
{
    // The finite test is needed beside the range: NaN makes every comparison false and would
    // otherwise get through.
    if (!std::isfinite(w) || !std::isfinite(h) || w < 5 || w > 300 || h < 5 || h > 300)
        throw SettingsValidationError(kPaperSizeMessage);
    const qint64 widthUm = roundHalfAway(w * 1000);
    const qint64 heightUm = roundHalfAway(h * 1000);
    // The smaller ratio keeps the design's proportions, and the offsets centre it. Paper of 80 ×
    // 40 mm gives s = 1, a content box of 60 × 40 mm and 10000 µm free on the left and right.
    const double s = std::min(w / 60.0, h / 40.0);
    const double cw = 60000 * s;
    const double ch = 40000 * s;
    const double ox = (widthUm - cw) / 2;
    const double oy = (heightUm - ch) / 2;
    // The same content width as cw, in millimetres: text sizes are worked out in millimetres,
    // positions in micrometres.
    const double cwmm = 60 * s;

    const QString orderNumber = order.orderId.isEmpty() ? order.id : order.orderId;
    QStringList products;
    QStringList specs;
    const bool several = order.items.size() >= 2;
    // With two or more items, each name carries its own quantity and each variant its number, so
    // that the two joined lines can be matched up: "Cup ×2 / Lid ×1" beside "1. Red / 2. -".
    for (qsizetype i = 0; i < order.items.size(); ++i) {
        const MerchantOrderItem &item = order.items[i];
        products << (several ? shown(item.name) + QStringLiteral(" ×") + item.quantity : shown(item.name));
        specs << (several ? QString::number(i + 1) + QStringLiteral(". ") + shown(item.spec) : shown(item.spec));
    }
    // The order must be that of kLines, because label and value are paired by index below.
    const QString values[] = {
        shown(order.receiverName),
        shown(order.buyerName),
        shown(order.receiverAddress),
        products.isEmpty() ? QStringLiteral("-") : specs.join(QStringLiteral(" / ")),
        QString::number(std::max<qint64>(order.totalQuantity, 0)),
        shown(order.amount),
        products.isEmpty() ? QStringLiteral("-") : products.join(QStringLiteral(" / ")),
        shown(orderNumber),
        shown(order.createdAt.isEmpty() ? order.paidAt : order.createdAt),
    };

    ResolvedPrintJobV3 job;
    job.schemaVersion = 1;
    // Each call makes a new ID, so printing one order twice gives two distinct jobs.
    job.jobId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    job.templateId = kBuiltinTemplateId;
    job.templateVersion = 5;
    job.fontAssetVersion = kFontAssetVersion;
    if (output) {
        job.preferredInstructionType = output->instruction;
        job.preferredDpi = output->dpi;
    }
    job.sourceOrderNameId = orderNumber;
    job.label.widthUm = widthUm;
    job.label.heightUm = heightUm;
    job.label.rotation = output ? output->rotation : 0;
    job.label.mediaType = QStringLiteral("GAP");
    job.label.gapUm = 2000;
    job.label.gapOffsetUm = 0;
    job.label.density = 15;
    job.label.copies = 1;

    std::array<QString, kLineCount> texts;
    std::array<double, kLineCount> units{};
    std::array<Placed, kLineCount> placed;
    bool rowTooNarrow = false;
    for (qsizetype i = 0; i < kLineCount; ++i) {
        const Line &line = kLines[i];
        texts[i] = translate(QString::fromUtf8(line.label)) + QLatin1Char(' ') + values[i];
        units[i] = estimatedTextUnits(texts[i]);
        // On 60 mm of content the variant's box leaves 0.46 × 60 − 0.6 = 27 mm. A text of 8 units
        // has a factor of 8.4 and gets 27 / 8.4, about 3.2 mm, which is below its cap of 3.8.
        const double available = std::max(line.available * cwmm - kBoxSlack, 0.0);
        placed[i] = {line.x * cw + ox, line.available * cw, std::min(available / widthFactor(units[i]), line.cap * s)};
        // The scale s doubles as the smallest accepted text size in millimetres: 1 mm on the 60 ×
        // 40 design, 0.5 mm on 30 × 20. Lines outside the row have no neighbour to take width
        // from, so they do not start the sharing.
        rowTooNarrow = rowTooNarrow || (line.sharesRow && placed[i].size < s);
    }
    if (rowTooNarrow) {
        // The row from the variant's left edge to the amount's right edge, its gaps kept; each box
        // gets the width its text needs at one common size, and what is left in proportion.
        qsizetype first = -1;
        qsizetype last = -1;
        double gaps = 0;
        for (qsizetype i = 0; i < kLineCount; ++i) {
            if (!kLines[i].sharesRow)
                continue;
            if (last >= 0)
                gaps += kLines[i].x - (kLines[last].x + kLines[last].available);
            if (first < 0)
                first = i;
            last = i;
        }
        // With the present table this is 0.98 − 0.02 − 0.04 = 0.92 of the content width, or 55.2
        // mm of 60.
        const double room = (kLines[last].x + kLines[last].available - kLines[first].x - gaps) * cwmm;
        const double common = sharedSize(units, room, s);
        std::array<double, kLineCount> needs{};
        double needed = 0;
        // This loop and the next take everything from first to last without testing sharesRow, so
        // the sharing lines must stand next to each other in kLines.
        for (qsizetype i = first; i <= last; ++i) {
            needs[i] = widthFactor(units[i]) * std::min(common, kLines[i].cap * s) + kBoxSlack;
            needed += needs[i];
        }
        // Almost nothing is left when sharedSize had to shrink the texts. When they all stand at
        // their caps, the rest widens every box by the same share: 46 mm needed out of 55.2 makes
        // each 20 percent wider.
        const double spare = needed > 0 ? std::max(room - needed, 0.0) / needed : 0;
        double at = kLines[first].x * cw + ox;
        for (qsizetype i = first; i <= last; ++i) {
            const double widthMM = needs[i] * (1 + spare);
            // Edges are rounded, not widths, so that the boxes stay inside the row.
            placed[i].x = at;
            // The left edge is rounded the same way when the element is made, so left plus width
            // falls exactly on the rounded right edge.
            placed[i].width = double(roundHalfAway(at + widthMM * 1000) - roundHalfAway(at));
            placed[i].size = std::min(std::max(widthMM - kBoxSlack, 0.0) / widthFactor(units[i]), kLines[i].cap * s);
            if (i < last)
                at += widthMM * 1000 + (kLines[i + 1].x - kLines[i].x - kLines[i].available) * cw;
        }
    }

    for (qsizetype i = 0; i < kLineCount; ++i) {
        const Line &line = kLines[i];
        // Checked for all nine lines, after any sharing. On the 60 × 40 design the address has 57
        // mm, which at 1 mm holds about 54 units including its label; a longer one throws, and no
        // job is returned.
        if (placed[i].size < s)
            throw SettingsValidationError(kDoesNotFitMessage);
        ResolvedPrintElementV3 element;
        element.id = QString::fromLatin1(line.id);
        element.type = QStringLiteral("TEXT");
        element.text = texts[i];
        element.xUm = roundHalfAway(placed[i].x);
        element.yUm = roundHalfAway(line.y * ch + oy);
        // The 0.2 mm floor matters only where s is below 0.2: on 10 × 5 mm paper s is 0.125, and a
        // line accepted at that size is written as 200 µm.
        element.fontSizeUm = roundHalfAway(std::max(placed[i].size, 0.2) * 1000);
        element.maxWidthUm = roundHalfAway(placed[i].width);
        element.rotation = 0;
        element.bold = line.bold;
        element.mirror = false;
        element.align = QString::fromLatin1(line.align);
        element.renderPolicy = QStringLiteral("BITMAP_REQUIRED");
        job.elements << element;
    }
    return job.validated();
}
} // namespace MerchantOrderPrintJobFactory
