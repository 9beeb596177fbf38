#include "AppMover.h"

#include "platform/AlertPresenter.h"
#include "platform/BundleSwap.h"
#include "platform/CodeSignature.h"
#include "platform/PrivilegedShell.h"
#include "support/Links.h"
#include "support/Localizer.h"
#include "support/ShellQuote.h"
#include "support/UserDefaults.h"
#include "updates/BundleManifest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <filesystem>

namespace auralens::AppMover {

using namespace Qt::Literals::StringLiterals;
namespace fs = std::filesystem;

namespace {

const QString ignoreVersionKey = u"appMoverIgnoreVersion"_s;
const QString ignorePathKey = u"appMoverIgnorePath"_s;

QString standardised(const QString& path) {
    return QDir::cleanPath(QDir(path).absolutePath());
}

bool isInside(const QString& path, const QString& folder) {
    return !folder.isEmpty() && standardised(path).startsWith(standardised(folder) + u'/');
}

enum class Answer { move, moveForAllUsers, doNotMove, doNotMoveAndDoNotAskAgain };

bool needsRights(const QString& destination, const Environment& env) {
    const QFileInfo info(destination);
    const QString parent = info.absolutePath();
    if (!QFileInfo::exists(parent)) return !env.isWritable(QFileInfo(parent).absolutePath());
    return !env.isWritable(parent) || ((info.exists() || info.isSymLink()) && !env.isWritable(destination));
}

Answer ask(bool needsPassword, bool inDownloads, const Environment& env) {
    const auto& l = Localizer::ui();
    QString informative =
        l.format(L10N("%@ works best from an applications folder such as ~/Applications. It can move itself "
                      "there and relaunch."),
                 {env.displayName});
    if (needsPassword)
        informative += u' ' + l.text(L10N("You'll be asked for an administrator password."));
    else if (inDownloads)
        informative += u' ' + l.text(L10N("This will also keep your Downloads folder uncluttered."));
    Alert alert{l.text(L10N("Move to your applications folder?")),
                informative,
                {l.text(L10N("Move to ~/Applications")), l.text(L10N("Do Not Move")),
                 l.format(L10N("Install for All Users in %@"), {env.systemApplications})}};
    alert.suppressionButtonTitle = l.text(L10N("Do not show this message again"));
    const auto answer =
        env.alerts ? env.alerts->runWithSuppression(alert) : AlertPresenter::Answer{-1, false};
    if (answer.button == 0) return Answer::move;
    if (answer.button == 2) return Answer::moveForAllUsers;
    return answer.suppressed ? Answer::doNotMoveAndDoNotAskAgain : Answer::doNotMove;
}

void failed(const QString& reason, const Environment& env) {
    if (!env.alerts) return;
    const auto& l = Localizer::ui();
    env.alerts->run(
        Alert{l.text(L10N("Couldn't move to the applications folder")), reason, {l.text(L10N("OK"))}});
}

void relaunch(const QString& bundle, const Environment& env) {
    env.startDetached(u"/bin/sh"_s, {u"-c"_s, relaunchLine(env.processId, bundle)});
    env.terminate();
}

// Without administrator rights: the bundle moves (a rename, or a copy and removal across file
// systems); an old copy at the destination is exchanged for it in one step and goes to the Trash.
std::optional<QString> moveWithoutRights(const QString& source, const QString& destination,
                                         const Environment& env) {
    std::error_code error;
    const QString parent = QFileInfo(destination).absolutePath();
    fs::create_directories(QFile::encodeName(parent).toStdString(), error);
    if (error) return QString::fromLocal8Bit(error.message().c_str());
    const QFileInfo target(destination);
    const bool replacing = target.exists() || target.isSymLink();
    // Beside the destination first (a rename where the source lies on the same file system), then
    // swapped in.
    const QString staged = parent + u"/."_s + target.fileName() + u"-update"_s;
    const fs::path from = QFile::encodeName(source).toStdString();
    const fs::path to = QFile::encodeName(replacing ? staged : destination).toStdString();
    fs::remove_all(QFile::encodeName(staged).toStdString(), error);
    fs::rename(from, to, error);
    bool copied = false;
    if (error == std::errc::cross_device_link) {
        error.clear();
        copied = true;
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
        if (error) {
            std::error_code ignored;
            fs::remove_all(to, ignored);
        }
    }
    if (error) return QString::fromLocal8Bit(error.message().c_str());
    if (replacing) {
        const auto swapped = env.swap ? env.swap->replace(staged, destination)
                                      : std::optional(Localizer::ui().text(L10N("Unknown error.")));
        if (swapped) {
            // The source goes back where it was; a copy is simply dropped.
            std::error_code ignored;
            if (copied)
                fs::remove_all(to, ignored);
            else
                fs::rename(to, from, ignored);
            return swapped;
        }
    }
    if (copied) fs::remove_all(from, error);
    return std::nullopt;
}

bool move(const QString& source, const QString& destination, bool needsPassword, const Environment& env) {
    if (env.activateRunningCopy && env.activateRunningCopy(destination)) {
        env.terminate();
        return true;
    }
    // Linux has no disk images to copy from: an unpacked archive is an ordinary folder and moves.
    const auto error = needsPassword ? installWithAdministratorRights(source, destination, false, env)
                                     : moveWithoutRights(source, destination, env);
    if (error) {
        failed(*error, env);
        return false;
    }
    installDesktopEntry(destination, env.desktopEntries);
    relaunch(destination, env);
    return true;
}

} // namespace

ProcessControl ProcessControl::standard() {
    ProcessControl control;
    control.privilegedShell = PrivilegedShell::current();
    control.signature = CodeSignature::current();
    control.updatePublicKey = CodeSignature::updatePublicKey();
    control.swap = BundleSwap::current();
    control.isWritable = [](const QString& path) { return QFileInfo(path).isWritable(); };
    control.startDetached = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    control.terminate = [] { QCoreApplication::quit(); };
    control.processId = QCoreApplication::applicationPid();
    return control;
}

Environment Environment::standard(UserDefaults& defaults, AlertPresenter& alerts) {
    Environment env;
    static_cast<ProcessControl&>(env) = ProcessControl::standard();
    env.runningBundle = originalBundleURL();
    env.runningVersion = Links::version();
    const QString name = bundleInfo(env.runningBundle).value(u"CFBundleDisplayName"_s).toString();
    env.displayName = name.isEmpty() ? u"Auralens"_s : name;
    env.userApplications = QDir::home().filePath(u"Applications"_s);
    env.systemApplications = u"/opt"_s;
    env.downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    env.desktopEntries = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                             .filePath(u"applications"_s);
    env.defaults = &defaults;
    env.alerts = &alerts;
    return env;
}

QJsonObject bundleInfo(const QString& bundle) {
    QFile file(QDir(bundle).filePath(u"Info.json"_s));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.read(1 << 20)).object();
}

