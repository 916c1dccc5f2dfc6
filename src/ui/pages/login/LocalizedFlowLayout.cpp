/*
 * Wraps child items onto lines within the available width and takes the resulting size as its own
 * implicit size. A changed spacing or width asks for a rearrangement; arrangeNow then measures the
 * children, has FlowArrangement compute their frames and places them.
 */
#include "LocalizedFlowLayout.h"

#include "app/FlowArrangement.h"

#include <limits>

void LocalizedFlowLayout::setRowSpacing(qreal value)
{
    if (qFuzzyCompare(m_rowSpacing, value))
        return;
    m_rowSpacing = value;
    Q_EMIT rowSpacingChanged();
    rearrange();
}

void LocalizedFlowLayout::setAvailableWidth(qreal value)
{
    if (qFuzzyCompare(m_availableWidth, value))
        return;
    m_availableWidth = value;
    Q_EMIT availableWidthChanged();
    rearrange();
}

void LocalizedFlowLayout::arrangeNow()
{
    const QList<QQuickItem *> items = arrangedChildren();
    // A negative width becomes infinity, so the default of -1 never forces a wrap.
    const double width = m_availableWidth < 0 ? std::numeric_limits<double>::infinity() : double(m_availableWidth);
    const FlowArrangement arrangement =
        FlowArrangement::arrange(width, items.size(), spacing(), m_rowSpacing, [&items](qsizetype i, std::optional<double>) {
            return QSizeF(items.at(i)->implicitWidth(), items.at(i)->implicitHeight());
        });
    place(items, arrangement.frames);
    setImplicitSize(arrangement.size.width(), arrangement.size.height());
}
