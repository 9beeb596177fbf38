#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace auralens::cli {

// Text for a terminal: control characters (escape sequences, carriage returns, bells, C1 controls)
// from tags and file names are shown as \xNN instead of acting on the terminal; line breaks and tabs
// stay, they are the report's own layout.
QString escapedForTerminal(const QString& text);

// Writes UTF-8 text as it is (JSON, which escapes by itself) or escaped for a terminal.
void writeRaw(FILE* to, const QString& text);
void writeText(FILE* to, const QString& text);

// Keeps Qt's own messages (image plugin warnings and the like) off standard error, which carries
// only this program's failures.
void silenceLibraryMessages();

// Command-line arguments that are not valid UTF-8 cannot become file names the libraries can open:
// Qt turns their bytes into replacement characters. main() records them; a command asks before it
// uses an argument as a file and prints the error itself.
void noteArguments(int argc, char** argv);
bool representable(const QString& argument);
// "name: the file name is not valid UTF-8 …" on standard error, the name with its bytes escaped.
void printUnrepresentable(const QString& argument);

} // namespace auralens::cli
