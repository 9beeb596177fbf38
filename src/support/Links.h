#pragma once

#include <QString>
#include <QUrl>

namespace auralens {

// The running version and every outgoing link to the maker's web site.
namespace Links {

// CFBundleShortVersionString of the installed bundle's Info.json when it is a text ("0" when the
// bundle has none); the version compiled into this build when there is no bundle. Info.json is read
// once, on first use.
QString version();
// CFBundleVersion, read the same way; empty when the bundle has none.
QString buildNumber();

// https://<host><path>?tw_product=auralens&tw_version=<version>&tw_source=<source>
QUrl url(const QString& path, const QString& source);

// The host compiled in as a build setting.
QString host();

// For tests and for the shell: the folder whose Info.json describes the running bundle (read on the
// next use); an empty text goes back to looking beside the executable.
void setBundleDirectory(const QString& directory);

} // namespace Links

} // namespace auralens
