#pragma once

#include "platform/InstalledService.h"

#include <QString>

#include <memory>

namespace auralens {

// Runs one shell command line with administrator rights after the system has asked the user for
// them (on Linux through polkit's pkexec).
class PrivilegedShell {
public:
    struct Result {
        bool succeeded = false;
        bool canceled = false; // the user dismissed the authentication prompt
        QString message;       // what the command or the system said on failure
        int exitCode = -1;     // the command's exit status when it ran to its end
    };

    virtual ~PrivilegedShell() = default;

    // Runs `/bin/sh -c command` as administrator and waits for it. Blocks: never call it on the main
    // thread while the user is meant to be able to use a window.
    virtual Result run(const QString& command) const = 0;

    // The implementation in use; none until a platform installs one (then nothing can be run).
    static std::shared_ptr<const PrivilegedShell> current() {
        return InstalledService<PrivilegedShell>::get();
    }
    static void install(std::shared_ptr<const PrivilegedShell> implementation) {
        InstalledService<PrivilegedShell>::set(std::move(implementation));
    }
};

} // namespace auralens
