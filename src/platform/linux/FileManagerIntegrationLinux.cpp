#include "platform/linux/FileManagerIntegrationLinux.h"

#include "support/Localizer.h"
#include "support/ShellQuote.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <algorithm>

#ifndef AURALENS_RESOURCES_DIR
#define AURALENS_RESOURCES_DIR ""
#endif

namespace auralens {

namespace {

constexpr char extensionName[] = "auralens_nautilus.py";
// Only a file with this line is ours to replace or remove.
constexpr char extensionMarker[] = "SOCKET_NAME = \"com.tonewright.Auralens.socket\"";
constexpr char backupSuffix[] = ".auralens-backup";

QByteArray accelPath() {
    return QByteArray("<Actions>/ThunarActions/uca-action-") + FileManagerIntegrationLinux::actionId;
}

QByteArray xmlEscaped(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

bool isBlank(const QByteArray& content) {
    return content.trimmed().isEmpty();
}

// A custom-actions file: well-formed XML whose root is <actions>.
bool readsAsActions(const QByteArray& content, QString* error) {
    QXmlStreamReader xml(content);
    bool root = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && !root) {
            root = true;
            if (xml.name() != QStringLiteral("actions")) {
                if (error) *error = QStringLiteral("its root element is <%1>, not <actions>").arg(xml.name());
                return false;
            }
        }
    }
    if (xml.hasError()) {
        if (error) *error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
        return false;
    }
    if (!root && error) *error = QStringLiteral("it has no <actions> element");
    return root;
}

// The bytes of our <action> element with the indentation before it and the line end after it: what
// adding it put in.
struct Span {
    qsizetype begin = -1;
    qsizetype end = -1;
};

std::optional<Span> ourAction(const QByteArray& content) {
    const QByteArray id = QByteArray("<unique-id>") + FileManagerIntegrationLinux::actionId + "</unique-id>";
    for (qsizetype at = content.indexOf(id); at >= 0; at = content.indexOf(id, at + 1)) {
        const qsizetype open = content.lastIndexOf("<action>", at);
        const qsizetype close = content.indexOf("</action>", at);
        if (open < 0 || close < 0) continue;
        const qsizetype previousClose = content.lastIndexOf("</action>", at);
        if (previousClose > open) continue; // the id is not inside this element
        Span span{open, close + qsizetype(sizeof "</action>") - 1};
        qsizetype lineStart = span.begin;
        while (lineStart > 0 && (content[lineStart - 1] == ' ' || content[lineStart - 1] == '\t'))
            --lineStart;
        if (lineStart == 0 || content[lineStart - 1] == '\n') span.begin = lineStart;
        if (span.end < content.size() && content[span.end] == '\n') ++span.end;
        return span;
    }
    return std::nullopt;
}

// Thunar's accelerator map: comments, blank lines and (gtk_accel_path "PATH" "KEYS") entries.
bool readsAsAccelMap(const QByteArray& content, QString* error) {
    int number = 0;
    for (const QByteArray& line : content.split('\n')) {
        ++number;
        const QByteArray text = line.trimmed();
        if (text.isEmpty() || text.startsWith(';')) continue;
        if (text.startsWith("(gtk_accel_path \"") && text.endsWith("\")") && text.count('"') >= 4) continue;
        if (error) *error = QStringLiteral("line %1 is not an accelerator entry").arg(number);
        return false;
    }
    return true;
}

bool isOurAcceleratorLine(const QByteArray& line) {
    const QByteArray quoted = '"' + accelPath() + '"';
    return line.contains(quoted);
}

bool hasOurAccelerator(const QByteArray& content) {
    const QList<QByteArray> lines = content.split('\n');
    return std::any_of(lines.cbegin(), lines.cend(), isOurAcceleratorLine);
}

QString nautilusPythonNote() {
    for (const char* root : {"/usr/lib", "/usr/lib64", "/usr/local/lib"}) {
        QDirIterator it(QString::fromLatin1(root), {QStringLiteral("libnautilus-python.so")}, QDir::Files,
                        QDirIterator::Subdirectories);
        if (it.hasNext()) return {};
    }
    return Localizer::ui().text(L10N("Nautilus loads the extension only with python3-nautilus installed "
                                     "(sudo apt install python3-nautilus)."));
}

} // namespace

