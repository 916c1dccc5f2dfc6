/*
 * Decides how shared controls look and measure from plain inputs: fills and borders by state,
 * paging, select labels, overflow, and the sizes of the workspace and canvas stage. The
 * ControlRules functions do the work on typed values and keep nothing between calls. The
 * DesignRules methods are the way in from QML: they turn loose variants into optional colours or
 * value lists, call the matching rule, and pack a struct result into a map. Platform wording goes
 * to AppText, and toast symbols are chosen here.
 */
#include "DesignRules.h"

#include "core/PlatformName.h"

#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace {
// Undefined, null and a value that gives no valid colour all count as absent, so the border rules
// can fall through to the next choice.
std::optional<QColor> optionalColour(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const QColor colour = value.value<QColor>();
    return colour.isValid() ? std::optional<QColor>(colour) : std::nullopt;
}

// The order of the list is the order of preference; with nothing present the result is
// transparent, so no border shows.
QColor firstPresent(std::initializer_list<std::optional<QColor>> colours)
{
    for (const auto &colour : colours) {
        if (colour)
            return *colour;
    }
    return Qt::transparent;
}

// The catalog's templates are the source texts; the numbers are filled in before the look-up.
QString filled(QString text, const QList<int> &numbers)
{
    // Placeholders count from 0: "{0} / {1}" with 2 and 5 gives "2 / 5". An inserted number has no
    // braces, so a later round can't take it for a placeholder.
    for (qsizetype i = 0; i < numbers.size(); ++i)
        text.replace(u'{' + QString::number(i) + u'}', QString::number(numbers[i]));
    return text;
}

QVariant optionValue(const QVariant &option) { return option.toMap().value(QStringLiteral("value")); }
} // namespace

QColor ControlRules::faded(const QColor &colour, double amount)
{
    QColor result = colour;
    // Scales the alpha the colour already has: 0.5 faded by 0.72 gives 0.36. The clamp keeps an
    // amount above 1 or below 0 within the range setAlphaF accepts.
    result.setAlphaF(float(std::clamp(colour.alphaF() * amount, 0.0, 1.0)));
    return result;
}

double ControlRules::contrastRatio(const QColor &a, const QColor &b)
{
    // Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted,
    // green most. Alpha plays no part, so a see-through colour must be blended first.
    const auto luminance = [](const QColor &colour) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    const double first = luminance(a);
    const double second = luminance(b);
    // Lighter over darker, so the order of the arguments doesn't matter. White and black give 1.05
    // / 0.05 = 21, equal colours 1.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor ControlRules::focusRingColor(const QColor &fill, const QColor &surround, const QColor &accent,
                                    const QColor &fallback)
{
    // What the eye sees of the fill: a clear or faint fill shows the card around it.
    const double alpha = fill.alphaF();
    // Blends the fill over the surround channel by channel. The result is opaque, as contrastRatio
    // needs; at alpha 0 it is the surround itself.
    const QColor seen = QColor::fromRgbF(float(fill.redF() * alpha + surround.redF() * (1 - alpha)),
                                         float(fill.greenF() * alpha + surround.greenF() * (1 - alpha)),
                                         float(fill.blueF() * alpha + surround.blueF() * (1 - alpha)));
    // The accent ring beside a white button reads at about 2.6; beside a filled accent or danger
    // button it is under 1.5 and looks like the button's own edge.
    constexpr double apart = 2.0;
    return contrastRatio(accent, seen) >= apart ? accent : fallback;
}

QColor ControlRules::chromeBackground(bool enabled, bool pressed, bool hovered, const QColor &normal,
                                      const QColor &hover, const std::optional<QColor> &pressedFill)
{
    // Disabled is tested first, so a press or hover left over from before has no effect.
    if (!enabled)
        return faded(normal, 0.72);
    // Pressed comes before hovered because a pressed control is usually hovered too. Without a
    // pressed fill the hover fill stays.
    if (pressed)
        return pressedFill.value_or(hover);
    return hovered ? hover : normal;
}

QColor ControlRules::chromeBorder(bool enabled, bool pressed, bool hovered, const std::optional<QColor> &normal,
                                  const std::optional<QColor> &hover, const std::optional<QColor> &pressedBorder)
{
    // A missing pressed border falls back to hover, then normal. A disabled control keeps its
    // normal border unfaded, unlike its fill.
    if (enabled && pressed)
        return firstPresent({pressedBorder, hover, normal});
    if (enabled && hovered)
        return firstPresent({hover, normal});
    return firstPresent({normal});
}

