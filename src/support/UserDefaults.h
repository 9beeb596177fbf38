#pragma once

#include <QDateTime>
#include <QMutex>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace auralens {

// Typed access to one preferences domain. Values keep their types on disk (a JSON document per
// domain), so a Boolean reads back as a Boolean and a text "true" stays a text.
class UserDefaults {
public:
    // The application's own domain.
    static UserDefaults& standard();
    // Another application's domain, read for the one-time migration of an earlier name.
    static std::unique_ptr<UserDefaults> domain(const QString& organization, const QString& application);

    // Where domains live: $XDG_CONFIG_HOME (or ~/.config) unless a test points it elsewhere.
    // Must be called before standard() is first used.
    static void setRootDirectory(const QString& directory);
    static QString rootDirectory();

    explicit UserDefaults(const QString& filePath);

    QString filePath() const;
    bool exists() const; // the domain has ever been written

    std::optional<QVariant> object(const QString& key) const;
    bool contains(const QString& key) const { return object(key).has_value(); }
    // Each returns nothing unless the stored value has exactly that type.
    std::optional<bool> boolean(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QStringList> stringList(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> number(const QString& key) const;
    std::optional<QDateTime> date(const QString& key) const;

    // The platform's Boolean reading: numbers and the texts "true"/"yes"/"1" count, absent is false.
    bool boolValue(const QString& key) const;
    // The platform's integer reading: numbers, numeric texts and Booleans count, anything else is 0.
    qint64 integerValue(const QString& key) const;

    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    QVariantMap dictionary() const;
    void sync();

    static QSettings::Format jsonFormat();

private:
    void rescueIfDamaged();

    mutable QMutex mutex;
    std::unique_ptr<QSettings> settings;
};

} // namespace auralens
