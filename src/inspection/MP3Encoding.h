#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace auralens {

class Localizer;

// How an MP3 stream was encoded, read from the Xing/Info (with LAME extension) or VBRI header of
// its first frame.
struct MP3Encoding {
    enum class Mode { cbr, vbr, abr };

    struct Preset {
        struct AtLeast255kbps {
            friend bool operator==(const AtLeast255kbps&, const AtLeast255kbps&) = default;
        };
        // name: a named preset ("V2") or option text; kbps: a bit rate; AtLeast255kbps: the byte's maximum.
        std::variant<QString, int, AtLeast255kbps> value;

        static Preset name(QString text) { return {std::move(text)}; }
        static Preset kbps(int rate) { return {rate}; }
        static Preset atLeast255kbps() { return {AtLeast255kbps{}}; }

        // "V2" as is, "320 kbps", "≥255 kbps".
        QString text(const Localizer& localizer) const;
        friend bool operator==(const Preset&, const Preset&) = default;
    };

    Mode mode = Mode::cbr;
    std::optional<QString> encoder;
    std::optional<Preset> preset;
    std::optional<int> lowpassHz;
    bool hasHeader = false;

    static QString rawValue(Mode mode); // "CBR", "VBR", "ABR"

    // Reads at most 10 + 65,536 bytes from the start of the file; never fails loudly.
    static std::optional<MP3Encoding> read(const QString& path);
    // The same analysis over bytes that start where the audio starts (after any ID3v2 tag).
    static std::optional<MP3Encoding> analyze(const QByteArray& bytes);

    QString summary(const Localizer& localizer) const;

    friend bool operator==(const MP3Encoding&, const MP3Encoding&) = default;
};

} // namespace auralens
