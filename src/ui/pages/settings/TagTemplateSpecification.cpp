// The tag editor's name field and the label's size and printer settings.

#include "TagTemplateEditor.h"

#include "SettingsViewModel.h"
#include "core/FlexibleValues.h"
#include "platform/TypedNumber.h"

#include <QLocale>
#include <QTimer>
#include <cmath>
#include <cstdio>

// ---- name flash and specification ----

void TagTemplateEditor::flashNameField()
{
    // Each flash takes the next generation number, and both timers below keep theirs. If a second
    // flash starts 500 ms after the first, the first one's 950 ms timer finds a newer number and
    // does nothing, so it can't cut the new highlight short.
    const quint64 g = ++m_nameGeneration;
    m_nameFlash = false;
    m_nameFocusRequested = true;
    Q_EMIT editorChanged();
    // The flag is lowered above and raised only on a later pass of the event loop, so a view bound
    // to it sees a change from false to true even when the previous flash was still on.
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

std::optional<double> TagTemplateEditor::parseMillimetres(const QString &text, const QLocale &locale)
{
    return TypedNumber::read(text, locale);
}

QString TagTemplateEditor::fieldText(double millimetres) const
{
    return TypedNumber::text(millimetres, QLocale::FloatingPointShortest);
}

QString TagTemplateEditor::sideText(bool width) const
{
    // Typed text is shown only while the size is refused and the text still belongs to the held
    // value. With 4.5 held and "4.50" typed, the field keeps "4.50" during a refusal and otherwise
    // shows the value as fieldText writes it.
    const double held = width ? layout().tagWidth : layout().tagHeight;
    const std::optional<TypedSide> &typed = width ? m_typedWidth : m_typedHeight;
    // Kept while it still reads as the held value in the language shown now ("4.5" is no
    // number in Indonesian, which then gets the value written its way).
    if (typed && typed->value == held && !sizeRefusal(layout()).isEmpty()
        && parseMillimetres(typed->text, InterfaceLanguage::locale()) == held)
        return typed->text;
    return fieldText(held);
}

QString TagTemplateEditor::number(double value)
{
    const double whole = std::round(value);
    // Whole values lose their decimals and others get one: 40.0 gives "40", 12.34 gives "12.3" and
    // 40.96 gives "41.0". The bound keeps the cast within qint64.
    if (whole == value && std::abs(whole) < 9e15)
        return QString::number(qint64(whole));
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return QString::fromLatin1(text);
}

// ---- the label and its printer settings ----

double TagTemplateEditor::tagWidth() const { return layout().tagWidth; }
double TagTemplateEditor::tagHeight() const { return layout().tagHeight; }
int TagTemplateEditor::dpi() const { return int(layout().dpi); }
QString TagTemplateEditor::instructionType() const { return layout().instructionType; }
int TagTemplateEditor::rotate() const { return int(layout().rotate); }
QString TagTemplateEditor::outputModeName() const { return toString(layout().outputMode()); }
QVariant TagTemplateEditor::layoutValue() const { return QVariant::fromValue(layout()); }

bool TagTemplateEditor::setTagWidthText(const QString &text)
{
    const auto value = parseMillimetres(text, InterfaceLanguage::locale());
    if (!value) {
        m_model->setErrorMessage(TypedNumber::unreadableMessage);
        return false;
    }
    layout().tagWidth = *value;
    // The typed text is stored with its value before layoutChanged(), so anything that call sets
    // off can read a matching pair. Unreadable text has already returned above and leaves both as
    // they were.
    m_typedWidth = TypedSide{*value, text.trimmed()};
    layoutChanged();
    return true;
}

bool TagTemplateEditor::setTagHeightText(const QString &text)
{
    const auto value = parseMillimetres(text, InterfaceLanguage::locale());
    if (!value) {
        m_model->setErrorMessage(TypedNumber::unreadableMessage);
        return false;
    }
    layout().tagHeight = *value;
    m_typedHeight = TypedSide{*value, text.trimmed()};
    layoutChanged();
    return true;
}

void TagTemplateEditor::setDpi(int dpi)
{
    layout().dpi = dpi;
    layoutChanged();
}

void TagTemplateEditor::setInstructionType(const QString &type)
{
    layout().instructionType = type;
    layoutChanged();
}

void TagTemplateEditor::setRotate(int degrees)
{
    layout().rotate = degrees;
    layoutChanged();
}

void TagTemplateEditor::setOutputMode(const QString &raw)
{
    // A raw value that names no mode selects standard instead of keeping the previous mode.
    layout().setOutputMode(printerOutputModeFromRawValue(raw).value_or(PrinterOutputMode::standard));
    layoutChanged();
}
