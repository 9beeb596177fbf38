// The writer opens regular files only: a FIFO or a device named like an audio file is refused at
// once, never opened (which could block) and never read.
#include "tagging/TagWriter.h"

#include "common/Media.h"
#include "common/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace auralens;

TEST(TagWriterInput, NonRegularFilesAreRefusedWithoutBlocking) {
    const QString dir = QDir(test::scratchDirectory()).filePath(QStringLiteral("writer-not-regular"));
    QDir().mkpath(dir);
    const QString fifo = QDir(dir).filePath(QStringLiteral("x.mp3"));
    test::checkedRun(QStringLiteral("mkfifo"), {fifo});
    const QString device = QDir(dir).filePath(QStringLiteral("zero.flac"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));

    for (const QString& path : {fifo, device}) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray name = QFile::encodeName(path);
        auto work = std::async(std::launch::async, [name] {
            return std::make_pair(TagWriterCanWrite(name.constData()),
                                  TagWriterSet(name.constData(), "TITLE", "x", nullptr));
        });
        if (work.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "blocked";
            QFile writer(fifo); // releases a reader stuck in open()
            (void)writer.open(QIODevice::WriteOnly);
            work.wait();
            continue;
        }
        const auto [canWrite, result] = work.get();
        EXPECT_FALSE(canWrite);
        EXPECT_EQ(result, TagWriteCannotOpen);
    }
}
