/*
 * Draws the program's pictures with QPainter while it runs. ReceiptOutline builds the slip's path,
 * and ProgramLogo strokes that slip and a V on a transparent square. The tray pictures start from
 * that logo, so a change to the slip's proportions also moves the ground under every badge. Each
 * icon collects one pixmap for each listed size, and QIcon picks among them by the size asked for.
 * PaintBackground saves and restores the painter, so the caller's pen, font and transform come
 * back unchanged.
 */
#include "pictures.h"

#include <QApplication>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace veltar {

namespace {

// Shared by the logo, the badges and the background: kInk outlines the slip and strokes the V,
// kSky draws the header lines, and kDeep draws the warning bar and starts the background's
// gradient.
const QColor kInk(0x1d, 0x35, 0x57);
const QColor kPaper(0xfb, 0xfa, 0xf5);
const QColor kSky(0x45, 0x7b, 0x9d);
const QColor kDeep(0x0f, 0x1f, 0x33);

// A paper slip with a torn (zigzag) lower edge, as it leaves the printer.
QPainterPath ReceiptOutline(const QRectF& r) {
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right(), r.top());
    const int teeth = 5;
    const qreal tooth = r.width() / teeth;
    const qreal depth = r.height() * 0.08;
    path.lineTo(r.right(), r.bottom());
    // Walks back from right to left along the lower edge. Tooth i rises `depth` above the bottom
    // at its middle, then returns to the bottom at its left end. The last point is therefore the
    // lower left corner, and closeSubpath only adds the left edge. For a rectangle 68 by 92, each
    // tooth is 13.6 wide and 7.36 deep.
    for (int i = teeth - 1; i >= 0; --i) {
        path.lineTo(r.left() + tooth * (i + 0.5), r.bottom() - depth);
        path.lineTo(r.left() + tooth * i, r.bottom());
    }
    path.closeSubpath();
    return path;
}

}  // namespace

QPixmap ProgramLogo(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    const qreal s = size;
    // The slip is centred with a 16 % margin on each side. At size 64 it is 43.52 by 58.88 pixels,
    // starting at (10.24, 2.56).
    const QRectF slip(s * 0.16, s * 0.04, s * 0.68, s * 0.92);
    // The pen scales with the size but never drops below one pixel: at 16 the outline is 1 pixel
    // wide, at 48 it is 2.
    painter.setPen(QPen(kInk, qMax(1.0, s / 24)));
    painter.setBrush(kPaper);
    painter.drawPath(ReceiptOutline(slip));

    // Printed lines above the letter, as on a receipt's header.
    if (size >= 24) {
        painter.setPen(QPen(kSky, qMax(1.0, s / 32)));
        for (int i = 0; i < 2; ++i) {
            const qreal y = slip.top() + s * (0.12 + 0.08 * i);
            painter.drawLine(QPointF(slip.left() + s * 0.1, y), QPointF(slip.right() - s * 0.1, y));
        }
    }

    // The V, drawn as a stroke so that it stays sharp at 16 pixels.
    const qreal top = size >= 24 ? slip.top() + s * 0.32 : slip.top() + s * 0.16;
    // The V runs from the left inset down to the horizontal centre, 0.16 s above the slip's
    // bottom, and back up to the right inset. Its top is 3.2 at 16 pixels and 11.52 at 32.
    QPolygonF v;
    v << QPointF(slip.left() + s * 0.1, top) << QPointF(s * 0.5, slip.bottom() - s * 0.16)
      << QPointF(slip.right() - s * 0.1, top);
    // The stroke is s/8 wide but at least 2 pixels: 2 at 16, and 8 at 64.
    QPen stroke(kInk, qMax(2.0, s / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(stroke);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(v);
    return pixmap;
}

QIcon ProgramIcon() {
    QIcon icon;
    // Each size is drawn afresh, not scaled from another.
    for (int size : {16, 22, 24, 32, 48, 64, 128}) {
        icon.addPixmap(ProgramLogo(size));
    }
    return icon;
}

QPixmap TrayStateLogo(TrayState state, int size) {
    QPixmap pixmap = ProgramLogo(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A badge in the lower right corner, told apart by shape as well as by
    // colour: a green disc, an amber triangle with a bar, a red disc with a
    // white bar across (no entry).
    const qreal s = size;
    // The badge is the lower right square with sides of 0.54 s, overlapping the slip. At 16 pixels
    // it spans 8.64 pixels from (7.36, 7.36).
    const QRectF badge(s * 0.46, s * 0.46, s * 0.54, s * 0.54);
    painter.setPen(QPen(Qt::white, qMax(1.0, s / 20)));
    switch (state) {
        case TrayState::Trading:
            painter.setBrush(QColor(0x2e, 0x9e, 0x44));
            painter.drawEllipse(badge);
            break;
        case TrayState::TradingWithWarning: {
            QPolygonF triangle;
            triangle << QPointF(badge.center().x(), badge.top()) << badge.bottomRight()
                     << badge.bottomLeft();
            painter.setBrush(QColor(0xf0, 0xa2, 0x02));
            painter.drawPolygon(triangle);
            // The bar runs from 35 % to 70 % of the badge's height. At 16 pixels it is 1.5 wide,
            // because s/12 is only 1.33.
            painter.setPen(QPen(kDeep, qMax(1.5, s / 12), Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(badge.center().x(), badge.top() + badge.height() * 0.35),
                             QPointF(badge.center().x(), badge.top() + badge.height() * 0.7));
            break;
        }
        case TrayState::Stopped:
            painter.setBrush(QColor(0xc8, 0x1d, 0x25));
            painter.drawEllipse(badge);
            painter.setPen(QPen(Qt::white, qMax(1.5, s / 10), Qt::SolidLine, Qt::FlatCap));
            // The bar spans the middle half of the disc's width. At 16 pixels it is 1.6 wide, from
            // s/10.
            painter.drawLine(QPointF(badge.left() + badge.width() * 0.25, badge.center().y()),
                             QPointF(badge.right() - badge.width() * 0.25, badge.center().y()));
            break;
    }
    return pixmap;
}

QIcon TrayStateIcon(TrayState state) {
    QIcon icon;
    // The same sizes as ProgramIcon, except 128.
    for (int size : {16, 22, 24, 32, 48, 64}) {
        icon.addPixmap(TrayStateLogo(state, size));
    }
    return icon;
}

void PaintBackground(QPainter& painter, const QRect& area) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Runs along the diagonal, so the colours stretch to any width and height.
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0.0, kDeep);
    gradient.setColorAt(0.55, kInk);
    gradient.setColorAt(1.0, kSky);
    painter.fillRect(area, gradient);

    // The product name across the lower right corner, faint, under the buttons.
    QFont font = painter.font();
    font.setBold(true);
    // The text height is a sixth of the area's height, with a floor of 12 pixels: an area 600 high
    // gives 100.
    font.setPixelSize(qMax(12, area.height() / 6));
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 28));
    // The origin moves to the centre before turning. The text rectangle, twice the area's width
    // and centred on the origin, keeps the name centred on the turned axis.
    painter.translate(area.center());
    painter.rotate(-18);
    painter.drawText(QRect(-area.width(), -area.height() / 2, 2 * area.width(), area.height()),
                     Qt::AlignCenter, QString::fromLatin1(kProductName));
    painter.restore();
}

// fromTheme gives the fallback when the theme has no icon of that name. The fallback comes from
// the application's current style.
QIcon ThemedIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name),
                            QApplication::style()->standardIcon(fallback));
}

}  // namespace veltar
