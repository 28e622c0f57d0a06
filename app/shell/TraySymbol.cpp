#include "TraySymbol.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Drawn on a 24-unit grid, like the symbol set.
constexpr qreal kGrid = 24.0;
// Dark enough to stand out from a mid-grey panel too.
const QColor kDisc(0x0e, 0x2d, 0x52);
const QColor kLight(0xff, 0xff, 0xff);

void paintSymbol(QPainter &painter)
{
    // The rim: a light ring round the dark disc, seen on any dark panel.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kLight);
    painter.drawEllipse(QPointF(12, 12), 11.5, 11.5);
    painter.setBrush(kDisc);
    painter.drawEllipse(QPointF(12, 12), 9.75, 9.75);

    QPen arrow(kLight, 2.25, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(arrow);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(12, 6.5), QPointF(12, 16.5));
    QPainterPath head;
    head.moveTo(7.75, 12.75);
    head.lineTo(12, 17);
    head.lineTo(16.25, 12.75);
    painter.drawPath(head);
}

} // namespace

QImage TraySymbol::image(int size, qreal devicePixelRatio)
{
    const int pixels = static_cast<int>(std::lround(size * devicePixelRatio));
    QImage result(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    if (pixels <= 0)
        return result;
    {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(pixels / kGrid, pixels / kGrid);
        paintSymbol(painter);
    }
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QIcon TraySymbol::icon()
{
    QIcon result;
    for (const int size : {16, 22, 24, 32, 48, 64})
        result.addPixmap(QPixmap::fromImage(image(size)));
    return result;
}