QString originalBundleURL() {
    if (!QCoreApplication::instance()) return {};
    const QDir executableDir(QCoreApplication::applicationDirPath());
    for (const QString& candidate : {executableDir.path(), executableDir.filePath(u".."_s)}) {
        const QString bundle = standardised(candidate);
        if (QFileInfo(QDir(bundle).filePath(u"Info.json"_s)).isFile()) return bundle;
    }
    return {};
}

bool isInApplicationsFolder(const QString& bundle, const Environment& env) {
    if (isInside(bundle, env.userApplications) || isInside(bundle, env.systemApplications)) return true;
    return standardised(bundle).contains(u"/Applications/"_s);
}

bool isInDownloads(const QString& bundle, const Environment& env) {
    return isInside(bundle, env.downloads);
}

bool isSuppressed(const QString& bundle, const Environment& env) {
    return env.defaults->string(ignoreVersionKey) == env.runningVersion &&
           env.defaults->string(ignorePathKey) == bundle;
}

void suppress(const QString& bundle, const Environment& env) {
    env.defaults->set(ignoreVersionKey, env.runningVersion);
    env.defaults->set(ignorePathKey, bundle);
}

bool moveToApplicationsIfNeeded(const Environment& env) {
    const QString source = env.runningBundle;
    if (source.isEmpty() || isInApplicationsFolder(source, env) || isSuppressed(source, env)) return false;

    const QString name = QFileInfo(source).fileName();
    const QString destination = QDir(env.userApplications).filePath(name);
    const bool rights = needsRights(destination, env);
    switch (ask(rights, isInDownloads(source, env), env)) {
    case Answer::move:
        return move(source, destination, rights, env);
    case Answer::moveForAllUsers: {
        const QString shared = QDir(env.systemApplications).filePath(name);
        return move(source, shared, needsRights(shared, env), env);
    }
    case Answer::doNotMoveAndDoNotAskAgain:
        suppress(source, env);
        return false;
    case Answer::doNotMove:
        return false;
    }
    return false;
}

QString privilegedInstallCommand(const QString& source, const QString& destination,
                                 const QByteArray& helperDigest, const QByteArray& publicKey,
                                 const QString& identifier, const QString& version) {
    // Run by root with pkexec's safe PATH. The helper is copied out of the user's reach (a fresh
    // folder of root's in /tmp, which nobody else may rename) and checked there before it runs.
    const QString helper = QDir(source).filePath(QLatin1String(installHelper));
    return u"set -e; umask 022; h=$(mktemp -d); trap 'rm -rf -- \"$h\"' EXIT; cp -- "_s +
           shellQuoted(helper) + u" \"$h/helper\"; [ \"$(sha256sum -- \"$h/helper\" | cut -c1-64)\" = "_s +
           shellQuoted(QString::fromLatin1(helperDigest)) +
           u" ] || exit 3; chmod 0700 \"$h/helper\"; \"$h/helper\" install "_s + shellQuoted(source) + u' ' +
           shellQuoted(destination) + u' ' + shellQuoted(QString::fromLatin1(publicKey.toHex())) + u' ' +
           shellQuoted(identifier) + u' ' + shellQuoted(version);
}