FileManagerIntegrationLinux::Environment
FileManagerIntegrationLinux::Environment::standard(const QStringList& audioExtensions) {
    Environment environment;
    environment.configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    environment.dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    environment.executable = QCoreApplication::applicationFilePath();
    environment.audioExtensions = audioExtensions;
    // Installed beside the program (cmake --install, the package), or in the source tree of a build.
    const QString installed =
        QDir(QCoreApplication::applicationDirPath())
            .filePath(QStringLiteral("../share/auralens/file-manager/") + QLatin1String(extensionName));
    const QString source =
        QStringLiteral(AURALENS_RESOURCES_DIR "/file-manager/") + QLatin1String(extensionName);
    for (const QString& candidate : {installed, source})
        if (QFileInfo(candidate).isFile()) {
            environment.nautilusExtension = QFileInfo(candidate).absoluteFilePath();
            break;
        }
    return environment;
}

FileManagerIntegrationLinux::FileManagerIntegrationLinux(Environment environment)
    : environment_(std::move(environment)) {}

QString FileManagerIntegrationLinux::nautilusExtensionTarget() const {
    return environment_.dataHome + QStringLiteral("/nautilus-python/extensions/") +
           QLatin1String(extensionName);
}

QString FileManagerIntegrationLinux::ucaFile() const {
    return environment_.configHome + QStringLiteral("/Thunar/uca.xml");
}

QString FileManagerIntegrationLinux::accelsFile() const {
    return environment_.configHome + QStringLiteral("/Thunar/accels.scm");
}

QByteArray FileManagerIntegrationLinux::ucaAction() const {
    QStringList patterns;
    for (const QString& extension : environment_.audioExtensions)
        for (const QString& spelling : {extension.toLower(), extension.toUpper()})
            if (!patterns.contains(QStringLiteral("*.") + spelling))
                patterns << QStringLiteral("*.") + spelling;
    const char* name = L10N("Show in Auralens");
    const char* description = L10N("Tags, technical details and playback of the selected audio files");
    auto translator = std::make_shared<QTranslator>();
    const bool german = translator->load(QLocale(QLocale::German), QStringLiteral("auralens"),
                                         QStringLiteral("_"), QStringLiteral(":/i18n"));
    const Localizer de(QLocale(QLocale::German), german ? translator : nullptr);
    QByteArray action = "<action>\n\t<icon>com.tonewright.Auralens</icon>\n";
    action += "\t<name>" + xmlEscaped(QString::fromUtf8(name)) + "</name>\n";
    action += "\t<name xml:lang=\"de\">" + xmlEscaped(de.text(name)) + "</name>\n";
    action += "\t<submenu></submenu>\n";
    action += QByteArray("\t<unique-id>") + actionId + "</unique-id>\n";
    // Thunar expands its %-codes anywhere in the command, quoted or not, and runs the result through the
    // shell: the program is one quoted word with every % of its path doubled, or a folder named like
    // "…100%F" would splice the file names into the command unquoted.
    action += "\t<command>" +
              xmlEscaped(shellQuoted(environment_.executable).replace(u'%', QStringLiteral("%%")) +
                         QStringLiteral(" %F")) +
              "</command>\n";
    action += "\t<description>" + xmlEscaped(QString::fromUtf8(description)) + "</description>\n";
    action += "\t<description xml:lang=\"de\">" + xmlEscaped(de.text(description)) + "</description>\n";
    action += "\t<range></range>\n";
    action += "\t<patterns>" + xmlEscaped(patterns.join(u';')) + "</patterns>\n";
    // The patterns decide: some audio formats have no audio/* type in the shared MIME database.
    action += "\t<audio-files/>\n\t<other-files/>\n</action>\n";
    return action;
}

