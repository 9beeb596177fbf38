#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace auralens::ui {

// Renders a window as it would appear on screen, for the screenshot tests: the PNG is written to
// `folder/name.png` (the folder is made when missing) and the image is returned for further checks.
QImage saveScreenshot(QWidget* window, const QString& folder, const QString& name);

// True when every pixel has one colour: a window that painted nothing.
bool looksBlank(const QImage& image);

} // namespace auralens::ui
