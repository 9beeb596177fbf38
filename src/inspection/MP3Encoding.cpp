#include "MP3Encoding.h"

#include "support/Localizer.h"

#include <QFile>
#include <QStringList>

namespace auralens {

namespace {

constexpr qint64 scanLength = 65536;

using Bytes = QByteArray;

int at(const Bytes& bytes, qsizetype i) {
    return static_cast<unsigned char>(bytes[i]);
}

// The first position that looks like an MPEG audio Layer III frame header. Only one frame is checked.
std::optional<qsizetype> firstFrame(const Bytes& bytes) {
    for (qsizetype i = 0; i + 4 < bytes.size(); ++i) {
        if (at(bytes, i) != 0xFF) continue;
        const int b1 = at(bytes, i + 1);
        const int b2 = at(bytes, i + 2);
        if (b1 < 0xE0 || (b1 & 0x06) != 0x02 || (b1 & 0x18) == 0x08) continue;
        if (b2 <= 0x0F || b2 >= 0xF0 || (b2 & 0x0C) == 0x0C) continue;
        return i;
    }
    return std::nullopt;
}

// `count` bytes of printable ASCII (zero bytes skipped, not taken as an end); none when out of range
// or when any byte is something else.
std::optional<QString> ascii(const Bytes& bytes, qsizetype start, qsizetype count) {
    if (start < 0 || start + count > bytes.size()) return std::nullopt;
    QString text;
    for (qsizetype i = start; i < start + count; ++i) {
        const int b = at(bytes, i);
        if (b == 0) continue;
        if (b < 0x20 || b > 0x7E) return std::nullopt;
        text.append(QChar(b));
    }
    return text;
}

QString prettyEncoder(const QString& text) {
    if (text.startsWith(u"LAME") && text.size() > 4) return u"LAME " + text.mid(4);
    if (text.startsWith(u"Lavc") || text.startsWith(u"Lavf")) {
        QString rest = text.mid(4);
        qsizetype from = 0, to = rest.size();
        while (from < to && rest[from] == u'.')
            ++from;
        while (to > from && rest[to - 1] == u'.')
            --to;
        return u"FFmpeg (" + text.left(4) + u' ' + rest.mid(from, to - from) + u')';
    }
    return text;
}

std::optional<MP3Encoding::Preset> presetName(int code, MP3Encoding::Mode mode, int rate) {
    using Preset = MP3Encoding::Preset;
    if (code >= 410 && code <= 500 && code % 10 == 0)
        return Preset::name(u'V' + QString::number((500 - code) / 10));
    static const char* const named[] = {"--r3mix",         "--preset standard",      "--preset extreme",
                                        "--preset insane", "--preset fast standard", "--preset fast extreme",
                                        "--preset medium", "--preset fast medium"};
    if (code >= 1000 && code <= 1007) return Preset::name(QString::fromLatin1(named[code - 1000]));
    if (code >= 8 && code <= 320) return Preset::kbps(code);
    if (mode == MP3Encoding::Mode::vbr) return std::nullopt;
    if (rate < 1) return std::nullopt;
    if (rate == 255) return Preset::atLeast255kbps();
    return Preset::kbps(rate);
}

bool isBlankOrControl(QChar c) {
    return c.isSpace() || c.category() == QChar::Other_Control;
}

MP3Encoding parseXing(const Bytes& bytes, qsizetype pos, bool isInfo) {
    MP3Encoding result;
    result.mode = isInfo ? MP3Encoding::Mode::cbr : MP3Encoding::Mode::vbr;
    result.hasHeader = true;
    if (bytes.size() < pos + 8) return result;
    const int flags = at(bytes, pos + 7);
    qsizetype off = pos + 8;
    if (flags & 0x01) off += 4;   // frame count
    if (flags & 0x02) off += 4;   // byte count
    if (flags & 0x04) off += 100; // table of contents
    if (flags & 0x08) off += 4;   // quality
    if (bytes.size() < off + 36) return result;
    const auto raw = ascii(bytes, off, 9);
    if (!raw) return result;
    qsizetype from = 0, to = raw->size();
    while (from < to && isBlankOrControl(raw->at(from)))
        ++from;
    while (to > from && isBlankOrControl(raw->at(to - 1)))
        --to;
    const QString text = raw->mid(from, to - from);
    if (text.isEmpty()) return result;
    result.encoder = prettyEncoder(text);
    if (!text.startsWith(u"LAME") && !text.startsWith(u"Lavc") && !text.startsWith(u"Lavf")) return result;

    switch (at(bytes, off + 9) & 0x0F) {
    case 1:
    case 8:
        result.mode = MP3Encoding::Mode::cbr;
        break;
    case 2:
    case 9:
        result.mode = MP3Encoding::Mode::abr;
        break;
    case 3:
    case 4:
    case 5:
    case 6:
        result.mode = MP3Encoding::Mode::vbr;
        break;
    default:
        break; // unknown methods keep what the header name says
    }
    result.lowpassHz = at(bytes, off + 10) * 100;
    const int code = (at(bytes, off + 26) & 0x07) * 256 + at(bytes, off + 27);
    result.preset = presetName(code, result.mode, at(bytes, off + 20));
    return result;
}

} // namespace

QString MP3Encoding::rawValue(Mode mode) {
    switch (mode) {
    case Mode::cbr:
        return QStringLiteral("CBR");
    case Mode::vbr:
        return QStringLiteral("VBR");
    case Mode::abr:
        return QStringLiteral("ABR");
    }
    return {};
}

QString MP3Encoding::Preset::text(const Localizer& localizer) const {
    if (const auto* name = std::get_if<QString>(&value)) return *name;
    if (const auto* rate = std::get_if<int>(&value))
        return localizer.format(L10N("%lld kbps"), {qint64(*rate)});
    return localizer.text(L10N("≥255 kbps"));
}

std::optional<MP3Encoding> MP3Encoding::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray head = file.read(10);
    if (head.isEmpty()) return std::nullopt;
    qint64 start = 0;
    if (head.size() == 10 && head.startsWith("ID3")) {
        const qint64 size = (qint64(at(head, 6) & 0x7F) << 21) | (qint64(at(head, 7) & 0x7F) << 14) |
                            (qint64(at(head, 8) & 0x7F) << 7) | qint64(at(head, 9) & 0x7F);
        start = size + 10 + ((at(head, 5) & 0x10) ? 10 : 0);
    }
    file.seek(start); // a failed seek reads on from where the file stands
    const QByteArray bytes = file.read(scanLength);
    return analyze(bytes);
}

