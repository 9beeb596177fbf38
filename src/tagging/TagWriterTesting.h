#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace auralens::TagWriterTesting {

// Runs right after a save, before the file is reopened and checked: lets a test damage the saved
// file the way a failing disk or a faulty TagLib writer would. Empty in normal operation.
void setAfterSaveHook(std::function<void(const QString& path)> hook);

// Runs at each named stage of a write ("locked", "copied", "backedUp", "saved", "verified",
// "synced", "replaced", "journalDone", "committed"): lets a test stop the process exactly there.
void setStageHook(std::function<void(const char* stage)> hook);

// How long a writer waits for the lock held by another (none: the normal wait).
void setLockWait(std::optional<std::chrono::milliseconds> wait);

} // namespace auralens::TagWriterTesting
