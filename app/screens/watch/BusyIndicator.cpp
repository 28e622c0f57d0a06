/*
 * Draws a three-quarter arc that moves on 30 degrees every 50 ms, so a full turn takes 600 ms.
 * Showing the widget starts the timer and hiding it stops it, so a hidden indicator asks for no
 * repaints.
 */
#include "BusyIndicator.h"

#include <QPainter>

#include <chrono>

using namespace std::chrono_literals;

BusyIndicator::BusyIndicator(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_turn.setInterval(50ms);
    connect(&m_turn, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

QSize BusyIndicator::sizeHint() const
{
    return {16, 16};
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_turn.start();
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_turn.stop();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 3 pixels keep the 2-pixel pen, which straddles the circle's line, inside the widget: at
    // 16 by 16 the circle is 13 wide and starts at 1.5.
    const qreal side = qMin(width(), height()) - 3;
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    QPen pen(palette().color(foregroundRole()), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts angles in sixteenths of a degree, counter-clockwise.
    painter.drawArc(circle, -m_angle * 16, 270 * 16);
}
