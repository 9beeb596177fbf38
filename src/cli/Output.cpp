#include "Output.h"

#include <QFile>
#include <QHash>
#include <QtGlobal>

#include <cstdlib>

namespace auralens::cli {

namespace {

bool isControl(char32_t c) {
    return (c < 0x20 && c != u'\n' && c != u'\t') || (c >= 0x7F && c <= 0x9F);
}

// Decoded argument (with replacement characters) → its bytes, escaped.
QHash<QString, QString>& unrepresentable() {
    static QHash<QString, QString> arguments;
    return arguments;
}

QString escapedBytes(const QByteArray& bytes) {
    QString text;
    for (const char c : bytes) {
        const auto byte = uchar(c);
        if (byte < 0x20 || byte >= 0x7F || c == '\\')
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
        else
            text += QLatin1Char(c);
    }
    return text;
}

} // namespace

QString escapedForTerminal(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (isControl(c.unicode()))
            result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

void writeRaw(FILE* to, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

void writeText(FILE* to, const QString& text) {
    writeRaw(to, escapedForTerminal(text));
}

void silenceLibraryMessages() {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtFatalMsg) return;
        writeText(stderr, message + u'\n');
        std::abort();
    });
}

void noteArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        const QString decoded = QFile::decodeName(bytes);
        if (QFile::encodeName(decoded) != bytes) unrepresentable().insert(decoded, escapedBytes(bytes));
    }
}

bool representable(const QString& argument) {
    return !unrepresentable().contains(argument);
}

void printUnrepresentable(const QString& argument) {
    writeRaw(stderr,
             QStringLiteral("auralens-cli: %1: the file name is not valid UTF-8, and Auralens can only "
                            "open files whose names are; rename the file and try again\n")
                 .arg(unrepresentable().value(argument, argument)));
}

} // namespace auralens::cli
