/*
 * Paints each picture from plain shapes and packs it into an icon at two sizes. For each size,
 * icon calls render, which prepares a transparent pixmap and a scaled painter, and draw then
 * places the shapes. Since draw knows only its own grid, a shape is described once and drawn
 * sharply at both sizes.
 */
#include "dbui/NavigatorGlyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace NavigatorGlyphs {

namespace {

const QColor arrowColour(31, 63, 127);
const QColor postColour(46, 125, 50);
const QColor cancelColour(198, 40, 40);

QPainterPath triangle(QPointF a, QPointF b, QPointF c) {
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    return path;
}

// Draws on a 16 by 16 grid, whatever the pixmap's size.
void draw(QPainter& p, Glyph glyph) {
    // The filled glyphs need no outline; the stroked ones below set their own pen.
    p.setPen(Qt::NoPen);
    switch (glyph) {
    case Glyph::First:
        p.fillRect(QRectF(3, 3, 2, 10), arrowColour);
        p.fillPath(triangle({12, 3}, {12, 13}, {6, 8}), arrowColour);
        break;
    case Glyph::Prior:
        p.fillPath(triangle({11, 3}, {11, 13}, {5, 8}), arrowColour);
        break;
    case Glyph::Next:
        p.fillPath(triangle({5, 3}, {5, 13}, {11, 8}), arrowColour);
        break;
    case Glyph::Last:
        p.fillPath(triangle({4, 3}, {4, 13}, {10, 8}), arrowColour);
        p.fillRect(QRectF(11, 3, 2, 10), arrowColour);
        break;
    case Glyph::Insert:
        p.fillRect(QRectF(7, 3, 2, 10), Qt::black);
        p.fillRect(QRectF(3, 7, 10, 2), Qt::black);
        break;
    case Glyph::Delete:
        p.fillRect(QRectF(3, 7, 10, 2), Qt::black);
        break;
    case Glyph::Edit:
        p.fillPath(triangle({3, 11}, {13, 11}, {8, 5}), arrowColour);
        break;
    case Glyph::Post:
        // Pen widths are in grid units and scale with the shape: 2.2 becomes 4.4 pixels on a 32
        // pixel pixmap.
        p.setPen(QPen(postColour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
        break;
    case Glyph::Cancel:
        p.setPen(QPen(cancelColour, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case Glyph::Refresh: {
        p.setPen(QPen(arrowColour, 1.8, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        // Qt takes angles in sixteenths of a degree, counter-clockwise from three o'clock. The arc
        // starts at the top (8, 3) and runs by the left and the bottom to (13, 8), leaving the
        // upper right quarter open for the arrowhead.
        p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.fillPath(triangle({8, 0.5}, {8, 6.5}, {11.5, 3.5}), arrowColour);
        break;
    }
    }
}

QPixmap render(Glyph glyph, int side) {
    QPixmap pixmap(side, side);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // At side 32 the factor is 2, so the point (12, 3) lands on pixel (24, 6). Dividing by 16.0
    // keeps the fraction for sides that are not multiples of 16.
    p.scale(side / 16.0, side / 16.0);
    draw(p, glyph);
    return pixmap;
}

} // namespace

QIcon icon(Glyph glyph) {
    QIcon result;
    for (const int side : {16, 32})
        result.addPixmap(render(glyph, side));
    return result;
}

} // namespace NavigatorGlyphs
