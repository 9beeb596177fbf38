#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

namespace auralens::test {

// Test programs run on the offscreen platform unless the environment names one (the X11 tests).
void preferOffscreenDisplay();
// After the application object exists: preferences and caches in a scratch folder so no test
// touches the user's own, then every test; the scratch folder is removed at the end.
int runAllTests(int& argc, char** argv);

// Runs the main event loop until the condition holds or the time is up; returns the condition.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
// Runs the main event loop for a while.
void spinFor(std::chrono::milliseconds duration);

struct ProcessResult {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    bool ok() const { return exitCode == 0; }
};
// Runs a program to its end (60 s at most) with no standard input.
ProcessResult run(const QString& program, const QStringList& arguments,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));
// The same in another environment.
ProcessResult run(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));
bool haveProgram(const QString& program);

// A scratch folder of the test process, removed when the process ends.
QString scratchDirectory();
// A folder of that name inside it, made if missing.
QString scratchFolder(const QString& name);

QByteArray readAll(const QString& path);
void writeAll(const QString& path, const QByteArray& data);

} // namespace auralens::test
