#pragma once

#include <QByteArray>
#include <QString>

namespace auralens::test {

// A fresh scratch folder holding an Info.json with `info`, made the running bundle for Links
// (version, build number). Call Links::setBundleDirectory({}) when done.
QString scratchBundle(const QString& name, const QByteArray& info);

} // namespace auralens::test
