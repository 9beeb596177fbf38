// A writer process for the crash tests: runs one write as the application does and, when told a
// stage, dies by SIGKILL the moment the write reaches it (no clean-up of any kind runs).
//   tagging_write_helper STAGE|- FILE KEY VALUE
//   tagging_write_helper STAGE|- FILE --cover IMAGE_FILE
#include "platform/linux/FileCloneLinux.h"
#include "tagging/TagBackup.h"
#include "tagging/TagWriterTesting.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fputs("usage: tagging_write_helper STAGE|- FILE KEY VALUE | FILE --cover IMAGE\n", stderr);
        return 64;
    }
    using namespace auralens;
    FileClone::install(std::make_shared<FileCloneLinux>());
    const QByteArray stage(argv[1]);
    if (stage != "-") {
        TagWriterTesting::setStageHook([stage](const char* reached) {
            if (stage == reached) std::raise(SIGKILL);
        });
    }
    const QString file = QFile::decodeName(argv[2]);
    const bool cover = std::strcmp(argv[3], "--cover") == 0;
    QByteArray image;
    if (cover) {
        QFile in(QFile::decodeName(argv[4]));
        if (!in.open(QIODevice::ReadOnly)) return 66;
        image = in.readAll();
    }
    QList<TagBackup::Leftover> leftovers;
    const TagWriteResult result = TagBackup::withBackup(
        file, false,
        [&](const QString& backup) {
            const QByteArray path = QFile::encodeName(file);
            const QByteArray backupPath = QFile::encodeName(backup);
            if (cover)
                return TagWriterSetCover(path.constData(), image.constData(), size_t(image.size()),
                                         "image/jpeg", backupPath.constData());
            return TagWriterSet(path.constData(), argv[3], argv[4], backupPath.constData());
        },
        &leftovers);
    for (const auto& leftover : leftovers)
        std::printf("%d %s\n", int(leftover.action), QFile::encodeName(leftover.copy).constData());
    return int(result);
}
