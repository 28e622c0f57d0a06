#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One of a list row's buttons: the symbol it shows, the text that names it to assistive
// technology (also its tooltip and its context-menu entry) and what it does, as a number the
// screen defines.
struct RowAction
{
    static constexpr int role = 0x0100 + 100; // Qt::UserRole + 100: the row's QList<RowAction>

    int action = 0;
    QString icon;
    QString label;

    friend bool operator==(const RowAction &, const RowAction &) = default;
};

Q_DECLARE_METATYPE(RowAction)
