/*
 * Label, busy state and permission to act are stored as separate values, and refresh() derives the
 * visible text, the enabled state and the spinner from them. The setters for these can therefore
 * be called in any order. While busy, Qt's own text() is empty, so code that needs the caption
 * must read label(). Painting is left to QPushButton except for the prominent look, which is drawn
 * here by hand.
 */
#include "ActionButton.h"

#include "HomeStyle.h"
#include "screens/shared/SpinnerIndicator.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

ActionButton::ActionButton(QWidget *parent)
    : QPushButton(parent), m_spinner(new SpinnerIndicator(this))
{
    setMinimumHeight(largeHeight);
    m_spinner->hide();
    // The spinner is a child lying on top of the button; without this it would take mouse events
    // meant for the button.
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ActionButton::setLabel(const QString &label)
{
    m_label = label;
    setAccessibleName(label);
    refresh();
}

void ActionButton::setProminent(bool prominent)
{
    if (m_prominent == prominent)
        return;
    m_prominent = prominent;
    update();
}

void ActionButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    refresh();
}

void ActionButton::setActionEnabled(bool enabled)
{
    m_actionEnabled = enabled;
    refresh();
}

void ActionButton::refresh()
{
    setText(m_busy ? QString() : m_label);
    // The caller's wish is kept apart from isEnabled(), so setActionEnabled(false) during a busy
    // spell still holds after setBusy(false).
    setEnabled(m_actionEnabled && !m_busy);
    m_spinner->setVisible(m_busy);
    updateGeometry();
    update();
}

QSize ActionButton::sizeHint() const
{
    // Wide enough for the label also while the spinner stands in for it.
    QSize hint = QPushButton::sizeHint();
    // The base hint measures the current text, which is empty while busy. A label 90 wide gives at
    // least 122 in either state, so the layout does not jump.
    const int labelWidth = fontMetrics().horizontalAdvance(m_label) + 32;
    return {std::max(hint.width(), labelWidth), std::max(hint.height(), largeHeight)};
}

void ActionButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void ActionButton::paintEvent(QPaintEvent *event)
{
    // A prominent button that cannot be used is drawn as any disabled button: a faded accent
    // with white text on it still looked like the way forward, and its text did not read.
    if (!m_prominent || (!isEnabled() && !m_busy)) {
        QPushButton::paintEvent(event);
        return;
    }
    // A busy button gets here although it is disabled: it keeps its accent fill, and the empty
    // text leaves room for the spinner.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = HomeStyle::accent(palette());
    if (isDown())
        fill = fill.darker(115);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(shape, fill);
    if (hasFocus()) {
        painter.setPen(QPen(HomeStyle::withAlpha(palette().color(QPalette::HighlightedText), 0.7), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 4, 4);
    }
    if (!text().isEmpty()) {
        painter.setPen(palette().color(QPalette::HighlightedText));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
}
