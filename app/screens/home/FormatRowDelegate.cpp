/*
 * Paints a row by moving a cursor from the left margin to the right, each column taking its width
 * and a gap, while the size text is set against the right margin. The quality and audio widths are
 * shared state that fitColumns measures over the model's rows beforehand; paint only reads them.
 * The texts come from the model through its roles, the fonts from HomeStyle and the colours mostly
 * from the option's palette.
 */
#include "FormatRowDelegate.h"

#include "FormatTableModel.h"
#include "HomeStyle.h"

#include "look/IconSet.h"
#include "look/SemanticColors.h"

#include <QPainter>

namespace {

constexpr int horizontalMargin = 18;
constexpr int spacing = 14;

} // namespace

FormatRowDelegate::FormatRowDelegate(QString iconName, QObject *parent)
    : QStyledItemDelegate(parent), m_iconName(std::move(iconName))
{
}

QSize FormatRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Only the height counts: a list view in its top-to-bottom flow stretches rows to the
    // viewport's width.
    return {0, rowHeight};
}

void FormatRowDelegate::fitColumns(const QAbstractItemModel &model, const QFont &font)
{
    const QFontMetrics quality(HomeStyle::quality(font));
    const QFontMetrics small(HomeStyle::subheadline(font));
    // Measuring starts again from the minimums, so a column also shrinks when the new texts are
    // shorter than the last ones.
    m_qualityWidth = minimumQualityWidth;
    m_audioWidth = minimumAudioWidth;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        // One pixel more than the advance: a semibold face may draw past it.
        m_qualityWidth = std::max(m_qualityWidth,
                                  quality.horizontalAdvance(index.data(FormatTableModel::QualityRole).toString()) + 1);
        m_audioWidth = std::max(m_audioWidth,
                                small.horizontalAdvance(index.data(FormatTableModel::AudioRole).toString()) + 1);
    }
}

void FormatRowDelegate::paintRadio(QPainter *painter, const QRectF &rect, bool selected,
                                   const QPalette &palette)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor accent = HomeStyle::accent(palette);
    const QColor ring = selected ? accent : HomeStyle::withAlpha(SemanticColors::secondary(palette), 0.6);
    painter->setPen(QPen(ring, 1.5));
    painter->setBrush(Qt::NoBrush);
    // Half of the 1.5 wide pen lies outside the path, so 0.75 is taken off each side to keep the
    // ring within rect.
    painter->drawEllipse(rect.adjusted(0.75, 0.75, -0.75, -0.75));
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(accent);
        // In a 14 by 14 rect at 0,0 the centre is 7,7 and the dot runs from 3.5 to 10.5.
        painter->drawEllipse(QRectF(rect.center() - QPointF(3.5, 3.5), QSizeF(7, 7)));
    }
    painter->restore();
}

void FormatRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    const QPalette &palette = option.palette;
    const QRect row = option.rect;
    painter->save();
    if (index.row() % 2 == 1)
        painter->fillRect(row, QColor(255, 255, 255, 8)); // white at 3 %
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(HomeStyle::withAlpha(HomeStyle::accent(palette), 0.7), 1));
        painter->drawRect(QRectF(row).adjusted(1.5, 1.5, -1.5, -1.5));
    }
    if (index.row() + 1 < index.model()->rowCount()) {
        painter->setPen(HomeStyle::withAlpha(HomeStyle::separator(palette), 0.5));
        painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    }

    const QColor secondary = SemanticColors::secondary(palette);
    const int middle = row.center().y();
    int x = row.left() + horizontalMargin;
    const int right = row.right() - horizontalMargin;
    // Hands out the next column and moves x past it and the gap: from x = 18, a width of 14 puts
    // the next column at 46. The rect is cut at the right margin, down to a width of 0, but x
    // still moves by the full width.
    const auto column = [&](int width) {
        const QRect rect(x, row.top(), std::max(0, std::min(width, right - x)), row.height());
        x += width + spacing;
        return rect;
    };

    paintRadio(painter, QRectF(x, middle - 7, 14, 14), index.data(FormatTableModel::SelectedRole).toBool(),
               palette);
    // The circle above is placed by x itself, so its column is taken only afterwards, to move x
    // on.
    column(14);
    const QRect iconRect = column(16);
    painter->drawPixmap(iconRect.left(), middle - 8,
                        IconSet::pixmap(m_iconName, secondary, 16, painter->device()->devicePixelRatioF()));

    painter->setPen(SemanticColors::primary(palette));
    painter->setFont(HomeStyle::quality(option.font));
    // Not elided, since fitColumns has made room for the widest quality text it measured.
    painter->drawText(column(m_qualityWidth), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(FormatTableModel::QualityRole).toString());

    const QFont small = HomeStyle::subheadline(option.font);
    const QFontMetrics metrics(small);
    painter->setFont(small);
    painter->setPen(secondary);
    painter->drawText(column(56), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(FormatTableModel::FrameRateRole).toString());
    const QString codec = index.data(FormatTableModel::CodecRole).toString();
    // The width follows this row's own text, kept between 90 and 160: a codec 60 wide gets 90, one
    // 200 wide gets 160 and is elided.
    const QRect codecRect = column(std::max(90, std::min(metrics.horizontalAdvance(codec), 160)));
    painter->drawText(codecRect, Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(codec, Qt::ElideRight, codecRect.width()));
    const QString audio = index.data(FormatTableModel::AudioRole).toString();
    const QRect audioRect = column(m_audioWidth);
    painter->drawText(audioRect, Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(audio, Qt::ElideRight, audioRect.width()));
    const QString size = index.data(FormatTableModel::SizeRole).toString();
    const int sizeWidth = metrics.horizontalAdvance(size);
    // x - spacing is where the audio column ends. The size never starts left of it, so in a narrow
    // row it runs past the right margin instead of over the audio text.
    painter->drawText(QRect(std::max(x - spacing, right - sizeWidth), row.top(), sizeWidth, row.height()),
                      Qt::AlignRight | Qt::AlignVCenter, size);
    painter->restore();
}
