#pragma once

#include "screens/shared/RowActionsDelegate.h"

// Draws a row of either Library list: the title, a caption line, for a failed download its
// error line in red, a status badge (a capsule of the badge colour at low opacity behind text
// in that colour) and the row's buttons. Every row has the same height.
class LibraryRowDelegate final : public RowActionsDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryRowDelegate)

public:
    enum Role {
        CaptionRole = Qt::UserRole + 1, // the date line
        ErrorLineRole,                  // empty when the row has none; also the row's tooltip
        BadgeTextRole,                  // empty for no badge
        BadgeToneRole,                  // a Tone
        IdRole,
    };
    enum class Tone { secondary, success, failure };

    explicit LibraryRowDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static QColor toneColor(Tone tone, const QPalette &palette);

private:
    int paintBadge(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                   const QRect &content) const;
};
