#pragma once

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QWidget;

// The margins every screen shares, so that switching screens moves nothing that stays: the
// content keeps the same distance from the window's edges, starts at the same height below a
// band for the screen's toolbar items, and its list sits inset in the same box.
namespace ScreenLayout {

// Between the content area's edges and a screen's content.
inline constexpr int pageMargin = 24;
// Between a screen's blocks (a field row, a message, a list).
inline constexpr int blockSpacing = 16;
// Large-size fields and buttons.
inline constexpr int largeControlHeight = 32;
// The toolbar band's height, and the space above its items.
inline constexpr int headerHeight = 42;
inline constexpr int headerTop = 6;

// The band at the top of a screen; items added to `row` line up with the content below. A
// screen without toolbar items keeps the band empty.
QWidget *header(QHBoxLayout **row = nullptr);
// A column with the page margins all round and the spacing between blocks.
void setPageMargins(QBoxLayout *column);
// A list set in its box: a frame, inset by the page margin left, right and below.
QWidget *insetList(QFrame *list);

} // namespace ScreenLayout
