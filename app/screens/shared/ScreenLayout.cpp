/*
 * Builds the common frame of a screen from plain widgets and layouts. The widgets returned have no
 * parent, so the caller has to place them in a layout or own them.
 */
#include "ScreenLayout.h"

#include <QBoxLayout>
#include <QFrame>

namespace ScreenLayout {

QWidget *header(QHBoxLayout **row)
{
    auto *band = new QWidget;
    band->setFixedHeight(headerHeight);
    auto *layout = new QHBoxLayout(band);
    layout->setContentsMargins(pageMargin, headerTop, pageMargin, 0);
    if (row)
        *row = layout;
    return band;
}

void setPageMargins(QBoxLayout *column)
{
    column->setContentsMargins(pageMargin, pageMargin, pageMargin, pageMargin);
    column->setSpacing(blockSpacing);
}

QWidget *insetList(QFrame *list)
{
    list->setFrameShape(QFrame::StyledPanel);
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(pageMargin, 0, pageMargin, pageMargin);
    // The layout makes the box the list's parent, so deleting the box deletes the list.
    layout->addWidget(list);
    return box;
}

} // namespace ScreenLayout
