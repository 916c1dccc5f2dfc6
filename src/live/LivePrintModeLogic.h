#pragma once

// Helpers of the print modes: the manual content mode, formulas, the order-free nine-grid key and
// the per-commenter repeat filter.

#include <QDateTime>
#include <QObject>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Whether comments print by themselves or on the merchant's click.
namespace LivePrint {
Q_NAMESPACE
enum class Mode { Manual, Automatic };
Q_ENUM_NS(Mode)
} // namespace LivePrint
using LivePrintMode = LivePrint::Mode;

namespace LivePrintModes {
// "auto" or "manual", as the preferences store it and the print history records it.
QString toString(LivePrintMode mode);
// Only "auto" is automatic.
LivePrintMode fromString(QStringView stored);
}

enum class LiveManualPrintContentMode { original, single, formula };

namespace LiveManualPrintContentModes {
const QList<LiveManualPrintContentMode> &allCases();
QString toString(LiveManualPrintContentMode mode);
// A stored preference text read leniently; never fails.
LiveManualPrintContentMode normalized(const std::optional<QString> &stored);
}

namespace LivePrintModeLogic {
extern const QString nineGridLocale;
extern const QString numberPattern;
extern const QString formulaPattern;
extern const QString nineGridPartPattern;
// The unit separator between the sorted parts of a nine-grid key.
inline constexpr char16_t nineGridSeparator = u'\x1F';

std::optional<QString> resolveManualContent(const QString &text, LiveManualPrintContentMode mode,
                                            bool showFormulaResult);
QString normalizeNineGridKey(const QString &text);
QStringList matches(const QString &pattern, const QString &text);
std::optional<QString> calculateFormula(const QString &formula);
// Collation of nine-grid parts: numeric, case- and accent-insensitive; true when a sorts before b.
bool nineGridPartLess(const QString &a, const QString &b);
}
