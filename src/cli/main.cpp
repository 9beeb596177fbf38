// auralens-cli: the command-line face of the panel over the same core.
#include "Command.h"
#include "Output.h"

#include "support/BoundedCall.h"
#include "support/Links.h"
#ifdef AURALENS_PLATFORM_LINUX
#include "platform/linux/FileCloneLinux.h"
#include "platform/linux/TerminalLinux.h"
#endif

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <memory>

// Read by jemalloc when the program is linked against it (unused otherwise): a thread keeps freed
// blocks of up to 4 KB for reuse instead of 32 KB, which keeps the peak memory of `info` over many
// files at glibc's level at the same speed (FFmpeg's packets, a kilobyte each, still stay cached).
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "tcache_max:4096";
}

namespace auralens::cli {

namespace {
std::vector<Command>& registry() {
    static std::vector<Command> list;
    return list;
}
} // namespace

Registration::Registration(Command command) {
    registry().push_back(std::move(command));
}

const std::vector<Command>& commands() {
    return registry();
}

} // namespace auralens::cli

namespace {

void printUsage(FILE* to) {
    QString text = QStringLiteral("usage:\n");
    for (const auto& command : auralens::cli::commands())
        text += QStringLiteral("  auralens-cli ") + QString::fromUtf8(command.usage) + u'\n';
    text += QStringLiteral(
        "  auralens-cli --version\n"
        "  auralens-cli COMMAND --help   (or: auralens-cli help COMMAND)\n"
        "exit status of info: 0 every file read, 1 a file could not be read, 2 wrong arguments\n"
        "exit status of set, cover and replaygain: 0 written, 1 cannot open, 2 read-only, 3 failed, 4 would "
        "lose other\n"
        "  data (file left as it was), 64 wrong arguments, 66 image unreadable, 75 file busy "
        "(another write\n"
        "  to it is still running; try again)\n");
    std::fputs(text.toLocal8Bit().constData(), to);
}

const auralens::cli::Command* find(const QString& name) {
    for (const auto& command : auralens::cli::commands())
        if (name == QLatin1String(command.name)) return &command;
    return nullptr;
}

int unknownCommand(const QString& name) {
    auralens::cli::writeText(stderr, u"auralens-cli: unknown command '" + name + u"'\n");
    printUsage(stderr);
    return 2;
}

bool isHelp(const QString& argument) {
    return argument == u"--help" || argument == u"-h";
}

} // namespace

namespace auralens::cli {

int showHelp(const char* name) {
    const Command* command = find(QString::fromUtf8(name));
    if (!command) return unknownCommand(QString::fromUtf8(name));
    std::fputs(command->help, stdout);
    return 0;
}

} // namespace auralens::cli

int main(int argc, char** argv) {
    // A core application is enough: QImageReader finds its format plugins without a GUI object,
    // and leaving out the platform plugin keeps start-up short and standard error clean.
    auralens::cli::silenceLibraryMessages();
    QCoreApplication app(argc, argv);
    auralens::cli::noteArguments(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tonewright"));
    QCoreApplication::setApplicationName(QStringLiteral("Auralens"));
#ifdef AURALENS_PLATFORM_LINUX
    auralens::FileClone::install(std::make_shared<auralens::FileCloneLinux>());
    auralens::installTerminalLinux();
#endif
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty() || isHelp(arguments.first())) {
        printUsage(arguments.isEmpty() ? stderr : stdout);
        return arguments.isEmpty() ? 2 : 0;
    }
    if (arguments.first() == u"--version") {
        std::printf("auralens-cli %s (%s)\n", auralens::Links::version().toUtf8().constData(),
                    auralens::Links::buildNumber().toUtf8().constData());
        return 0;
    }
    const QString name = arguments.takeFirst();
    if (name == u"help") {
        if (arguments.isEmpty()) {
            printUsage(stdout);
            return 0;
        }
        return auralens::cli::showHelp(arguments.first().toUtf8().constData());
    }
    const auralens::cli::Command* command = find(name);
    if (!command) return unknownCommand(name);
    // Every command takes --help as its first argument; the commands also accept it among their options.
    if (!arguments.isEmpty() && isHelp(arguments.first())) return auralens::cli::showHelp(command->name);
    const int status = command->run(arguments);
    // A probe given up at its time limit may still be inside FFmpeg on its own thread: the program
    // ends without running static destructors under it.
    if (auralens::BoundedCall::abandonedRunning() > 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}
