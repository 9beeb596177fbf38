#pragma once

#include <QStringList>

#include <functional>

namespace auralens::cli {

// A subcommand of auralens-cli. Each command file registers itself with a static Registration, so
// adding a command never touches main().
struct Command {
    const char* name;
    const char* usage; // one line, after "auralens-cli "
    std::function<int(const QStringList& arguments)> run;
    // What `auralens-cli NAME --help` prints: the usage lines, what the command does, its options and
    // its exit status. The manual page (resources/man/auralens-cli.1) says the same.
    const char* help = "";
};

struct Registration {
    explicit Registration(Command command);
};

const std::vector<Command>& commands();

// Prints the command's help on standard output; returns 0, the exit status of `--help`.
int showHelp(const char* name);

} // namespace auralens::cli