QByteArray FileManagerIntegrationLinux::acceleratorLine() {
    return "(gtk_accel_path \"" + accelPath() + "\" \"" + accelerator + "\")\n";
}

std::optional<QByteArray> FileManagerIntegrationLinux::addUcaAction(const QByteArray& content,
                                                                    const QByteArray& action,
                                                                    QString* error) {
    if (isBlank(content))
        return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n") + action +
               "</actions>\n";
    if (!readsAsActions(content, error)) return std::nullopt;
    if (const std::optional<Span> span = ourAction(content)) {
        if (content.mid(span->begin, span->end - span->begin) == action) return content;
    }
    std::optional<QByteArray> without = removeUcaAction(content, error);
    if (!without) return std::nullopt;
    const qsizetype close = without->lastIndexOf("</actions>");
    const qsizetype empty = without->lastIndexOf("<actions/>");
    if (close < 0 && empty >= 0) {
        QByteArray result = *without;
        result.replace(empty, qsizetype(sizeof "<actions/>") - 1,
                       QByteArray(QByteArray("<actions>\n") + action + "</actions>"));
        if (!readsAsActions(result, error)) return std::nullopt;
        return result;
    }
    if (close < 0) {
        if (error) *error = QStringLiteral("it has no </actions> end tag");
        return std::nullopt;
    }
    // On a line of its own, so that taking it out again gives back the user's bytes.
    qsizetype at = close;
    while (at > 0 && ((*without)[at - 1] == ' ' || (*without)[at - 1] == '\t'))
        --at;
    QByteArray result = *without;
    if (at > 0 && result[at - 1] != '\n') {
        result.insert(close, QByteArray("\n") + action);
    } else {
        result.insert(at, action);
    }
    if (!readsAsActions(result, error)) return std::nullopt;
    return result;
}

std::optional<QByteArray> FileManagerIntegrationLinux::removeUcaAction(const QByteArray& content,
                                                                       QString* error) {
    if (isBlank(content)) return content;
    if (!readsAsActions(content, error)) return std::nullopt;
    QByteArray result = content;
    while (const std::optional<Span> span = ourAction(result))
        result.remove(span->begin, span->end - span->begin);
    if (!readsAsActions(result, error)) return std::nullopt;
    return result;
}

std::optional<QByteArray> FileManagerIntegrationLinux::addAccelerator(const QByteArray& content,
                                                                      const QByteArray& line,
                                                                      QString* error) {
    if (!readsAsAccelMap(content, error)) return std::nullopt;
    const QList<QByteArray> lines = content.split('\n');
    const QByteArray keys = '"' + QByteArray(accelerator) + "\")";
    int ours = 0;
    for (const QByteArray& existing : lines) {
        if (isOurAcceleratorLine(existing)) {
            ++ours;
        } else if (!existing.trimmed().startsWith(';') && existing.trimmed().endsWith(keys)) {
            if (error)
                *error = QStringLiteral("the shortcut %1 belongs to another action already")
                             .arg(QString::fromLatin1(accelerator));
            return std::nullopt;
        }
    }
    if (ours == 1 && content.contains(line)) return content;
    std::optional<QByteArray> result = removeAccelerator(content, error);
    if (!result) return std::nullopt;
    if (!result->isEmpty() && !result->endsWith('\n'))
        result->append(QByteArray(1, '\n') +
                       line.chopped(1)); // the file had no line end at its end, and keeps none
    else
        result->append(line);
    return result;
}

std::optional<QByteArray> FileManagerIntegrationLinux::removeAccelerator(const QByteArray& content,
                                                                         QString* error) {
    if (!readsAsAccelMap(content, error)) return std::nullopt;
    QByteArray result;
    result.reserve(content.size());
    qsizetype at = 0;
    while (at < content.size()) {
        qsizetype end = content.indexOf('\n', at);
        end = end < 0 ? content.size() : end + 1;
        const QByteArray line = content.mid(at, end - at);
        if (!isOurAcceleratorLine(line))
            result += line;
        else if (!line.endsWith('\n') && result.endsWith('\n'))
            result.chop(1); // ours was the last line and brought the line end before it
        at = end;
    }
    return result;
}

