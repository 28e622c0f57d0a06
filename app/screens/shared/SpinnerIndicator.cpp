/*
 * Draws a turning arc whose angle comes from the clock alone, so the timer only asks for repaints
 * and spinners painted at the same moment stand at the same angle.
 */
#include "SpinnerIndicator.h"

#include "look/SemanticColors.h"

#include <QDateTime>
#include <QPainter>

SpinnerIndicator::SpinnerIndicator(QWidget *parent) : QWidget(parent)
{
    setFixedSize(smallSize, smallSize);
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] { update(); });
}

void SpinnerIndicator::paintFrame(QPainter &painter, const QRectF &rect, const QColor &color)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // One turn takes a second. Qt counts in sixteenths of a degree, anticlockwise, so 250 ms gives
    // -90 * 16, a quarter turn clockwise.
    const int startAngle = -int((now % 1000) * 360 / 1000) * 16;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = std::max<qreal>(1.5, rect.width() / 8);
    QColor track = color;
    track.setAlphaF(0.2f);
    painter.setPen(QPen(track, width));
    // Inset by half the stroke: at size 16 the stroke is 2 and the inset 1, so nothing is cut off.
    const QRectF ring = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.drawEllipse(ring);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(ring, startAngle, 100 * 16);
    painter.restore();
}

void SpinnerIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFrame(painter, QRectF(rect()), SemanticColors::secondary(palette()));
}

void SpinnerIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void SpinnerIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}
