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
    // Needs no GUI application object (no images): starts with a plain core application, which
    // loads no platform plugin.
    bool headless = false;
};

struct Registration {
    explicit Registration(Command command);
};

const std::vector<Command>& commands();

} // namespace auralens::cli