std::optional<MP3Encoding> MP3Encoding::analyze(const QByteArray& bytes) {
    const auto frame = firstFrame(bytes);
    if (!frame) return std::nullopt;
    const qsizetype i = *frame;
    const bool mpeg1 = (at(bytes, i + 1) & 0x18) == 0x18;
    const bool mono = at(bytes, i + 3) >= 0xC0;
    const qsizetype pos = i + 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    const auto tag = ascii(bytes, pos, 4);
    if (tag == u"Xing" || tag == u"Info") return parseXing(bytes, pos, *tag == u"Info");
    if (ascii(bytes, i + 36, 4) == u"VBRI") {
        MP3Encoding result;
        result.mode = Mode::vbr;
        result.encoder = QStringLiteral("Fraunhofer");
        result.hasHeader = true;
        return result;
    }
    return MP3Encoding{};
}

QString MP3Encoding::summary(const Localizer& localizer) const {
    QStringList parts;
    parts.append(hasHeader ? rawValue(mode) : localizer.text(L10N("CBR (no VBR header)")));
    if (encoder) parts.append(*encoder);
    if (preset) parts.append(preset->text(localizer));
    if (lowpassHz && *lowpassHz > 0)
        parts.append(localizer.format(L10N("lowpass %@ kHz"),
                                      {localizer.locale().toString(*lowpassHz / 1000.0, 'f', 1)}));
    return parts.join(QStringLiteral(" · "));
}

} // namespace auralens
