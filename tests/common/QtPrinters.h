#pragma once

// Readable GoogleTest failure messages for Qt values: texts instead of their raw UTF-16 units.
#include <QByteArray>
#include <QString>

#include <optional>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