QColor ControlRules::rowBackground(bool active, bool hovered, const QColor &normal, const QColor &activeFill,
                                   const QColor &hover, const QColor &activeHover)
{
    if (active)
        return hovered ? activeHover : activeFill;
    return hovered ? hover : normal;
}

QColor ControlRules::rowBorder(bool active, bool hovered, const std::optional<QColor> &normal,
                               const std::optional<QColor> &activeBorder, const std::optional<QColor> &hover)
{
    // A hovered row takes the active border before the normal one, active or not.
    if (hovered)
        return firstPresent({hover, activeBorder, normal});
    if (active)
        return firstPresent({activeBorder, normal});
    return firstPresent({normal});
}

// Caps the padding at 6 and leaves smaller values alone: 10 becomes 6, 4 stays 4.
double ControlRules::segmentPadding(double requested) { return std::min(requested, 6.0); }

ControlRules::PaginationState ControlRules::pagination(int pageIndex, int totalPages, int total, bool showsPageSizePicker)
{
    PaginationState state;
    // Pages count from 1, so page 1 has no previous one.
    state.previousEnabled = pageIndex >= 2;
    state.nextEnabled = pageIndex < totalPages;
    // The targets aren't clamped: on page 1 of 3 previousPage is 0, and on page 3 nextPage is 4.
    // Use them only while the matching enabled flag is set.
    state.previousPage = pageIndex - 1;
    state.nextPage = pageIndex + 1;
    // Page 2 of 5 with 40 items reads "2 / 5" beside a size picker; without one the total joins
    // the status.
    state.status = showsPageSizePicker ? filled(QStringLiteral("{0} / {1}"), {pageIndex, totalPages})
                                       : filled(QStringLiteral("{0}/{1} · 共 {2} 个"), {pageIndex, totalPages, total});
    state.summary = filled(QStringLiteral("共 {0} 条"), {total});
    return state;
}

double ControlRules::paginationSelectWidth(double width, bool compact) { return compact ? std::min(48.0, width) : width; }

QString ControlRules::selectedLabel(const QStringList &labels, const QVariantList &values, const QVariant &selection)
{
    if (labels.isEmpty())
        return QStringLiteral("-");
    // Labels and values pair up by position; the walk ends with the shorter list.
    for (qsizetype i = 0; i < values.size() && i < labels.size(); ++i) {
        if (values[i] == selection)
            return labels[i];
    }
    // An unknown selection shows the first label, in step with selectedIndex, which then gives 0.
    return labels.first();
}

int ControlRules::selectedIndex(const QVariantList &values, const QVariant &selection)
{
    if (values.isEmpty())
        return -1;
    const qsizetype index = values.indexOf(selection);
    return index < 0 ? 0 : int(index);
}

// The extra 1 absorbs rounding in text measurement: in a viewport of 200, content of 200.6 fits
// and 201.5 overflows.
bool ControlRules::singleLineOverflows(double contentWidth, double viewportWidth) { return contentWidth > viewportWidth + 1; }

double ControlRules::adaptiveTableWidth(double offered, double minimum) { return offered > minimum ? offered : minimum; }

bool ControlRules::adaptiveTableShowsIndicator(double offered, double minimum)
{
    // Shows only when the minimum beats the offer by more than 1: offered 500, a minimum of 501
    // shows nothing and 600 does.
    return adaptiveTableWidth(offered, minimum) > offered + 1;
}

ControlRules::InspectorLayout ControlRules::inspectorLayout(double width, double height, double sidebarWidth,
                                                            double inspectorWidth, double minimumMainWidth, double gap)
{
    // Three columns have two gaps between them: 240 + 300 + 500 with a gap of 16 needs 1072, and
    // exactly 1072 still counts as wide.
    const double required = sidebarWidth + inspectorWidth + minimumMainWidth + 2 * gap;
    InspectorLayout layout;
    layout.wide = width >= required;
    // When narrow, the sidebar takes 30% of the width but at least 160, and never more than was
    // asked. For a sidebar of 240, a width of 700 gives 210 and 400 gives 160.
    layout.sidebarWidth = layout.wide ? sidebarWidth : std::min(sidebarWidth, std::max(0.3 * width, 160.0));
    layout.rowHeight = std::max(height, 420.0);
    layout.inspectorHeight = 420;
    return layout;
}

