#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

// The named colours of the screens, taken from a palette so that they follow the theme. Every
// colour that carries text reads at 4.5:1 and every control edge at 3:1 (the WCAG levels) on
// the window, base and selected-row colours of the palette it was taken from, whatever that
// palette is: the colours are pushed toward the text colour until they do.
class SemanticColors final
{
public:
    SemanticColors() = delete;

    static constexpr qreal textContrast = 4.5;
    static constexpr qreal controlContrast = 3.0;

    // Text and symbols of ordinary weight.
    static QColor primary(const QPalette &palette);
    // Quieter text and symbols: hints, captions, unselected sidebar symbols. Opaque, so that
    // a symbol tinted with it has no see-through edges.
    static QColor secondary(const QPalette &palette);
    // The edge of a control (a field, a check box, a button) and the ring of an indicator.
    static QColor boundary(const QPalette &palette);
    // Warnings: a problem the user can fix (an unusable folder, a missing file or tool).
    static QColor warning(const QPalette &palette);
    // Errors and failed downloads.
    static QColor failure(const QPalette &palette);
    // Finished downloads.
    static QColor success(const QPalette &palette);
    // The fill of a chosen segment (theme, language, tab) and the text on it. On a dark palette
    // the highlight is lightened, so that it also stands out from the segments beside it.
    static QColor chosenFill(const QPalette &palette);
    static QColor chosenText(const QPalette &palette);
    // The faint fill of a selected list row; a little stronger while the list has the focus.
    static QColor selectedRow(const QPalette &palette, bool focused);

    // The WCAG contrast ratio of two opaque colours, from 1 to 21.
    static qreal contrastRatio(const QColor &a, const QColor &b);
    // `colour`, moved toward the palette's text colour just enough to reach `ratio` on the
    // window, the base, the button and the focused selected-row colours.
    static QColor readable(const QColor &colour, const QPalette &palette, qreal ratio = textContrast);

    using Role = QColor (*)(const QPalette &);

    // Gives a label (or any widget drawing text) its own text colour, and nothing else of its
    // own: the rest of its palette keeps following the theme. Both text roles are set, since a
    // widget on a base-coloured area (a scroll area's page, the screens' column) draws its
    // text with Text, one on the window with WindowText.
    static void setTextColour(QWidget *widget, const QColor &colour);
    // The same, with the colour taken again from the surrounding palette whenever the theme
    // changes (`role` is one of the colours above, e.g. &SemanticColors::secondary).
    static void keepTextColour(QWidget *widget, Role role);
};