std::optional<QString> installWithAdministratorRights(const QString& source, const QString& destination,
                                                      bool keepSource, const ProcessControl& control) {
    const auto& l = Localizer::ui();
    if (!control.privilegedShell) return l.text(L10N("Unknown error."));
    const QJsonObject info = bundleInfo(source);
    const QString identifier = info.value(u"CFBundleIdentifier"_s).toString();
    const QString version = info.value(u"CFBundleShortVersionString"_s).toString();
    // Only a bundle signed by us is ever handed to root, and only through its own signed helper.
    if (control.updatePublicKey.isEmpty() || !control.signature || identifier.isEmpty() ||
        !BundleManifest::isSigned(source, identifier, control.updatePublicKey, *control.signature))
        return l.text(L10N("This copy of Auralens isn't signed by its developer, so it can't be installed "
                           "with administrator rights."));
    const auto digest = BundleManifest::fileDigest(source, QLatin1String(installHelper));
    if (!digest) return l.text(L10N("This copy of Auralens can't install itself with administrator rights."));

    const auto result = control.privilegedShell->run(
        privilegedInstallCommand(source, destination, *digest, control.updatePublicKey, identifier, version));
    if (result.succeeded) {
        if (!keepSource) {
            std::error_code ignored;
            fs::remove_all(QFile::encodeName(source).toStdString(), ignored);
        }
        return std::nullopt;
    }
    if (result.canceled) return l.text(L10N("Canceled."));
    switch (result.exitCode) {
    case 3: // the copy root took (or its helper) is not what was checked: changed meanwhile
        return l.text(L10N("The copy of Auralens to be installed isn't signed by its developer, so it wasn't "
                           "installed."));
    case 4:
        return l.format(L10N("Auralens couldn't be copied to \"%@\"."),
                        {QFileInfo(destination).absolutePath()});
    default:
        break;
    }
    return result.message.isEmpty() ? l.text(L10N("Unknown error.")) : result.message;
}

QString executableOf(const QString& bundle) {
    const QString named = bundleInfo(bundle).value(u"CFBundleExecutable"_s).toString();
    const QString relative = named.isEmpty() ? u"bin/auralens"_s : named;
    return QDir::cleanPath(QDir(bundle).filePath(relative));
}

QString relaunchLine(qint64 pid, const QString& bundle, const QString& removing) {
    // Started in the background so that the shell goes on to remove the working folder at once.
    QString line = u"while kill -0 "_s + QString::number(pid) + u" 2>/dev/null; do sleep 0.2; done; "_s +
                   shellQuoted(executableOf(bundle)) + u" </dev/null >/dev/null 2>&1 &"_s;
    if (!removing.isEmpty()) line += u" /bin/rm -rf "_s + shellQuoted(removing);
    return line;
}

bool installDesktopEntry(const QString& bundle, const QString& desktopEntries) {
    if (desktopEntries.isEmpty() || !QDir().mkpath(desktopEntries)) return false;
    // Exec takes a quoted argument in which ", `, $ and \ are escaped; the desktop-file reader then
    // unescapes \\ once more, hence the doubled backslashes.
    auto execQuoted = [](const QString& path) -> QString {
        QString escaped;
        for (const QChar c : path) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') escaped += u"\\\\"_s;
            escaped += c;
        }
        escaped.replace(u"%"_s, u"%%"_s);
        return u'"' + escaped + u'"';
    };
    auto valueEscaped = [](QString value) -> QString {
        value.replace(u"\\"_s, u"\\\\"_s).replace(u"\n"_s, u"\\n"_s).replace(u"\r"_s, u"\\r"_s);
        return value;
    };
    const QJsonObject info = bundleInfo(bundle);
    const QString name = info.value(u"CFBundleDisplayName"_s).toString(u"Auralens"_s);
    const QString icon = info.value(u"CFBundleIconFile"_s).toString(u"auralens.svg"_s);
    const QString executable = executableOf(bundle);
    const QString entry = u"[Desktop Entry]\nType=Application\nName="_s + valueEscaped(name) + u"\nExec="_s +
                          execQuoted(executable) + u" %F\nTryExec="_s + valueEscaped(executable) +
                          u"\nIcon="_s + valueEscaped(QDir::cleanPath(QDir(bundle).filePath(icon))) +
                          u"\nCategories=AudioVideo;Audio;AudioVideoEditing;\nStartupWMClass=auralens\n"_s;
    // A fixed name: the identifier inside a bundle is no file name to trust.
    QSaveFile file(QDir(desktopEntries).filePath(u"com.tonewright.Auralens.desktop"_s));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(entry.toUtf8());
    return file.commit();
}

} // namespace auralens::AppMover
