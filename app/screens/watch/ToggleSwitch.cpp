/*
 * Paints a check box as a rounded track with a round knob, reading the checked, enabled and focus
 * state from QCheckBox and leaving the input handling to it. The size hint and the painting share
 * one track size and one focus margin.
 */
#include "ToggleSwitch.h"

#include "look/SemanticColors.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr QSize trackSize {34, 20};
constexpr int knobMargin = 2;
constexpr int focusMargin = 2;

} // namespace

ToggleSwitch::ToggleSwitch(QWidget *parent)
    : QCheckBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const
{
    return trackSize + QSize(2 * focusMargin, 2 * focusMargin);
}

QSize ToggleSwitch::minimumSizeHint() const
{
    return sizeHint();
}

// QCheckBox takes clicks only on its styled indicator and label, which are not drawn here, so the
// whole widget counts instead.
bool ToggleSwitch::hitButton(const QPoint &position) const
{
    return rect().contains(position);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(QPointF(focusMargin, focusMargin), QSizeF(trackSize));
    const qreal radius = track.height() / 2;

    // The ring's line lies 1 pixel outside the track and its pen is 2 wide, so it just fills
    // focusMargin.
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }

    QColor trackColor = isChecked() ? palette().color(QPalette::Highlight) : SemanticColors::secondary(palette());
    if (!isEnabled())
        trackColor.setAlphaF(0.4f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, radius, radius);

    // A 20-pixel track gives a knob of 16, at x 4 when off and at 36 - 2 - 16 = 18 when on.
    const qreal knobDiameter = track.height() - 2 * knobMargin;
    const qreal knobX = isChecked() ? track.right() - knobMargin - knobDiameter : track.left() + knobMargin;
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawEllipse(QRectF(knobX, track.top() + knobMargin, knobDiameter, knobDiameter));
}
