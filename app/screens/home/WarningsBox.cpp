/*
 * Shows a list of warnings as rows of symbol and text below a heading, over a rounded tinted
 * panel. The heading is made once and only has its text replaced, while the rows are thrown away
 * and built anew from m_warnings when the list or the palette changes.
 */
#include "WarningsBox.h"

#include "HomeStyle.h"

#include "i18n/Localization.h"
#include "look/IconSet.h"
#include "look/SemanticColors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

WarningsBox::WarningsBox(QWidget *parent) : QWidget(parent), m_heading(new QLabel)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    QFont heading = HomeStyle::caption(font());
    heading.setWeight(QFont::DemiBold);
    m_heading->setFont(heading);
    // Orange as a text colour: the warning colour, which reads on the page.
    SemanticColors::keepTextColour(m_heading, &SemanticColors::warning);
    layout->addWidget(m_heading);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(6);
    layout->addLayout(m_rows);
    retranslate();
}

void WarningsBox::retranslate()
{
    m_heading->setText(t(u"home.ytdlpWarning"));
    setAccessibleName(m_heading->text());
}

void WarningsBox::setWarnings(const QStringList &warnings)
{
    // An unchanged list keeps its labels, and with them any text the user has selected.
    if (warnings == m_warnings)
        return;
    m_warnings = warnings;
    rebuildRows();
}

void WarningsBox::rebuildRows()
{
    // takeAt() hands over ownership, and deleting a layout does not delete the widgets it
    // arranged. So each row's labels go first, then their layout items, and last the row, which is
    // itself the item taken from m_rows.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QLayout *row = item->layout()) {
            while (QLayoutItem *child = row->takeAt(0)) {
                delete child->widget();
                delete child;
            }
        }
        delete item;
    }
    const QFont caption = HomeStyle::caption(font());
    // Resolved once per rebuild and fixed in the labels, which is why a palette change has to
    // build the rows again.
    const QColor secondary = SemanticColors::secondary(palette());
    for (const QString &warning : std::as_const(m_warnings)) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *symbol = new QLabel;
        symbol->setPixmap(IconSet::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                          HomeStyle::orange(), 12, devicePixelRatioF()));
        symbol->setAlignment(Qt::AlignTop);
        // Moves the symbol 2 px down from the top of the text's first line.
        symbol->setContentsMargins(0, 2, 0, 0);
        auto *text = new QLabel(warning);
        text->setFont(caption);
        text->setWordWrap(true);
        // Markup in a warning is shown literally: "<b>" appears as those three characters.
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        SemanticColors::setTextColour(text, secondary);
        row->addWidget(symbol, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        m_rows->addLayout(row);
    }
}

void WarningsBox::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        rebuildRows();
}

void WarningsBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, HomeStyle::withAlpha(HomeStyle::orange(), 0.08));
}
