#include "AppMover.h"

#include "platform/AlertPresenter.h"
#include "platform/PrivilegedShell.h"
#include "support/Links.h"
#include "support/Localizer.h"
#include "support/ShellQuote.h"
#include "support/UserDefaults.h"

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
        l.format(L10N("%@ works best from the Applications folder. It can move itself there and relaunch."),
                 {env.displayName});
    if (needsPassword)
        informative += u' ' + l.text(L10N("You'll be asked for an administrator password."));
    else if (inDownloads)
        informative += u' ' + l.text(L10N("This will also keep your Downloads folder uncluttered."));
    Alert alert{l.text(L10N("Move to Applications folder?")),
                informative,
                {l.text(L10N("Move to Applications Folder")), l.text(L10N("Do Not Move")),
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
        Alert{l.text(L10N("Couldn't move to the Applications folder")), reason, {l.text(L10N("OK"))}});
}

void relaunch(const QString& bundle, const Environment& env) {
    env.startDetached(u"/bin/sh"_s, {u"-c"_s, relaunchLine(env.processId, bundle)});
    env.terminate();
}

// Without administrator rights: the old copy at the destination goes to the Trash, then the bundle
// moves (a rename, or a copy and removal across file systems).
std::optional<QString> moveWithoutRights(const QString& source, const QString& destination) {
    std::error_code error;
    fs::create_directories(QFile::encodeName(QFileInfo(destination).absolutePath()).toStdString(), error);
    if (error) return QString::fromLocal8Bit(error.message().c_str());
    const QFileInfo target(destination);
    if (target.exists() || target.isSymLink()) {
        QFile old(destination);
        if (!old.moveToTrash()) return old.errorString();
    }
    const fs::path from = QFile::encodeName(source).toStdString();
    const fs::path to = QFile::encodeName(destination).toStdString();
    fs::rename(from, to, error);
    if (!error) return std::nullopt;
    if (error != std::errc::cross_device_link) return QString::fromLocal8Bit(error.message().c_str());
    error.clear();
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        return QString::fromLocal8Bit(error.message().c_str());
    }
    fs::remove_all(from, error);
    return std::nullopt;
}

bool move(const QString& source, const QString& destination, bool needsPassword, const Environment& env) {
    if (env.activateRunningCopy && env.activateRunningCopy(destination)) {
        env.terminate();
        return true;
    }
    // Linux has no disk images to copy from: an unpacked archive is an ordinary folder and moves.
    const auto error =
        needsPassword
            ? (env.privilegedShell
                   ? installWithAdministratorRights(source, destination, false, *env.privilegedShell)
                   : std::optional(Localizer::ui().text(L10N("Unknown error."))))
            : moveWithoutRights(source, destination);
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

QString privilegedReplaceCommand(const QString& source, const QString& destination, bool keepSource) {
    const QString copy = (keepSource ? u"/bin/cp -a -T "_s : u"/bin/mv -T "_s) + shellQuoted(source) + u' ' +
                         shellQuoted(destination);
    // The folder may not exist yet (a first ~/Applications), and creating it needs the same rights.
    return u"/bin/mkdir -p "_s + shellQuoted(QFileInfo(destination).absolutePath()) + u" && /bin/rm -rf "_s +
           shellQuoted(destination) + u" && "_s + copy;
}

std::optional<QString> installWithAdministratorRights(const QString& source, const QString& destination,
                                                      bool keepSource, const PrivilegedShell& shell) {
    const auto result = shell.run(privilegedReplaceCommand(source, destination, keepSource));
    if (result.succeeded) return std::nullopt;
    if (result.canceled) return Localizer::ui().text(L10N("Canceled."));
    return result.message.isEmpty() ? Localizer::ui().text(L10N("Unknown error.")) : result.message;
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
