/*
 * Maps a half-page position to the pages shown above and below, and sizes a page for two half
 * slots, from the arguments alone.
 */
#include "features/home/models/half_page_layout.h"

#include <QJSEngine>

HalfPageLayout HalfPageLayout::forPos(int position, int pages)
{
    const int p = std::clamp(position, 0, lastPosition(pages));
    // With 3 pages, position 3 gives top 2, bottom 1 and the divider; position 4 gives page 2
    // whole.
    return HalfPageLayout{(p + 1) / 2, p / 2, p % 2 == 1};
}

QString HalfPageLayout::toString() const
{
    return QStringLiteral("HalfPageLayout(top: %1, bottom: %2, divider: %3)")
        .arg(top)
        .arg(bottom)
        .arg(divider ? QStringLiteral("true") : QStringLiteral("false"));
}

HalfPageGeometry HalfPageGeometry::fit(qreal aspect, qreal halfSlotHeight, qreal slotWidth)
{
    // Written as negations so that NaN also gives the empty geometry.
    if (!(slotWidth > 0) || !(halfSlotHeight > 0) || !(aspect > 0))
        return {};
    const qreal height = std::min(slotWidth * aspect, 2 * halfSlotHeight);
    return HalfPageGeometry{height / aspect, height};
}

QString HalfPageGeometry::toString() const
{
    return QStringLiteral("HalfPageGeometry(%1 x %2, half %3)")
        .arg(width, 0, 'f', 1)
        .arg(height, 0, 'f', 1)
        .arg(height / 2, 0, 'f', 1);
}
