#include "BundleFixtures.h"

#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <filesystem>

namespace auralens::test {

namespace fs = std::filesystem;

QString codesignTool() {
    return QStringLiteral(AURALENS_BINARY_DIR "/tools/auralens-codesign");
}

QString installHelperTool() {
    return QStringLiteral(AURALENS_BINARY_DIR "/src/platform/auralens-install-helper");
}

KeyPair makeKeyPair(const QString& folder) {
    QDir().mkpath(folder);
    const QString publicFile = QDir(folder).filePath(QStringLiteral("test.pub"));
    KeyPair pair;
    pair.secretKeyFile = QDir(folder).filePath(QStringLiteral("test.key"));
    const auto result = run(codesignTool(), {QStringLiteral("keygen"), publicFile, pair.secretKeyFile});
    if (result.ok()) pair.publicKey = QByteArray::fromHex(readAll(publicFile).trimmed());
    return pair;
}

void makeBundle(const QString& path, const QString& version, const QString& identifier) {
    QDir dir(path);
    dir.mkpath(QStringLiteral("bin"));
    dir.mkpath(QStringLiteral("lib/nested"));
    writeAll(dir.filePath(QStringLiteral("Info.json")),
             "{\"CFBundleIdentifier\":\"" + identifier.toUtf8() + "\",\"CFBundleShortVersionString\":\"" +
                 version.toUtf8() +
                 "\",\"CFBundleDisplayName\":\"Auralens\",\"CFBundleExecutable\":\"bin/auralens\"}");
    writeAll(dir.filePath(QStringLiteral("bin/auralens")),
             "#!/bin/sh\necho auralens " + version.toUtf8() + "\n");
    QFile::setPermissions(dir.filePath(QStringLiteral("bin/auralens")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                              QFileDevice::ExeOther);
    writeAll(dir.filePath(QStringLiteral("lib/libauralens.so.1.0")),
             QByteArray(4096, 'L') + version.toUtf8());
    writeAll(dir.filePath(QStringLiteral("lib/nested/data with space.txt")), "nested " + version.toUtf8());
    QFile::link(QStringLiteral("libauralens.so.1.0"), dir.filePath(QStringLiteral("lib/libauralens.so.1")));
    // The real helper that installs with administrator rights, as a release bundle has it.
    dir.mkpath(QStringLiteral("libexec"));
    QFile::copy(installHelperTool(), dir.filePath(QStringLiteral("libexec/auralens-install-helper")));
}

bool signBundle(const QString& bundle, const KeyPair& key) {
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("AURALENS_SIGNING_KEY_FILE"), key.secretKeyFile);
    env.remove(QStringLiteral("AURALENS_SIGNING_KEY"));
    process.setProcessEnvironment(env);
    process.start(codesignTool(), {QStringLiteral("sign"), bundle});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool packArchive(const QString& folder, const QString& name, const QString& archive,
                 const QStringList& extraTarOptions) {
    QStringList args{QStringLiteral("--sort=name"), QStringLiteral("--owner=0"), QStringLiteral("--group=0"),
                     QStringLiteral("--numeric-owner")};
    args += extraTarOptions;
    args += {QStringLiteral("-C"), folder, QStringLiteral("-cJf"), archive, name};
    return run(QStringLiteral("tar"), args).ok();
}

bool hostileArchive(const QString& kind, const QString& archive, const QStringList& arguments) {
    const auto result = run(
        QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral(AURALENS_SOURCE_DIR "/tests/common/hostile_archive.py"), kind, archive} +
            arguments);
    if (!result.ok())
        qWarning("hostile_archive.py %s: %s", qPrintable(kind), result.standardError.constData());
    return result.ok();
}

QByteArray treeDigest(const QString& path) {
    QList<QByteArray> lines;
    std::error_code error;
    const fs::path root(QFile::encodeName(path).toStdString());
    if (!fs::exists(fs::symlink_status(root, error))) return "missing";
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const auto status = it->symlink_status();
        QByteArray line = QByteArray::fromStdString(it->path().lexically_relative(root).native()) + ' ' +
                          QByteArray::number(int(status.type())) + ' ' +
                          QByteArray::number(int(status.permissions()), 8);
        if (status.type() == fs::file_type::symlink)
            line += " -> " + QByteArray::fromStdString(fs::read_symlink(it->path()).native());
        else if (status.type() == fs::file_type::regular)
            line += ' ' + QCryptographicHash::hash(
                              readAll(QFile::decodeName(QByteArray::fromStdString(it->path().native()))),
                              QCryptographicHash::Sha256)
                              .toHex();
        lines.append(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines.join('\n');
}

} // namespace auralens::test
