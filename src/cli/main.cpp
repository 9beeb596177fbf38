// auralens-cli: the command-line face of the panel over the same core.
#include "Command.h"

#include "support/Links.h"
#ifdef AURALENS_PLATFORM_LINUX
#include "platform/linux/FileCloneLinux.h"
#endif

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <memory>

namespace auralens::cli {

namespace {
std::vector<Command>& registry() {
    static std::vector<Command> list;
    return list;
}
} // namespace

Registration::Registration(Command command) { registry().push_back(std::move(command)); }

const std::vector<Command>& commands() { return registry(); }

} // namespace auralens::cli

namespace {

void printUsage(FILE* to) {
    QString text = QStringLiteral("usage:\n");
    for (const auto& command : auralens::cli::commands())
        text += QStringLiteral("  auralens-cli ") + QString::fromUtf8(command.usage) + u'\n';
    text += QStringLiteral("  auralens-cli --version\n");
    std::fputs(text.toLocal8Bit().constData(), to);
}

} // namespace

int main(int argc, char** argv) {
    bool headless = false;
    for (const auto& command : auralens::cli::commands())
        if (argc > 1 && std::strcmp(argv[1], command.name) == 0) headless = command.headless;
    // Images (cover summaries) need a GUI application object, but never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app =
        headless ? std::make_unique<QCoreApplication>(argc, argv) : std::make_unique<QGuiApplication>(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Tonewright"));
    QGuiApplication::setApplicationName(QStringLiteral("Auralens"));
#ifdef AURALENS_PLATFORM_LINUX
    auralens::FileClone::install(std::make_shared<auralens::FileCloneLinux>());
#endif
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty() || arguments.first() == u"--help" || arguments.first() == u"-h") {
        printUsage(arguments.isEmpty() ? stderr : stdout);
        return arguments.isEmpty() ? 2 : 0;
    }
    if (arguments.first() == u"--version") {
        std::printf("auralens-cli %s (%s)\n", auralens::Links::version().toUtf8().constData(),
                    auralens::Links::buildNumber().toUtf8().constData());
        return 0;
    }
    const QString name = arguments.takeFirst();
    for (const auto& command : auralens::cli::commands())
        if (name == QLatin1String(command.name)) return command.run(arguments);
    std::fprintf(stderr, "auralens-cli: unknown command '%s'\n", name.toLocal8Bit().constData());
    printUsage(stderr);
    return 2;
}