QSizeF ControlRules::stageSize(const QSizeF &viewport, const QSizeF &content, double t)
{
    // A vertical bar takes width and a horizontal one takes height; the floor of 0 covers a
    // viewport thinner than the bar.
    auto available = [&](bool vertical, bool horizontal) {
        return QSizeF(std::max(0.0, viewport.width() - (vertical ? t : 0)),
                      std::max(0.0, viewport.height() - (horizontal ? t : 0)));
    };
    bool vertical = content.height() > viewport.height();
    bool horizontal = content.width() > viewport.width();
    QSizeF room = available(vertical, horizontal);
    // One scroll bar can make the other necessary: decide once more with the room left.
    vertical = content.height() > room.height();
    // With t = 15, a 400×300 viewport and 390×310 content, the height overflows first and leaves
    // 385 across; now 390 no longer fits, so both bars show.
    horizontal = content.width() > room.width();
    room = available(vertical, horizontal);
    // The stage fills the room left and grows with larger content: 200×500 content in a 400×300
    // viewport with t = 15 gives 385×500.
    return {std::max(room.width(), content.width()), std::max(room.height(), content.height())};
}

QColor DesignRules::chromeBackground(bool enabled, bool pressed, bool hovered, const QColor &normal, const QColor &hover,
                                     const QVariant &pressedFill)
{
    return ControlRules::chromeBackground(enabled, pressed, hovered, normal, hover, optionalColour(pressedFill));
}

QColor DesignRules::chromeBorder(bool enabled, bool pressed, bool hovered, const QVariant &normal, const QVariant &hover,
                                 const QVariant &pressedBorder)
{
    return ControlRules::chromeBorder(enabled, pressed, hovered, optionalColour(normal), optionalColour(hover),
                                      optionalColour(pressedBorder));
}

QColor DesignRules::rowBackground(bool active, bool hovered, const QColor &normal, const QColor &activeFill,
                                  const QColor &hover, const QColor &activeHover)
{
    return ControlRules::rowBackground(active, hovered, normal, activeFill, hover, activeHover);
}

QColor DesignRules::rowBorder(bool active, bool hovered, const QVariant &normal, const QVariant &activeBorder,
                              const QVariant &hover)
{
    return ControlRules::rowBorder(active, hovered, optionalColour(normal), optionalColour(activeBorder),
                                   optionalColour(hover));
}

QColor DesignRules::faded(const QColor &colour, double amount) { return ControlRules::faded(colour, amount); }

QString DesignRules::onPlatform(const QString &pattern) { return AppText::onPlatform(pattern); }

QVariantMap DesignRules::pagination(int pageIndex, int totalPages, int total, bool showsPageSizePicker)
{
    const auto state = ControlRules::pagination(pageIndex, totalPages, total, showsPageSizePicker);
    // QML reads these entries by name, so a renamed key comes out as undefined there.
    return {{QStringLiteral("previousEnabled"), state.previousEnabled}, {QStringLiteral("nextEnabled"), state.nextEnabled},
            {QStringLiteral("previousPage"), state.previousPage},       {QStringLiteral("nextPage"), state.nextPage},
            {QStringLiteral("status"), state.status},                   {QStringLiteral("summary"), state.summary}};
}

QString DesignRules::selectedLabel(const QVariantList &options, const QVariant &selection)
{
    QStringList labels;
    QVariantList values;
    // Both lists get one entry per option, even when a key is missing, so labels and values stay
    // paired.
    for (const QVariant &option : options) {
        labels.append(option.toMap().value(QStringLiteral("label")).toString());
        values.append(optionValue(option));
    }
    return ControlRules::selectedLabel(labels, values, selection);
}

int DesignRules::selectedIndex(const QVariantList &options, const QVariant &selection)
{
    QVariantList values;
    // One value per option keeps the returned index valid for `options` itself.
    for (const QVariant &option : options)
        values.append(optionValue(option));
    return ControlRules::selectedIndex(values, selection);
}

QVariantMap DesignRules::inspectorLayout(double width, double height, double sidebarWidth, double inspectorWidth,
                                         double minimumMainWidth, double gap)
{
    const auto layout = ControlRules::inspectorLayout(width, height, sidebarWidth, inspectorWidth, minimumMainWidth, gap);
    return {{QStringLiteral("wide"), layout.wide},
            {QStringLiteral("sidebarWidth"), layout.sidebarWidth},
            {QStringLiteral("rowHeight"), layout.rowHeight},
            {QStringLiteral("inspectorHeight"), layout.inspectorHeight}};
}

QSizeF DesignRules::stageSize(const QSizeF &viewport, const QSizeF &content)
{
    return ControlRules::stageSize(viewport, content, scrollerThickness());
}

QString DesignRules::toastSymbol(const QString &kind)
{
    if (kind == u"success")
        return QStringLiteral("checkmark.circle.fill");
    if (kind == u"error")
        return QStringLiteral("exclamationmark.triangle.fill");
    // Any other kind, not just "info", gets the info symbol.
    return QStringLiteral("info.circle.fill");
}
