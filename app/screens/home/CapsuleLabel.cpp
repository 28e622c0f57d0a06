/*
 * Draws a rounded background over the label's whole area and lets QLabel put the text on top.
 */
#include "CapsuleLabel.h"

#include "HomeStyle.h"

#include "look/SemanticColors.h"

#include <QPainter>

CapsuleLabel::CapsuleLabel(QWidget *parent) : QLabel(parent)
{
    setContentsMargins(6, 2, 6, 2);
    setFont(HomeStyle::caption(font()));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleLabel::paintEvent(QPaintEvent *event)
{
    {
        // The inner scope ends this painter before QLabel opens its own on the same widget.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(HomeStyle::withAlpha(SemanticColors::secondary(palette()), 0.15));
        const qreal radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    QLabel::paintEvent(event);
}
