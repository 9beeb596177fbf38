#pragma once

// Readable GoogleTest output for Qt texts: without these, a failed comparison prints raw bytes.
#include <QByteArray>
#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
