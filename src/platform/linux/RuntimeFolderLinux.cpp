#include "platform/linux/RuntimeFolderLinux.h"

#include "support/Localizer.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace auralens {

namespace {

bool fail(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

// `follow`: the session's own setting may be a link to a folder; the temporary folder, which every user
// can write, may not.
bool isPrivateFolder(const QString& folder, bool follow, QString* error) {
    const Localizer& l = Localizer::ui();
    const QByteArray name = QFile::encodeName(folder);
    struct stat status {};
    if ((follow ? ::stat(name.constData(), &status) : ::lstat(name.constData(), &status)) != 0)
        return fail(error, l.format(L10N("Cannot use the folder %@ for Auralens's socket: %@"),
                                    {folder, QString::fromLocal8Bit(std::strerror(errno))}));
    if (S_ISLNK(status.st_mode))
        return fail(error, l.format(L10N("%@ is a symbolic link, not a folder of your own; Auralens does not "
                                         "put its socket there. Remove it and start Auralens again."),
                                    {folder}));
    if (!S_ISDIR(status.st_mode))
        return fail(error, l.format(L10N("%@ is not a folder; Auralens does not put its socket there. Remove "
                                         "it and start Auralens again."),
                                    {folder}));
    if (status.st_uid != ::getuid())
        return fail(
            error,
            l.format(L10N("The folder %@ belongs to another user (user ID %lld); Auralens does not put "
                          "its socket there. Remove it (as that user or the administrator), or set "
                          "XDG_RUNTIME_DIR to a folder of your own, and start Auralens again."),
                     {folder, qint64(status.st_uid)}));
    if ((status.st_mode & 077) != 0)
        return fail(
            error,
            l.format(L10N("The folder %@ is open to other users (mode %@); Auralens does not put its "
                          "socket there. Make it private (chmod 700 %@) and start Auralens again."),
                     {folder, QString::number(status.st_mode & 07777, 8).rightJustified(4, u'0'), folder}));
    return true;
}

} // namespace

std::optional<QString> privateRuntimeFolderLinux(QString* error) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        const QString folder = QDir::cleanPath(runtime);
        if (!isPrivateFolder(folder, true, error)) return std::nullopt;
        return folder;
    }
    QString temporary = qEnvironmentVariable("TMPDIR");
    if (temporary.isEmpty() || !QDir::isAbsolutePath(temporary)) temporary = QStringLiteral("/tmp");
    const QString folder =
        QDir::cleanPath(temporary + QStringLiteral("/auralens-%1").arg(qulonglong(::getuid())));
    // Made private from the start; one that is there already is checked like any other.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = Localizer::ui().format(L10N("Cannot create the folder %@ for Auralens's socket: %@"),
                                            {folder, QString::fromLocal8Bit(std::strerror(errno))});
        return std::nullopt;
    }
    if (!isPrivateFolder(folder, false, error)) return std::nullopt;
    return folder;
}

} // namespace auralens
