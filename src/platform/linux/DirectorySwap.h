#pragma once

// Replacing an installed bundle (a folder) by a staged one beside it, so that a kill or a full disk
// at any moment leaves one complete bundle at the destination. Plain C++ and POSIX: also built into
// the statically linked helper that installs as administrator.
//
// A journal ".NAME.swap" next to the destination records the staged folder (its device and inode)
// before anything moves. The swap itself is one renameat2(RENAME_EXCHANGE) where the file system
// offers it; elsewhere a rename pair (destination aside, staged into place). recover() finishes or
// undoes what a journal describes: the new bundle in place means done (the old one is disposed of),
// anything else means undo (the old one back, the staged one removed).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace auralens::swap {

struct Options {
    // What becomes of the old bundle once the new one is in place (default: removed).
    std::function<void(const std::string& oldBundle, const std::string& destination)> disposeOld;
    // Only for the tests: called before each step by name ("journal", "exchange", "aside", "into-place",
    // "dispose", "forget"); a test kills the process or throws there.
    std::function<void(std::string_view step)> beforeStep;
    // Only for the tests: behave as on a file system without RENAME_EXCHANGE.
    bool exchangeUnsupported = false;
};

// Moves the folder `staged` to `destination` (same parent folder), replacing what is there. Returns
// an empty text on success, else why (with the old bundle still, or again, in place).
std::string replace(const std::string& staged, const std::string& destination, const Options& options = {});

// Finishes or undoes every interrupted replacement whose journal lies in `parent`; returns one line per
// journal handled. Journals that are not ours or name paths outside `parent` are left alone.
std::vector<std::string> recover(
    const std::string& parent,
    const std::function<void(const std::string& oldBundle, const std::string& destination)>& disposeOld = {});

// The journal's name for a destination.
std::string journalPath(const std::string& destination);

} // namespace auralens::swap