FileManagerIntegrationLinux::Change
FileManagerIntegrationLinux::rewrite(const QString& file, const QByteArray& before, const QByteArray& after,
                                     bool usersOwn, Report& report) const {
    const Localizer& l = Localizer::ui();
    if (before == after && QFileInfo::exists(file)) return Change::unchanged;
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        report.lines << l.format(L10N("Cannot create the folder of %@."), {file});
        report.ok = false;
        return Change::failed;
    }
    const QString backup = file + QLatin1String(backupSuffix);
    if (QFileInfo::exists(file)) {
        // The copy is as private as the file it keeps (a 0600 file's copy must not be world-readable),
        // and it keeps the user's own bytes: a file that holds an entry of ours already is not copied
        // over them, so install and uninstall leave the user's original in it.
        const QFile::Permissions mode = QFileInfo(file).permissions();
        if (usersOwn) {
            QSaveFile copy(backup);
            if (!copy.open(QIODevice::WriteOnly) || !copy.setPermissions(mode) ||
                copy.write(before) != before.size() || !copy.commit()) {
                report.lines << l.format(L10N("Cannot keep a copy of %@ in %@; the file was left as it is."),
                                         {file, backup});
                report.ok = false;
                return Change::failed;
            }
            report.lines << l.format(L10N("The previous %@ is kept as %@."),
                                     {QFileInfo(file).fileName(), backup});
        } else if (QFileInfo::exists(backup)) {
            QFile::setPermissions(backup, QFileInfo(backup).permissions() & mode);
        }
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(after) != after.size() || !out.commit()) {
        report.lines << l.format(L10N("Cannot write %@: %@"), {file, out.errorString()});
        report.ok = false;
        return Change::failed;
    }
    return Change::written;
}

namespace {

// The file's bytes, or nothing (and a line in the report) when it exists but cannot be read.
std::optional<QByteArray> readExisting(const QString& path, FileManagerIntegrationLinux::Report& report) {
    QFile file(path);
    if (!file.exists()) return QByteArray();
    if (!file.open(QIODevice::ReadOnly)) {
        report.lines << Localizer::ui().format(L10N("Cannot read %@: %@"), {path, file.errorString()});
        report.ok = false;
        return std::nullopt;
    }
    return file.readAll();
}

void refuse(FileManagerIntegrationLinux::Report& report, const QString& path, const QString& why) {
    report.lines << Localizer::ui().format(
        L10N("%@ does not read as Thunar expects it (%@); it was left as it is. Repair or move it, then "
             "try again."),
        {path, why});
    report.ok = false;
}

} // namespace

