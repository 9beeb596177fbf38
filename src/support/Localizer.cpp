#include "Localizer.h"

#include <QCoreApplication>
#include <QFile>

#include <optional>
#include <vector>

namespace auralens {

namespace {

std::shared_ptr<const QTranslator> translationsFor(const QLocale& locale) {
    auto translator = std::make_shared<QTranslator>();
    // Compiled into the binary from i18n/. English, and every language without a translation of its
    // own, reads the English table: a key that named another platform's parts ("Finder") would be
    // given this platform's words there (today every key says them itself); all others show as keys.
    if (translator->load(locale, QStringLiteral("auralens"), QStringLiteral("_"), QStringLiteral(":/i18n")) ||
        translator->load(QStringLiteral(":/i18n/auralens_en.qm")))
        return translator;
    return nullptr;
}

} // namespace

Localizer::Localizer(QLocale locale, std::shared_ptr<const QTranslator> translator)
    : locale_(std::move(locale)), translator_(std::move(translator)) {}

const Localizer& Localizer::ui() {
    static const Localizer localizer = forLocale(QLocale());
    return localizer;
}

Localizer Localizer::forLocale(const QLocale& locale) {
    return Localizer(locale, translationsFor(locale));
}

const Localizer& Localizer::english() {
    static const Localizer localizer(QLocale(QLocale::English, QLocale::UnitedStates), nullptr);
    return localizer;
}

QString Localizer::text(const char* key, const char* comment) const {
    if (translator_) {
        QString translated = translator_->translate(context, key, comment);
        if (!translated.isEmpty()) return translated;
    }
    return QString::fromUtf8(key);
}

QString Localizer::format(const char* key, std::initializer_list<Argument> arguments) const {
    return substitute(text(key), arguments);
}

QString Localizer::format(const char* key, const char* comment,
                          std::initializer_list<Argument> arguments) const {
    return substitute(text(key, comment), arguments);
}

QString Localizer::substitute(const QString& text, std::initializer_list<Argument> arguments) const {
    const std::vector<Argument> args(arguments);
    QString result;
    result.reserve(text.size() + 16);
    size_t next = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'%' || i + 1 >= n) {
            result.append(c);
            continue;
        }
        qsizetype j = i + 1;
        if (text.at(j) == u'%') {
            result.append(u'%');
            i = j;
            continue;
        }
        // Optional position: digits followed by '$'.
        std::optional<size_t> position;
        qsizetype k = j;
        while (k < n && text.at(k).isDigit())
            ++k;
        if (k > j && k < n && text.at(k) == u'$') {
            position = size_t(text.mid(j, k - j).toUInt()) - 1;
            j = k + 1;
        }
        enum { none, object, integer } kind = none;
        qsizetype end = j;
        if (j < n && text.at(j) == u'@') {
            kind = object;
            end = j + 1;
        } else if (text.mid(j, 3) == u"lld") {
            kind = integer;
            end = j + 3;
        } else if (text.mid(j, 1) == u"d") {
            kind = integer;
            end = j + 1;
        }
        if (kind == none) {
            result.append(c);
            continue;
        }
        const size_t index = position ? *position : next++;
        if (index < args.size()) {
            const Argument& argument = args[index];
            if (const auto* s = std::get_if<QString>(&argument))
                result.append(*s);
            else
                result.append(locale_.toString(std::get<qint64>(argument)));
        }
        i = end - 1;
    }
    return result;
}

} // namespace auralens
