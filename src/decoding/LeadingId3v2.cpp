#include "LeadingId3v2.h"

#include "FFmpegSupport.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <QHash>

#include <cstring>
#include <memory>

namespace auralens::ffmpeg {

namespace {

quint32 be(QByteArrayView b, qsizetype at, int bytes) {
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | quint8(b[at + i]);
    return value;
}

quint32 syncsafe(quint32 stored) {
    return (stored & 0x7f) | (stored & 0x7f00) >> 1 | (stored & 0x7f0000) >> 2 | (stored & 0x7f000000) >> 3;
}

QByteArray syncsafeBytes(quint32 value) {
    QByteArray b(4, '\0');
    for (int i = 3; i >= 0; --i, value >>= 7)
        b[i] = char(value & 0x7f);
    return b;
}

bool isFrameId(QByteArrayView id) {
    for (const char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// FFmpeg's test of the four bytes after a frame when an ID3v2.4 size may have been written as a plain
// integer: a frame id or padding.
const QByteArray& silentFrames();

bool frameFollows(QByteArrayView body, qint64 at) {
    if (at < 0 || at + 4 > body.size()) return false;
    const QByteArrayView next = body.sliced(at, 4);
    return be(next, 0, 4) == 0 || isFrameId(next);
}

} // namespace

LeadingId3v2 LeadingId3v2::cut(QByteArrayView tag) {
    LeadingId3v2 result;
    if (tag.size() < 10 || !tag.startsWith("ID3")) return result;
    const int major = quint8(tag[3]);
    const quint8 flags = quint8(tag[5]);
    if (major < 2 || major > 4 || quint8(tag[4]) == 0xff || (major == 2 && (flags & 0x40))) return result;
    for (int i = 6; i < 10; ++i)
        if (quint8(tag[i]) & 0x80) return result;
    const qint64 length = syncsafe(be(tag, 6, 4));
    result.size = 10 + length + ((major == 4 && (flags & 0x10)) ? 10 : 0);
    if (10 + length > tag.size()) return result;
    const QByteArrayView body = tag.sliced(10, length);

    // The frames are walked as FFmpeg walks them, so that every piece ends where FFmpeg would have
    // started the next frame.
    qint64 at = 0;
    qint64 left = length;
    if (major >= 3 && (flags & 0x40)) {
        if (left < 4) return result;
        qint64 extended = syncsafe(be(body, 0, 4));
        if (major == 4) extended -= 4;
        if (extended < 0 || extended + 4 > left) return result;
        at = extended + 4;
        left -= extended + 4;
    }
    const int headerSize = major == 2 ? 6 : 10;
    std::vector<qint64> starts; // where each piece's frames begin in `body`
    int frames = 0;
    while (left >= headerSize) {
        quint32 size = 0;
        if (major == 2) {
            size = be(body, at + 3, 3);
        } else {
            size = be(body, at + 4, 4);
            if (major == 4 && size > 0x7f) {
                if (size < quint64(left)) {
                    if (frameFollows(body, at + 10 + syncsafe(size)))
                        size = syncsafe(size);
                    else if (!frameFollows(body, at + 10 + size))
                        break;
                } else {
                    size = syncsafe(size);
                }
            }
        }
        if (size > (1u << 28)) break;
        left -= headerSize + qint64(size);
        if (left < 0) break;
        if (size > 0) {
            if (frames % framesPerPiece == 0) starts.push_back(at);
            ++frames;
        }
        at += headerSize + size;
    }
    result.frames = frames;
    if (frames <= manyFrames) return result;

    // Each piece a tag of its own, with the header's version and unsynchronisation; the extended
    // header and footer stay out. The last piece takes everything after its first frame, padding
    // included, as FFmpeg would see it.
    const char pieceFlags = char(flags & ~0x50);
    const QByteArray padding(16, '\0');
    for (size_t i = 0; i < starts.size(); ++i) {
        const bool last = i + 1 == starts.size();
        const QByteArrayView frameBytes =
            body.sliced(starts[i], (last ? body.size() : starts[i + 1]) - starts[i]);
        const qint64 pieceBody = frameBytes.size() + (last ? 0 : padding.size());
        QByteArray piece;
        piece.reserve(10 + pieceBody);
        piece.append("ID3", 3).append(char(major)).append(tag[4]).append(pieceFlags);
        piece.append(syncsafeBytes(quint32(pieceBody)));
        piece.append(frameBytes);
        if (!last) piece.append(padding);
        // No audio follows a piece but a few silent frames, which the demuxer accepts.
        piece.append(silentFrames());
        result.pieces.push_back(std::move(piece));
    }
    return result;
}

namespace {

struct Memory {
    QByteArrayView bytes;
    qint64 at = 0;
};

int readMemory(void* opaque, uint8_t* buffer, int size) {
    auto* memory = static_cast<Memory*>(opaque);
    const qint64 left = memory->bytes.size() - std::min(memory->at, qint64(memory->bytes.size()));
    if (left <= 0) return AVERROR_EOF;
    const int n = int(std::min<qint64>(size, left));
    std::memcpy(buffer, memory->bytes.data() + memory->at, size_t(n));
    memory->at += n;
    return n;
}

int64_t seekMemory(void* opaque, int64_t offset, int whence) {
    auto* memory = static_cast<Memory*>(opaque);
    if (whence & AVSEEK_SIZE) return memory->bytes.size();
    const int64_t target = seekTarget(offset, whence, memory->at, memory->bytes.size());
    if (target < 0) return AVERROR(EINVAL);
    memory->at = target;
    return target;
}

// Four silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz) after each piece: the demuxer finds
// its audio at once instead of searching 64 KB for it.
const QByteArray& silentFrames() {
    static const QByteArray frames = [] {
        QByteArray frame(417, '\0');
        frame[0] = char(0xff);
        frame[1] = char(0xfb);
        frame[2] = char(0x90);
        return frame.repeated(4);
    }();
    return frames;
}

struct IOCloser {
    void operator()(AVIOContext* io) const {
        if (!io) return;
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

} // namespace

namespace {

// The keys read so far (folded to lower case) and where their entry is in LeadingTags::entries.
using SeenKeys = QHash<QByteArray, qsizetype>;

bool readTagPiece(const QByteArray& bytes, const char* demuxerName, LeadingTags& into, SeenKeys& seen,
                  Repeated repeated) {
    const AVInputFormat* demuxer = av_find_input_format(demuxerName);
    if (!demuxer) return false;
    Memory memory{QByteArrayView(bytes), 0};
    constexpr int bufferSize = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    if (!buffer) return false;
    std::unique_ptr<AVIOContext, IOCloser> io(
        avio_alloc_context(buffer, bufferSize, 0, &memory, &readMemory, nullptr, &seekMemory));
    if (!io) {
        av_free(buffer);
        return false;
    }
    AVFormatContext* context = avformat_alloc_context();
    if (!context) return false;
    context->pb = io.get();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&context, "", demuxer, nullptr) < 0) return false; // frees the context
    const std::unique_ptr<AVFormatContext, InputCloser> input(context);
    forEachEntry(input->metadata, [&](const char* key, const char* value) {
        const QByteArray name(key);
        // FFmpeg's dictionary compares keys ignoring ASCII case.
        const QByteArray folded = name.toLower();
        if (const auto found = seen.constFind(folded); found != seen.constEnd()) {
            auto& entry = into.entries[size_t(*found)];
            if (repeated == Repeated::joined) entry.second.append(';').append(value);
            if (repeated == Repeated::lastWins) entry = {name, QByteArray(value)};
            return;
        }
        seen.insert(folded, qsizetype(into.entries.size()));
        into.entries.emplace_back(name, QByteArray(value));
    });
    if (into.picture.isEmpty()) {
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            const AVStream* stream = input->streams[i];
            if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) && stream->attached_pic.size > 0) {
                into.picture = QByteArray(reinterpret_cast<const char*>(stream->attached_pic.data),
                                          stream->attached_pic.size);
                break;
            }
        }
    }
    return true;
}

} // namespace

bool readTagPieces(const std::vector<QByteArray>& pieces, int items, const char* demuxer, Repeated repeated,
                   LeadingTags& into, InputInterrupt* interrupt) {
    SeenKeys seen;
    seen.reserve(items);
    into.entries.reserve(size_t(items));
    for (const QByteArray& piece : pieces) {
        if (interrupt && InputInterrupt::check(interrupt)) return false;
        readTagPiece(piece, demuxer, into, seen, repeated);
    }
    into.read = true;
    return true;
}

} // namespace auralens::ffmpeg
