#pragma once

#include <QProxyStyle>

// Fusion with edges that can be seen: Fusion draws the outline of text fields, check boxes,
// radio buttons and buttons a shade darker than the window, which all but vanishes on a dark
// palette (a field's edge on its page is 1:1) and stays under 3:1 on a light one. Those edges
// are drawn again in SemanticColors::boundary, and a checked push button (a segment of a
// segmented picker) is filled with SemanticColors::chosenFill, so that the chosen segment
// stands out from the page and from the segments beside it.
// Everything else is Fusion's.
class ContrastStyle final : public QProxyStyle
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContrastStyle)

public:
    // Takes `base` (Fusion) over.
    explicit ContrastStyle(QStyle *base);

    // The name of the style underneath when `style` is a ContrastStyle, else its own.
    static QString nameOf(const QStyle *style);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
};
