#include "Version.h"

namespace auralens {

namespace {

qint64 leadingNumber(QStringView piece) {
    qsizetype digits = 0;
    while (digits < piece.size() && piece.at(digits) >= u'0' && piece.at(digits) <= u'9')
        ++digits;
    if (digits == 0) return 0;
    bool ok = false;
    const qint64 value = piece.first(digits).toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

Version::Version(const QString& text) {
    for (const auto piece : QStringView(text).split(u'.', Qt::SkipEmptyParts))
        components_.append(leadingNumber(piece));
}

int Version::compare(const Version& a, const Version& b) {
    const qsizetype n = std::max(a.components_.size(), b.components_.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 x = a.components_.value(i, 0);
        const qint64 y = b.components_.value(i, 0);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace auralens
