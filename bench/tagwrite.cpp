// The verified write in-process: backup clone, change, save, reopen, check, audio payload digest,
// clean-up — the title of a large MP3 with a cover, as bench/tagwrite.sh prepares it.
#include "platform/FileClone.h"
#include "tagging/TagBackup.h"
#include "tagging/TagWriter.h"
#ifdef AURALENS_PLATFORM_LINUX
#include "platform/linux/FileCloneLinux.h"
#endif

#include <QFile>

#include <benchmark/benchmark.h>

namespace {

void verifiedTitleWrite(benchmark::State& state) {
    const QString file = qEnvironmentVariable("AURALENS_BENCH_FILE");
    if (file.isEmpty() || !QFile::exists(file)) {
        state.SkipWithError("set AURALENS_BENCH_FILE to a writable MP3 (bench/tagwrite.sh does)");
        return;
    }
#ifdef AURALENS_PLATFORM_LINUX
    auralens::FileClone::install(std::make_shared<auralens::FileCloneLinux>());
#endif
    const QByteArray path = QFile::encodeName(file);
    int n = 0;
    for (auto _ : state) {
        const QByteArray title = "Title " + QByteArray::number(++n);
        const auto result = auralens::TagBackup::withBackup(file, false, [&](const QString& backup) {
            return TagWriterSet(path.constData(), "TITLE", title.constData(),
                                QFile::encodeName(backup).constData());
        });
        if (result != TagWriteOK) {
            state.SkipWithError("the write failed");
            return;
        }
    }
}
BENCHMARK(verifiedTitleWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

