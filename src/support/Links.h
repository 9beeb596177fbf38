#pragma once

#include <QString>
#include <QUrl>

namespace auralens {

// The running version and every outgoing link to the maker's web site.
namespace Links {

// CFBundleShortVersionString of the installed bundle's Info.json when it is a text, else the
// version compiled into this build; "0" when neither is a text.
QString version();
// CFBundleVersion, read the same way.
QString buildNumber();

// https://<host><path>?tw_product=auralens&tw_version=<version>&tw_source=<source>
QUrl url(const QString& path, const QString& source);

// The host compiled in as a build setting.
QString host();

// For tests and for the shell: the folder whose Info.json describes the running bundle.
void setBundleDirectory(const QString& directory);

} // namespace Links

} // namespace auralens