FileManagerIntegrationLinux::Report FileManagerIntegrationLinux::install() const {
    const Localizer& l = Localizer::ui();
    Report report;

    // Nautilus.
    const QString target = nautilusExtensionTarget();
    QFile source(environment_.nautilusExtension);
    if (environment_.nautilusExtension.isEmpty() || !source.open(QIODevice::ReadOnly)) {
        report.lines << l.text(L10N("The Nautilus extension is missing from this installation of Auralens."));
        report.ok = false;
    } else if (const std::optional<QByteArray> existing = readExisting(target, report)) {
        const QByteArray extension = source.readAll();
        if (!existing->isEmpty() && !existing->contains(extensionMarker)) {
            report.lines << l.format(L10N("%@ is not Auralens's; it was left as it is."), {target});
            report.ok = false;
        } else {
            switch (rewrite(target, *existing, extension, false, report)) {
            case Change::unchanged:
                report.lines << l.format(L10N("The Nautilus extension is already installed: %@"), {target});
                break;
            case Change::written:
                report.lines << l.format(
                    L10N("Installed the Nautilus extension: %@ (Nautilus loads it when it starts again: "
                         "nautilus -q)"),
                    {target});
                break;
            case Change::failed:
                break;
            }
            const QString note = nautilusPythonNote();
            if (!note.isEmpty()) report.lines << note;
        }
    }

    // Thunar: the action, then its shortcut (which names the action).
    const QString uca = ucaFile();
    if (const std::optional<QByteArray> existing = readExisting(uca, report)) {
        QString why;
        const std::optional<QByteArray> merged = addUcaAction(*existing, ucaAction(), &why);
        if (!merged) {
            refuse(report, uca, why);
            return report;
        }
        switch (rewrite(uca, *existing, *merged, !ourAction(*existing), report)) {
        case Change::unchanged:
            report.lines << l.format(L10N("The Thunar action \"%@\" is already installed: %@"),
                                     {l.text(L10N("Show in Auralens")), uca});
            break;
        case Change::written:
            report.lines << l.format(L10N("Installed the Thunar action \"%@\": %@"),
                                     {l.text(L10N("Show in Auralens")), uca});
            break;
        case Change::failed:
            return report;
        }
    } else {
        return report;
    }
    const QString accels = accelsFile();
    if (const std::optional<QByteArray> existing = readExisting(accels, report)) {
        QString why;
        const std::optional<QByteArray> merged = addAccelerator(*existing, acceleratorLine(), &why);
        if (!merged) {
            refuse(report, accels, why);
            return report;
        }
        const QString keys = QStringLiteral("Ctrl+Alt+I");
        switch (rewrite(accels, *existing, *merged, !hasOurAccelerator(*existing), report)) {
        case Change::unchanged:
            report.lines << l.format(L10N("The Thunar shortcut %@ is already installed: %@"), {keys, accels});
            break;
        case Change::written:
            report.lines << l.format(L10N("Installed the Thunar shortcut %@: %@ (Thunar reads it when it "
                                          "starts again: thunar -q)"),
                                     {keys, accels});
            break;
        case Change::failed:
            break;
        }
    }
    return report;
}

FileManagerIntegrationLinux::Report FileManagerIntegrationLinux::uninstall() const {
    const Localizer& l = Localizer::ui();
    Report report;

    const QString target = nautilusExtensionTarget();
    if (const std::optional<QByteArray> existing = readExisting(target, report)) {
        if (!QFileInfo::exists(target)) {
            report.lines << l.format(L10N("No Nautilus extension to remove: %@"), {target});
        } else if (!existing->contains(extensionMarker)) {
            report.lines << l.format(L10N("%@ is not Auralens's; it was left as it is."), {target});
            report.ok = false;
        } else if (QFile::remove(target)) {
            // Python's compiled copies of it.
            QDir cache(QFileInfo(target).absolutePath() + QStringLiteral("/__pycache__"));
            for (const QString& compiled :
                 cache.entryList({QStringLiteral("auralens_nautilus.*")}, QDir::Files))
                cache.remove(compiled);
            report.lines << l.format(L10N("Removed the Nautilus extension: %@"), {target});
        } else {
            report.lines << l.format(L10N("Cannot remove %@."), {target});
            report.ok = false;
        }
    }

    struct Part {
        QString file;
        std::optional<QByteArray> (*remove)(const QByteArray&, QString*);
        const char* removed;
        const char* absent;
    };
    const Part parts[] = {
        {ucaFile(), &removeUcaAction, L10N("Removed the Thunar action: %@"),
         L10N("No Thunar action to remove: %@")},
        {accelsFile(), &removeAccelerator, L10N("Removed the Thunar shortcut: %@"),
         L10N("No Thunar shortcut to remove: %@")},
    };
    for (const Part& part : parts) {
        const std::optional<QByteArray> existing = readExisting(part.file, report);
        if (!existing) continue;
        QString why;
        const std::optional<QByteArray> without = part.remove(*existing, &why);
        if (!without) {
            refuse(report, part.file, why);
            continue;
        }
        if (*without == *existing) {
            report.lines << l.format(part.absent, {part.file});
            continue;
        }
        if (rewrite(part.file, *existing, *without, false, report) == Change::written)
            report.lines << l.format(part.removed, {part.file});
    }
    return report;
}

} // namespace auralens
