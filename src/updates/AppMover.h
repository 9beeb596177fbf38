#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace auralens {

class AlertPresenter;
class BundleSwap;
class CodeSignature;
class PrivilegedShell;
class UserDefaults;

// Offers once to move a copy started from Downloads, a temporary folder or an unpacked archive into
// an applications folder, and gives the installer the running bundle's place and the privileged copy.
// A bundle is the folder holding Info.json with the executable in its bin/ (or beside Info.json).
namespace AppMover {

// What moving and installing do to the running process and with administrator rights; standard()
// gives the real ones, tests record them instead.
struct ProcessControl {
    std::shared_ptr<const PrivilegedShell> privilegedShell;
    // What proves a bundle ours before anything is installed with administrator rights.
    std::shared_ptr<const CodeSignature> signature;
    QByteArray updatePublicKey;
    // Puts a copy in the place of an installed bundle without a moment with neither.
    std::shared_ptr<const BundleSwap> swap;
    // Whether the current user may write there (a test answers for folders root could always write).
    std::function<bool(const QString& path)> isWritable;
    std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
    std::function<void()> terminate;
    qint64 processId = 0;

    static ProcessControl standard();
};

// What the move needs from the running process and the desktop; standard() gives the real ones.
struct Environment : ProcessControl {
    QString runningBundle;      // originalBundleURL(); empty when not run from a bundle
    QString runningVersion;     // Links::version()
    QString displayName;        // CFBundleDisplayName, "Auralens" when missing
    QString userApplications;   // ~/Applications, the usual destination
    QString systemApplications; // /opt, for all users (administrator rights)
    QString downloads;          // the user's Downloads folder
    QString desktopEntries;     // where the user's .desktop files live (~/.local/share/applications)
    UserDefaults* defaults = nullptr;
    AlertPresenter* alerts = nullptr;
    // Whether a copy is already running from `bundle`; if so it is brought to the front.
    std::function<bool(const QString& bundle)> activateRunningCopy;

    static Environment standard(UserDefaults& defaults, AlertPresenter& alerts);
};

// Called early at launch: true when this process is about to end (moved and relaunching, or a copy
// at the destination already runs); the caller then stops launching.
bool moveToApplicationsIfNeeded(const Environment& environment);

// The bundle holding the running executable; empty when the executable is not inside one (a build
// tree). Linux has no translocation, so this is also the installed location.
QString originalBundleURL();

bool isInApplicationsFolder(const QString& bundle, const Environment& environment);
bool isInDownloads(const QString& bundle, const Environment& environment);
bool isSuppressed(const QString& bundle, const Environment& environment);
void suppress(const QString& bundle, const Environment& environment);

// The file in a bundle that installs it as administrator (a statically linked program).
inline constexpr const char* installHelper = "libexec/auralens-install-helper";

// Replaces `destination` with a copy of the signed bundle `source` with administrator rights, so that
// root never acts on what the user can still change: the source's signature is checked first (here,
// unprivileged); then one command run through the privileged shell copies the install helper into a
// private root-owned folder, runs it only if its SHA-256 is the one the checked manifest lists, and
// the helper copies the bundle into a root-owned folder beside the destination, checks the signature
// of that copy (against the update public key passed from here) and swaps it into place. The result
// belongs to root and only root can change it. Without `keepSource` the user's source is removed
// afterwards. Returns the failure text ("Canceled." when the prompt was dismissed).
std::optional<QString> installWithAdministratorRights(const QString& source, const QString& destination,
                                                      bool keepSource, const ProcessControl& control);
// The command line that does it, every word single-quoted.
QString privilegedInstallCommand(const QString& source, const QString& destination,
                                 const QByteArray& helperDigest, const QByteArray& publicKey,
                                 const QString& identifier, const QString& version);

// The bundle's Info.json as an object (empty when missing or unreadable).
QJsonObject bundleInfo(const QString& bundle);

// The executable a bundle starts with: Info.json's CFBundleExecutable (a path inside the bundle),
// else bin/auralens.
QString executableOf(const QString& bundle);

// The detached shell line that waits for process `pid` to end and then starts `bundle` (and removes
// `removing` when given).
QString relaunchLine(qint64 pid, const QString& bundle, const QString& removing = {});

// Writes the user's desktop entry for the bundle (Exec, Icon, TryExec pointing into it).
bool installDesktopEntry(const QString& bundle, const QString& desktopEntries);

} // namespace AppMover

} // namespace auralens
