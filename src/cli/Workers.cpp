#include "Workers.h"

namespace auralens::cli {

namespace {
void writeError(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
} // namespace

Progress::Progress(qsizetype total, QString label)
    : total_(total), label_(std::move(label)), shown_(total > 1 && Terminal::standardErrorIsTerminal()) {}

void Progress::update(qsizetype done) {
    if (!shown_ || done == drawn_) return;
    drawn_ = done;
    const QString count = QStringLiteral("%1 of %2 files").arg(done).arg(total_);
    if (label_.isEmpty()) {
        writeError(u'\r' + count);
        return;
    }
    constexpr qsizetype width = 30;
    const qsizetype filled = total_ > 0 ? done * width / total_ : 0;
    writeError(u'\r' + label_ + QStringLiteral(" [") + QString(filled, u'#') + QString(width - filled, u' ') +
               QStringLiteral("] ") + count);
}

void Progress::clear() {
    if (!shown_ || drawn_ < 0) return;
    writeError(QStringLiteral("\r\x1b[K"));
    drawn_ = -1;
}

} // namespace auralens::cli
