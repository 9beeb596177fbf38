// auralens-cli cover: the front cover, written as the panel writes it, into one file or many.
//   cover FILE IMAGE|--remove [--keep-date]
//   cover --image IMAGE [--keep-date] [--] FILE…
//   cover --remove [--keep-date] [--] FILE…
#include "Command.h"
#include "Output.h"
#include "TagWriteCommand.h"

#include "tagging/EmbeddableImage.h"

#include <QFileInfo>

namespace auralens::cli {

namespace {

const QString usage =
    QStringLiteral("usage: auralens-cli cover FILE IMAGE|--remove [--keep-date]\n"
                   "       auralens-cli cover --image IMAGE|--remove [--keep-date] [--] FILE…");

int run(const QStringList& arguments) {
    const QString imageOption = QStringLiteral("--image"), removeFlag = QStringLiteral("--remove");
    const WriteArguments parsed =
        parseWriteArguments(arguments, {imageOption}, {QStringLiteral("--keep-date"), removeFlag});
    const bool keepDate = parsed.flags.contains(QStringLiteral("--keep-date"));
    const bool remove = parsed.flags.contains(removeFlag);
    const bool batch = parsed.values.contains(imageOption) || remove;
    if (parsed.help) return showHelp("cover");
    if (const QString problem = parsed.problem(batch); !problem.isEmpty()) return usageError(usage, problem);
    if (remove && parsed.values.contains(imageOption))
        return usageError(usage, QStringLiteral("--image and --remove exclude each other"));
    if (!batch && parsed.positional.size() != 2) return usageError(usage);
    std::optional<QString> imagePath;
    if (!remove) imagePath = batch ? parsed.values.value(imageOption) : parsed.positional[1];
    const QStringList files = batch ? parsed.positional : QStringList{parsed.positional[0]};

    QByteArray image;
    QByteArray mimeType;
    if (imagePath) {
        if (!representable(*imagePath)) {
            printUnrepresentable(*imagePath);
            return inputExitCode;
        }
        if (!QFileInfo(*imagePath).isReadable()) {
            printError(QStringLiteral("cannot read the image %1").arg(*imagePath));
            return inputExitCode;
        }
        // Prepared once, exactly as a cover the panel adds: upright, at most 2000 px, JPEG or PNG.
        const auto prepared = EmbeddableImage::contentsOf(*imagePath);
        if (!prepared) {
            printError(QStringLiteral("%1 cannot be read as an image").arg(*imagePath));
            return inputExitCode;
        }
        image = prepared->data;
        mimeType = prepared->mimeType.toUtf8();
    }
    return runWrites(files, keepDate, [&](const QByteArray& path, const QByteArray& backup) {
        return TagWriterSetCover(path.constData(), image.isEmpty() ? nullptr : image.constData(),
                                 size_t(image.size()), mimeType.constData(), backup.constData());
    });
}

const char* const help =
    "usage: auralens-cli cover FILE IMAGE|--remove [--keep-date]\n"
    "       auralens-cli cover --image IMAGE|--remove [--keep-date] [--] FILE…\n"
    "\n"
    "Sets or removes the front cover as the panel does, with the same backup and checks as set. IMAGE is\n"
    "any image Qt reads; an upright JPEG or PNG of at most 2000 pixels goes in byte for byte, anything\n"
    "else is turned upright, reduced and stored as JPEG or PNG. The second form prepares the image once\n"
    "and writes it into many files, concurrently, printing \"FILE: written\" for each file it wrote.\n"
    "\n"
    "options:\n"
    "  --image IMAGE            the cover to set (second form; also --image=IMAGE)\n"
    "  --remove                 remove the front cover instead\n"
    "  --keep-date              put the file's modification date back after a successful write\n"
    "  --                       ends the options: every later argument is a file\n"
    "  -h, --help               show this help\n"
    "\n" AURALENS_WRITE_EXIT_STATUS "  66  the image cannot be read as an image\n"
    "  75  busy: another write to the file ran longer than a writer waits; try again later\n";

const Registration registration(Command{
    "cover",
    "cover FILE IMAGE|--remove [--keep-date]   (any image Qt reads; stored as JPEG or PNG)\n"
    "  auralens-cli cover --image IMAGE|--remove [--keep-date] [--] FILE…   (the same cover in many files)",
    run, help});

} // namespace

} // namespace auralens::cli
