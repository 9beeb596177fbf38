// auralens-cli spectrogram: a picture of a file's spectrum over time, as a PNG.
#include "Command.h"
#include "Output.h"

#include "inspection/SpectrumAnalysis.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

namespace auralens::cli {

namespace {

const QString usage =
    QStringLiteral("usage: auralens-cli spectrogram FILE -o OUTPUT.png [--width PIXELS] [--height PIXELS]");

int usageError(const QString& message) {
    writeText(stderr, u"auralens-cli spectrogram: " + message + u'\n' + usage + u'\n');
    return 2;
}

int run(const QStringList& arguments) {
    QString input, output;
    int width = 1024, height = 512;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        auto value = [&](int& into) {
            bool ok = false;
            into = i + 1 < arguments.size() ? arguments[i + 1].toInt(&ok) : 0;
            ++i;
            return ok && into >= 16 && into <= 16384;
        };
        if (optionsEnded || !argument.startsWith(u'-') || argument == u"-") {
            if (!input.isEmpty()) return usageError(u"more than one file given: '" + argument + u"'");
            input = argument;
        } else if (argument == u"--") {
            optionsEnded = true;
        } else if (argument == u"--help" || argument == u"-h") {
            return showHelp("spectrogram");
        } else if (argument == u"-o" || argument == u"--output") {
            if (i + 1 >= arguments.size()) return usageError(argument + u" needs a file name");
            output = arguments[++i];
        } else if (argument == u"--width") {
            if (!value(width))
                return usageError(QStringLiteral("--width takes a number of pixels from 16 to 16384"));
        } else if (argument == u"--height") {
            if (!value(height))
                return usageError(QStringLiteral("--height takes a number of pixels from 16 to 16384"));
        } else {
            return usageError(u"unknown option '" + argument + u"'");
        }
    }
    if (input.isEmpty()) return usageError(QStringLiteral("no file given"));
    if (output.isEmpty()) return usageError(QStringLiteral("no output file given (-o OUTPUT.png)"));
    for (const QString& name : {input, output})
        if (!representable(name)) {
            printUnrepresentable(name);
            return name == input ? 1 : 3;
        }

    SpectrumAnalysis::Options options;
    options.columns = width;
    options.rows = height;
    const auto analysis = SpectrumAnalysis::run(input, options);
    if (!analysis) {
        writeText(stderr, input + u": Not an audio file FFmpeg can decode\n");
        return 1;
    }
    const QImage image = analysis->spectrogram.image(width, height);
    // Written beside the target and renamed over it, so a failed write leaves no half picture.
    QSaveFile file(output);
    if (image.isNull() || !file.open(QIODevice::WriteOnly)) {
        writeText(stderr, output + u": cannot be written (" + file.errorString() + u")\n");
        return 3;
    }
    QImageWriter writer(&file, "png");
    if (!writer.write(image) || !file.commit()) {
        writeText(stderr, output + u": cannot be written (" + writer.errorString() + u")\n");
        return 3;
    }
    return 0;
}

const char* const help =
    "usage: auralens-cli spectrogram FILE -o OUTPUT.png [--width PIXELS] [--height PIXELS]\n"
    "\n"
    "Decodes the whole file and draws its spectrum over time as a PNG: time from left to right,\n"
    "frequency from 0 Hz at the bottom to half the sample rate at the top in equal steps, the level of\n"
    "the channels' average from -120 dB (black) through violet, red and orange to 0 dB (pale yellow),\n"
    "where 0 dB is a full-scale sine. Blocks of about a tenth of a second (4096 samples at 44.1 kHz) with\n"
    "a Hann window; each column is the mean power of the blocks under it.\n"
    "\n"
    "options:\n"
    "  -o, --output FILE        the PNG to write (replaced as a whole when it exists)\n"
    "  --width PIXELS           the picture's width, 16 to 16384 (default 1024)\n"
    "  --height PIXELS          the picture's height, 16 to 16384 (default 512)\n"
    "  --                       ends the options: the next argument is the file\n"
    "  -h, --help               show this help\n"
    "\n"
    "exit status:\n"
    "  0   written\n"
    "  1   the file cannot be decoded as audio\n"
    "  2   wrong arguments\n"
    "  3   the PNG cannot be written\n";

const Registration registration{
    {"spectrogram", "spectrogram FILE -o OUTPUT.png [--width PIXELS] [--height PIXELS]", run, help}};

} // namespace

} // namespace auralens::cli
