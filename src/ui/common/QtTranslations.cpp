#include "ui/common/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace auralens::ui {

bool installQtTranslations(const QLocale& locale) {
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    // Only for a language our own texts are shown in: a dialog in one language over a panel in another
    // is worse than both in English.
    QTranslator ours;
    if (!ours.load(locale, QStringLiteral("auralens"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        return false;
    auto* translator = new QTranslator(app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace auralens::ui
