#pragma once

#include <QLocale>

namespace auralens::ui {

// Loads Qt's own translations (the file dialogs, standard buttons, key names such as "Strg") for the
// language the application's texts are shown in, and installs them in the application. False when Qt
// has none for that language, or the application's texts are not translated into it.
bool installQtTranslations(const QLocale& locale);

} // namespace auralens::ui
