#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace auralens {

class AlertPresenter;
class Analytics;
class Workspace;

// One of the maker's companion applications, to which the user can hand the selected files.
struct TonewrightApp {
    QString name;                            // display name
    QString bundleID;                        // how the installed application is found
    QString productPage;                     // path on the maker's web site
    QString action;                          // key in statistics events and link source tags
    QString pitch;                           // one sentence for the download offer, already localised
    std::optional<QSet<QString>> extensions; // lower-case extensions accepted; none: every file

    // The format converter and the lyrics finder, created on first use.
    static const TonewrightApp& waveShifter();
    static const TonewrightApp& verseFetcher();

    // The files (absolute paths) this companion accepts, in the given order.
    QStringList acceptedFiles(const QStringList& files) const;

    // Opens the accepted files in the companion, or offers its download when it is not installed.
    // Called on the main thread with the file shown in the panel first.
    void handOff(const QStringList& files) const;
    void handOff(const QStringList& files, Workspace& workspace, AlertPresenter& alerts,
                 Analytics& analytics) const;

private:
    void offerDownload(const QString& file, Workspace& workspace, AlertPresenter& alerts,
                       Analytics& analytics) const;
};

// The shell installs the desktop services the hand-off uses; not owned.
void setHandOffServices(Workspace* workspace, AlertPresenter* alerts);

} // namespace auralens
