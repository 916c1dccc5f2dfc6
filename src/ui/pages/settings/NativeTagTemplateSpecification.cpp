// The tag editor's name field and the label's size and printer settings.

#include "NativeTagTemplateEditor.h"

#include "NativeSettingsViewModel.h"
#include "core/FlexibleValues.h"

#include <QLocale>
#include <QTimer>
#include <cmath>
#include <cstdio>

// ---- name flash and specification ----

void NativeTagTemplateEditor::flashNameField()
{
    // Each call takes a new generation number, so timers still pending from an earlier call find a
    // mismatch and return. Without it, an old 950 ms timer could end a newer flash early.
    const quint64 g = ++m_nameGeneration;
    m_nameFlash = false;
    m_nameFocusRequested = true;
    Q_EMIT editorChanged();
    // The off state is emitted first and the on state waits for the event loop, so a repeat call
    // during a flash still produces an off-to-on change.
    QTimer::singleShot(0, this, [this, g] {
        if (m_nameGeneration != g)
            return;
        m_nameFlash = true;
        Q_EMIT editorChanged();
    });
    QTimer::singleShot(950, this, [this, g] {
        if (m_nameGeneration != g)
            return;
        m_nameFlash = false;
        Q_EMIT editorChanged();
    });
}

std::optional<double> NativeTagTemplateEditor::parseMillimetres(const QString &text, const QLocale &locale)
{
    bool ok = false;
    const QString trimmed = text.trimmed();
    double value = locale.toDouble(trimmed, &ok);
    // Text the user's locale rejects gets a second try with a decimal point: under a French locale
    // "12,5" parses at once and "12.5" parses here.
    if (!ok)
        value = QLocale::c().toDouble(trimmed, &ok);
    // Qt also parses "inf" and "nan" successfully, so ok alone does not guarantee a usable number.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString NativeTagTemplateEditor::number(double value)
{
    const double whole = std::round(value);
    // Whole values print without a decimal, so 50.0 gives "50" while 12.5 gives "12.5". The bound
    // keeps the cast within qint64 and sends infinity to the other branch.
    if (whole == value && std::abs(whole) < 9e15)
        return QString::number(qint64(whole));
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return QString::fromLatin1(text);
}

// ---- the label and its printer settings ----

double NativeTagTemplateEditor::tagWidth() const { return layout().tagWidth; }
double NativeTagTemplateEditor::tagHeight() const { return layout().tagHeight; }
int NativeTagTemplateEditor::dpi() const { return int(layout().dpi); }
QString NativeTagTemplateEditor::instructionType() const { return layout().instructionType; }
int NativeTagTemplateEditor::rotate() const { return int(layout().rotate); }
QString NativeTagTemplateEditor::outputModeName() const { return toString(layout().outputMode()); }
// The variant holds a copy, so later edits to the layout do not show in it.
QVariant NativeTagTemplateEditor::layoutValue() const { return QVariant::fromValue(layout()); }

bool NativeTagTemplateEditor::setTagWidthText(const QString &text)
{
    const auto value = parseMillimetres(text, QLocale());
    // Unparsable text, including an empty field, leaves the layout untouched and skips
    // layoutChanged.
    if (!value)
        return false;
    layout().tagWidth = *value;
    layoutChanged();
    return true;
}

bool NativeTagTemplateEditor::setTagHeightText(const QString &text)
{
    const auto value = parseMillimetres(text, QLocale());
    if (!value)
        return false;
    layout().tagHeight = *value;
    layoutChanged();
    return true;
}

void NativeTagTemplateEditor::setDpi(int dpi)
{
    // There is no comparison with the old value, so setting the same dpi still runs layoutChanged.
    layout().dpi = dpi;
    layoutChanged();
}

void NativeTagTemplateEditor::setInstructionType(const QString &type)
{
    layout().instructionType = type;
    layoutChanged();
}

void NativeTagTemplateEditor::setRotate(int degrees)
{
    layout().rotate = degrees;
    layoutChanged();
}

void NativeTagTemplateEditor::setOutputMode(const QString &raw)
{
    // An unrecognised name selects standard instead of keeping the previous mode.
    layout().setOutputMode(nativePrinterOutputModeFromRawValue(raw).value_or(NativePrinterOutputMode::standard));
    layoutChanged();
}
