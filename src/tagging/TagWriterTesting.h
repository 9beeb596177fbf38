#pragma once

#include <QString>

#include <functional>

namespace auralens::TagWriterTesting {

// Runs right after a save, before the file is reopened and checked: lets a test damage the saved
// file the way a failing disk or a faulty TagLib writer would. Empty in normal operation.
void setAfterSaveHook(std::function<void(const QString& path)> hook);

} // namespace auralens::TagWriterTesting
