#pragma once

#include <QColor>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The state rules of the shared controls, kept out of the views so they can be tested: which fill
// and border a chrome or row shows, the paging arithmetic, the one-line bar's overflow, the
// workspace break-points and the canvas stage size.
namespace ControlRules {
// Optional colours are absent when not given.
QColor chromeBackground(bool enabled, bool pressed, bool hovered, const QColor &normal, const QColor &hover,
                        const std::optional<QColor> &pressedFill);
QColor chromeBorder(bool enabled, bool pressed, bool hovered, const std::optional<QColor> &normal,
                    const std::optional<QColor> &hover, const std::optional<QColor> &pressedBorder);
// `hovered` already means hovered while enabled.
QColor rowBackground(bool active, bool hovered, const QColor &normal, const QColor &activeFill, const QColor &hover,
                     const QColor &activeHover);
QColor rowBorder(bool active, bool hovered, const std::optional<QColor> &normal, const std::optional<QColor> &activeBorder,
                 const std::optional<QColor> &hover);
QColor faded(const QColor &colour, double amount);
// The contrast ratio of two opaque colours by their relative luminance (1 to 21).
double contrastRatio(const QColor &a, const QColor &b);
// The colour of a button's focus ring: `accent`, unless the button's fill (over `surround`, where
// the fill is clear) is too close to it to tell the ring from the button; then `fallback`.
QColor focusRingColor(const QColor &fill, const QColor &surround, const QColor &accent, const QColor &fallback);

double segmentPadding(double requested);

struct PaginationState {
    bool previousEnabled;
    bool nextEnabled;
    int previousPage;
    int nextPage;
    QString status;  // Chinese source, looked up whole
    QString summary; // Chinese source, looked up whole
};
PaginationState pagination(int pageIndex, int totalPages, int total, bool showsPageSizePicker);
double paginationSelectWidth(double width, bool compact);

// The label a select shows for a selection among `labels`/`values`; "-" without options.
QString selectedLabel(const QStringList &labels, const QVariantList &values, const QVariant &selection);
// The option index to show: the first matching value, else 0 (-1 without options).
int selectedIndex(const QVariantList &values, const QVariant &selection);

bool singleLineOverflows(double contentWidth, double viewportWidth);
double adaptiveTableWidth(double offered, double minimum);
bool adaptiveTableShowsIndicator(double offered, double minimum);

struct InspectorLayout {
    bool wide;
    double sidebarWidth;
    double rowHeight;
    double inspectorHeight; // below the row when not wide
};
InspectorLayout inspectorLayout(double width, double height, double sidebarWidth, double inspectorWidth,
                                double minimumMainWidth, double gap);

// The scrollable stage for a canvas in a viewport; `scrollerThickness` 0 stands for overlay scrollers.
QSizeF stageSize(const QSizeF &viewport, const QSizeF &content, double scrollerThickness);
} // namespace ControlRules

// The same rules for the views.
class DesignRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The thickness of a scroll bar that takes its own space.
    Q_PROPERTY(double scrollerThickness READ scrollerThickness CONSTANT)
public:
    // A text template with "{0}" naming the system the application runs on.
    Q_INVOKABLE static QString onPlatform(const QString &pattern);
    using QObject::QObject;
    static double scrollerThickness() { return 15; }

    // Optional colours arrive as undefined.
    Q_INVOKABLE static QColor chromeBackground(bool enabled, bool pressed, bool hovered, const QColor &normal,
                                               const QColor &hover, const QVariant &pressedFill);
    Q_INVOKABLE static QColor chromeBorder(bool enabled, bool pressed, bool hovered, const QVariant &normal,
                                           const QVariant &hover, const QVariant &pressedBorder);
    Q_INVOKABLE static QColor rowBackground(bool active, bool hovered, const QColor &normal, const QColor &activeFill,
                                            const QColor &hover, const QColor &activeHover);
    Q_INVOKABLE static QColor rowBorder(bool active, bool hovered, const QVariant &normal, const QVariant &activeBorder,
                                        const QVariant &hover);
    Q_INVOKABLE static QColor faded(const QColor &colour, double amount);
    Q_INVOKABLE static QColor focusRingColor(const QColor &fill, const QColor &surround, const QColor &accent,
                                             const QColor &fallback)
    {
        return ControlRules::focusRingColor(fill, surround, accent, fallback);
    }
    Q_INVOKABLE static double segmentPadding(double requested) { return ControlRules::segmentPadding(requested); }
    // {previousEnabled, nextEnabled, previousPage, nextPage, status, summary}
    Q_INVOKABLE static QVariantMap pagination(int pageIndex, int totalPages, int total, bool showsPageSizePicker);
    Q_INVOKABLE static double paginationSelectWidth(double width, bool compact)
    {
        return ControlRules::paginationSelectWidth(width, compact);
    }
    // `options` are {label, value} maps.
    Q_INVOKABLE static QString selectedLabel(const QVariantList &options, const QVariant &selection);
    Q_INVOKABLE static int selectedIndex(const QVariantList &options, const QVariant &selection);
    Q_INVOKABLE static bool singleLineOverflows(double contentWidth, double viewportWidth)
    {
        return ControlRules::singleLineOverflows(contentWidth, viewportWidth);
    }
    Q_INVOKABLE static double adaptiveTableWidth(double offered, double minimum)
    {
        return ControlRules::adaptiveTableWidth(offered, minimum);
    }
    Q_INVOKABLE static bool adaptiveTableShowsIndicator(double offered, double minimum)
    {
        return ControlRules::adaptiveTableShowsIndicator(offered, minimum);
    }
    // {wide, sidebarWidth, rowHeight, inspectorHeight}
    Q_INVOKABLE static QVariantMap inspectorLayout(double width, double height, double sidebarWidth,
                                                   double inspectorWidth, double minimumMainWidth, double gap);
    Q_INVOKABLE static QSizeF stageSize(const QSizeF &viewport, const QSizeF &content);
    // The symbol of a toast kind ("success", "error", "info").
    Q_INVOKABLE static QString toastSymbol(const QString &kind);
};
