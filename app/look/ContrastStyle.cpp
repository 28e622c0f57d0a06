/*
 * Lets the base style paint a control and then strokes an outline over it, in the boundary colour
 * or, for some controls in focus, the highlight. A checked push button is the exception: its panel
 * is painted here alone and drawControl() recolours its label to suit, so both rely on
 * isChosenSegment() and must stay in step. Elements not handled go to the base style unchanged.
 * Cases that alter the painter save and restore it, as the caller goes on using it.
 */
#include "ContrastStyle.h"

#include "SemanticColors.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>

// QProxyStyle takes ownership of the base style.
ContrastStyle::ContrastStyle(QStyle *base)
    : QProxyStyle(base)
{
}

QString ContrastStyle::nameOf(const QStyle *style)
{
    // Looks through the proxy to the style under it, so wrapping a style does not change the name
    // reported; null gives an empty string.
    if (const auto *contrast = qobject_cast<const ContrastStyle *>(style))
        return contrast->baseStyle()->name();
    return style ? style->name() : QString();
}

namespace {

// Needs both flags: focus alone, without the keyboard having moved it, draws no highlight.
bool keyboardFocus(const QStyleOption *option)
{
    return option->state.testFlag(QStyle::State_HasFocus) && option->state.testFlag(QStyle::State_KeyboardFocusChange);
}

// A checked push button: a segment of a segmented picker, or a tab of a tab row.
bool isChosenSegment(const QStyleOption *option, const QWidget *widget)
{
    const auto *button = qobject_cast<const QPushButton *>(widget);
    // Without a widget, or with one that is no QPushButton, the cast gives null and the base style
    // keeps the drawing.
    return button && button->isCheckable() && option->state.testFlag(QStyle::State_On);
}

} // namespace

void ContrastStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                  const QWidget *widget) const
{
    const QColor edge = SemanticColors::boundary(option->palette);
    const QColor highlight = option->palette.color(QPalette::Highlight);
    switch (element) {
    case PE_FrameLineEdit: {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // The same rounded rectangle as Fusion's, in a colour that reads; the highlight while focused.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        // Half a pixel puts a one-pixel line on pixel centres, so it stays sharp with
        // antialiasing. The rectangle is also made one smaller to keep the line inside: a width of
        // 100 gives edges at 0.5 and 99.5.
        painter->translate(0.5, 0.5);
        // Focus by mouse counts here too, unlike the keyboard test used for check boxes and
        // buttons.
        painter->setPen(option->state.testFlag(State_HasFocus) ? highlight : edge);
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0, 0, -1, -1), 2, 2);
        painter->restore();
        return;
    }
    case PE_IndicatorCheckBox: {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->translate(0.5, 0.5);
        painter->setPen(keyboardFocus(option) ? highlight : edge);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(option->rect).adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    }
    case PE_IndicatorRadioButton: {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        const QRectF rect = option->rect;
        // An even width is raised by one so that the diameter comes out odd: 14 and 15 both give a
        // radius of 6.5.
        const qreal radius = (rect.width() + int(rect.width() + 1) % 2) / 2.0 - 1;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(keyboardFocus(option) ? highlight : edge);
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(rect.center() + QPointF(1, 1), radius, radius);
        painter->restore();
        return;
    }
    case PE_PanelButtonCommand: {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        const bool flat = button && button->features.testFlag(QStyleOptionButton::Flat);
        // A checked button counts as down, so a flat one that is pressed or checked can still get
        // an edge.
        const bool down = option->state.testFlag(State_Sunken) || option->state.testFlag(State_On);
        // The same pixel-centred outline without moving the painter: a button of 80 by 24 gives x
        // from 0.5 to 79.5 and y from 0.5 to 23.5.
        const QRectF shape = QRectF(option->rect).adjusted(0, 1, -1, 0).translated(0.5, -0.5);
        // Takes the place of the base style's panel, so the base is not called.
        if (isChosenSegment(option, widget)) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, true);
            QColor fill = SemanticColors::chosenFill(option->palette);
            if (!option->state.testFlag(State_Enabled))
                fill = option->palette.color(QPalette::Disabled, QPalette::Highlight);
            // The keyboard's ring: the label's colour around the inside of the fill.
            painter->setPen(keyboardFocus(option) ? QPen(SemanticColors::chosenText(option->palette), 1.5) : QPen(fill));
            painter->setBrush(fill);
            painter->drawRoundedRect(shape, 2, 2);
            painter->restore();
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        const bool isDefault = button && button->features.testFlag(QStyleOptionButton::DefaultButton)
                               && option->state.testFlag(State_Enabled);
        // Fusion leaves a flat button without a panel, and rings a focused or default one itself.
        if ((flat && !down) || keyboardFocus(option) || isDefault)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(edge);
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(shape, 2, 2);
        painter->restore();
        return;
    }
    case PE_Frame: {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // A list's box: its edge is all that sets the rows apart from the page.
        if (!qobject_cast<const QAbstractScrollArea *>(widget))
            return;
        painter->save();
        // Antialiasing is not turned on here, and whole-pixel coordinates do without the
        // half-pixel shift.
        painter->setPen(edge);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    }
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
}

void ContrastStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                const QWidget *widget) const
{
    if (element == CE_PushButtonLabel && isChosenSegment(option, widget)) {
        // The label on the highlight fill.
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            // The caller's option is const, so the colour is changed on a copy. setColor() without
            // a group sets the active, inactive and disabled colours alike.
            QStyleOptionButton chosen = *button;
            const QColor text = SemanticColors::chosenText(option->palette);
            chosen.palette.setColor(QPalette::ButtonText, text);
            QProxyStyle::drawControl(element, &chosen, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}
