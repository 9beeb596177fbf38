#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace auralens::test {

// Bundles, key pairs and update archives for the update tests. Keys are made at test time with
// auralens-codesign (built beside the tests); nothing secret lives in the repository.
struct KeyPair {
    QByteArray publicKey;  // raw 32 bytes
    QString secretKeyFile; // hexadecimal, readable by the owner only
};
KeyPair makeKeyPair(const QString& folder);

// A small bundle at `path`: Info.json with the identifier and version, an executable bin/auralens
// (a shell script), a library, a nested folder, a relative symbolic link and the real install helper
// in libexec/.
void makeBundle(const QString& path, const QString& version,
                const QString& identifier = QStringLiteral("com.tonewright.Auralens"));
// Signs the bundle with the secret key; returns whether the tool succeeded.
bool signBundle(const QString& bundle, const KeyPair& key);

// Packs `folder`'s item `name` as a tar.xz (GNU tar, names relative to `folder`).
bool packArchive(const QString& folder, const QString& name, const QString& archive,
                 const QStringList& extraTarOptions = {});
// A hostile archive made by tests/common/hostile_archive.py; `kind` names the attack.
bool hostileArchive(const QString& kind, const QString& archive, const QStringList& arguments = {});

// Every item below `path` with its type, permissions, content digest and link target, sorted: two
// trees are byte-identical exactly when their digests are equal.
QByteArray treeDigest(const QString& path);

// The tools built beside the tests.
QString codesignTool();
QString installHelperTool();

} // namespace auralens::test
