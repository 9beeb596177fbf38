#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace auralens::ui {

// The one look of the floating windows: a dark "heads-up display" that stays readable over light
// and dark desktops alike, drawn by us whatever the desktop's widget style. Sizes are
// device-independent pixels.
namespace Hud {

QColor background();    // the window
QColor raised();        // buttons, the field behind a text being edited
QColor primaryText();   // values and titles
QColor secondaryText(); // labels, artist, times
QColor tertiaryText();  // section titles
QColor accent();        // the edit field's border, drop highlight, links
QColor hoverBorder();   // the thin border of a row under the pointer
QColor separator();

QPalette palette();
// The desktop's font at a pixel size.
QFont font(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// A font with digits of one width (times, "3 of 5").
QFont monospacedDigitsFont(qreal pixelSize);

// The colour of a widget's text (labels, fields), set in its palette rather than a style sheet of its
// own: a sheet per widget is parsed and polished per widget, which a panel of many rows cannot afford.
void setTextColor(QWidget* widget, const QColor& color);

// Gives a window and everything in it the look: palette, fonts and the style sheet of its controls.
void apply(QWidget* window);

} // namespace Hud
} // namespace auralens::ui
