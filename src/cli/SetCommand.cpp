// auralens-cli set: one tag value, written as the panel writes it, into one file or many.
//   set FILE KEY VALUE [--keep-date]
//   set --key KEY --value VALUE [--keep-date] [--] FILE…
// The batch form names its key and value by option: positional KEY VALUE FILE… could not be told
// apart from the one-file form when exactly one file is given.
#include "Command.h"
#include "TagWriteCommand.h"

namespace auralens::cli {

namespace {

const QString usage =
    QStringLiteral("usage: auralens-cli set FILE KEY VALUE [--keep-date]\n"
                   "       auralens-cli set --key KEY --value VALUE [--keep-date] [--] FILE…");

int run(const QStringList& arguments) {
    const QString keyOption = QStringLiteral("--key"), valueOption = QStringLiteral("--value");
    const WriteArguments parsed =
        parseWriteArguments(arguments, {keyOption, valueOption}, {QStringLiteral("--keep-date")});
    const bool keepDate = !parsed.flags.isEmpty();
    const bool batch = parsed.values.contains(keyOption) || parsed.values.contains(valueOption);
    if (parsed.help) return showHelp("set");
    if (const QString problem = parsed.problem(batch); !problem.isEmpty()) return usageError(usage, problem);
    if (batch && !(parsed.values.contains(keyOption) && parsed.values.contains(valueOption)))
        return usageError(usage, QStringLiteral("--key and --value go together"));
    if (!batch && parsed.positional.size() != 3) return usageError(usage);
    const QString key = batch ? parsed.values.value(keyOption) : parsed.positional[1];
    const QString value = batch ? parsed.values.value(valueOption) : parsed.positional[2];
    const QStringList files = batch ? parsed.positional : QStringList{parsed.positional[0]};
    if (key.trimmed().isEmpty()) return usageError(usage, QStringLiteral("the key is empty"));
    const QByteArray key8 = key.toUpper().toUtf8();
    const QByteArray value8 = value.toUtf8();
    return runWrites(files, keepDate, [&](const QByteArray& path, const QByteArray& backup) {
        return TagWriterSet(path.constData(), key8.constData(), value8.constData(), backup.constData());
    });
}

const char* const help =
    "usage: auralens-cli set FILE KEY VALUE [--keep-date]\n"
    "       auralens-cli set --key KEY --value VALUE [--keep-date] [--] FILE…\n"
    "\n"
    "Writes one tag as the panel writes it: a backup, the change, a check that no other tag or picture\n"
    "is lost, the save and a check of the saved file. KEY is a tag such as TITLE, ARTIST, ALBUM,\n"
    "ALBUMARTIST, DATE, TRACKNUMBER, DISCNUMBER, GENRE, COMPOSER, COPYRIGHT or COMMENT (any case); an\n"
    "empty VALUE removes the tag. The second form writes the same value into many files, concurrently,\n"
    "and prints \"FILE: written\" for each file it wrote.\n"
    "\n"
    "options:\n"
    "  --key KEY                the tag to write (second form; also --key=KEY)\n"
    "  --value VALUE            its value (second form; also --value=VALUE)\n"
    "  --keep-date              put the file's modification date back after a successful write\n"
    "  --                       ends the options: every later argument is a file\n"
    "  -h, --help               show this help\n"
    "\n" AURALENS_WRITE_EXIT_STATUS
    "  75  busy: another write to the file ran longer than a writer waits; try again later\n";

const Registration registration(Command{
    "set",
    "set FILE KEY VALUE [--keep-date]   (KEY such as TITLE, ARTIST, ALBUMARTIST, DATE, TRACKNUMBER; an empty "
    "VALUE removes it)\n"
    "  auralens-cli set --key KEY --value VALUE [--keep-date] [--] FILE…   (the same value in many files)",
    run, help});

} // namespace

} // namespace auralens::cli
