#include "Workers.h"

namespace auralens::cli {

namespace {
void writeError(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
} // namespace

Progress::Progress(qsizetype total)
    : total_(total), shown_(total > 1 && Terminal::standardErrorIsTerminal()) {}

void Progress::update(qsizetype done) {
    if (!shown_ || done == drawn_) return;
    drawn_ = done;
    writeError(QStringLiteral("\r%1 of %2 files").arg(done).arg(total_));
}

void Progress::clear() {
    if (!shown_ || drawn_ < 0) return;
    writeError(QStringLiteral("\r\x1b[K"));
    drawn_ = -1;
}

} // namespace auralens::cli
