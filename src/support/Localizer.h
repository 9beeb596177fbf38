#pragma once

#include <QLocale>
#include <QString>
#include <QTranslator>

#include <initializer_list>
#include <memory>
#include <variant>

// Marks a localisation key (the English text itself, optionally with a translator comment) so that
// the key extraction finds it; it expands to its arguments unchanged.
#define L10N(...) __VA_ARGS__

namespace auralens {

// The pair (translations, locale) through which user-visible texts are looked up. A key is the
// English text; `%@` takes a text and `%lld` an integer formatted in the localizer's locale, in
// order of appearance (or by position, "%2$@", in a translation that reorders them).
class Localizer {
public:
    using Argument = std::variant<QString, qint64>;

    // The user's locale and the application's translations (the panel).
    static const Localizer& ui();
    // en_US without translations (the clipboard report).
    static const Localizer& english();
    // A locale with the application's texts for it: its translation, else the English ones.
    static Localizer forLocale(const QLocale& locale);

    Localizer(QLocale locale, std::shared_ptr<const QTranslator> translator);

    const QLocale& locale() const { return locale_; }

    QString text(const char* key, const char* comment = nullptr) const;
    QString format(const char* key, std::initializer_list<Argument> arguments) const;
    QString format(const char* key, const char* comment, std::initializer_list<Argument> arguments) const;

    // Substitutes the placeholders of an already looked-up text.
    QString substitute(const QString& text, std::initializer_list<Argument> arguments) const;

    // The translation context every key lives in.
    static constexpr const char* context = "Auralens";

private:
    QLocale locale_;
    std::shared_ptr<const QTranslator> translator_;
};

} // namespace auralens
