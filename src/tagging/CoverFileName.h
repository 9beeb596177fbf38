#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace auralens {

// Names and places for cover images that leave the panel as files (dragged out or saved).
namespace CoverFileName {

// "AC/DC: Back" with extension "jpeg" → "AC-DC- Back.jpeg". The name is shortened at whole
// characters when the result would not fit in a 255-byte file name.
QString make(const QString& name, const QString& extension);

// Writes the bytes of a cover being dragged out under make(name, extension) in a folder of the
// temporary area that only this process uses (a shared temporary folder would let another user
// plant a link under the predictable name). Returns the file's path; none when writing failed.
std::optional<QString> writeForDrag(const QByteArray& data, const QString& name, const QString& extension);

} // namespace CoverFileName
} // namespace auralens
