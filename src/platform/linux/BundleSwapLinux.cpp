#include "BundleSwapLinux.h"

#include "DirectorySwap.h"

#include <QFile>

#include <filesystem>

namespace auralens {

namespace {

std::string bytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The old bundle goes to the Trash under the installed name (not the hidden name it has after the
// swap), like any file the user lets go; where there is no Trash, it is removed.
void toTrash(const std::string& old, const std::string& destination) {
    namespace fs = std::filesystem;
    const fs::path named =
        fs::path(destination).parent_path() / ("." + fs::path(destination).filename().native() + "-trash");
    std::error_code error;
    fs::remove_all(named, error);
    fs::create_directory(named, error);
    const fs::path inner = named / fs::path(destination).filename();
    if (!error) fs::rename(old, inner, error);
    QFile file(QFile::decodeName(QByteArray::fromStdString(error ? old : inner.native())));
    if (!file.moveToTrash()) fs::remove_all(error ? fs::path(old) : inner, error);
    fs::remove_all(named, error);
}

} // namespace

std::optional<QString> BundleSwapLinux::replace(const QString& staged, const QString& destination) const {
    swap::Options options;
    options.disposeOld = toTrash;
    const std::string error = swap::replace(bytes(staged), bytes(destination), options);
    if (error.empty()) return std::nullopt;
    return QString::fromLocal8Bit(error.c_str());
}

QStringList BundleSwapLinux::recover(const QString& folder) const {
    QStringList lines;
    for (const std::string& line : swap::recover(bytes(folder), toTrash))
        lines.append(QString::fromLocal8Bit(line.c_str()));
    return lines;
}

} // namespace auralens
