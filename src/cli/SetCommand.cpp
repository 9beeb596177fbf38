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

const Registration registration(Command{
    "set",
    "set FILE KEY VALUE [--keep-date]   (KEY such as TITLE, ARTIST, ALBUMARTIST, DATE, TRACKNUMBER; an empty "
    "VALUE removes it)\n"
    "  auralens-cli set --key KEY --value VALUE [--keep-date] [--] FILE…   (the same value in many files)",
    run});

} // namespace

} // namespace auralens::cli
