#include "UserDefaults.h"

#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace auralens {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString dateMarker = QStringLiteral("$date");

// Converting a double outside qint64's range (or not a number) to an integer is undefined; a
// hand-edited file may hold any number, so the range is checked before converting.
std::optional<qint64> wholeNumber(double value) {
    if (!(std::abs(value) < 9.0e15)) return std::nullopt; // false for NaN and infinities as well
    const auto whole = qint64(value);
    if (double(whole) != value) return std::nullopt;
    return whole;
}

// The integer nearest below a number, saturated to qint64's range; 0 for what is not a number.
qint64 saturatedInteger(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (value <= -9.2e18) return std::numeric_limits<qint64>::min();
    return qint64(value);
}

// JSON has no date type: a date is stored as {"$date": ISO 8601 with milliseconds}.
QJsonValue toJson(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return QJsonObject{{dateMarker, value.toDateTime().toUTC().toString(Qt::ISODateWithMs)}};
    case QMetaType::QDate:
        return QJsonObject{{dateMarker, value.toDate().startOfDay(Qt::UTC).toString(Qt::ISODateWithMs)}};
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(value.toStringList());
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const auto& item : value.toList())
            array.append(toJson(item));
        return array;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const auto map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    default:
        return QJsonValue::fromVariant(value);
    }
}

QVariant fromJson(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (const auto whole = wholeNumber(d)) return *whole;
        return d;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        const auto array = value.toArray();
        bool allText = true;
        QVariantList list;
        for (const auto& item : array) {
            allText = allText && item.isString();
            list.append(fromJson(item));
        }
        if (allText) {
            QStringList texts;
            for (const auto& item : array)
                texts.append(item.toString());
            return texts;
        }
        return list;
    }
    case QJsonValue::Object: {
        const auto object = value.toObject();
        if (object.size() == 1 && object.contains(dateMarker) && object.value(dateMarker).isString())
            return QDateTime::fromString(object.value(dateMarker).toString(), Qt::ISODateWithMs);
        QVariantMap map;
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    default:
        return {};
    }
}

bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
    const auto document = QJsonDocument::fromJson(device.readAll());
    if (!document.isObject()) return false;
    const auto object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), fromJson(it.value()));
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map) {
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), toJson(it.value()));
    return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

QString& configuredRoot() {
    static QString root;
    return root;
}

// A preferences file that exists but holds no JSON object would read as empty, and the next write
// would replace every preference with a single key. It is moved aside instead, named after the
// moment, and the log says where; the domain starts again from the defaults. QSettings itself saves
// through a temporary file and a rename, so a crash never leaves half a file behind.
// True when the file was damaged and has been moved.
bool setAsideIfDamaged(const QString& path) {
    if (!RegularFile::is(path)) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.trimmed().isEmpty() || QJsonDocument::fromJson(bytes).isObject()) return false;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + u".damaged-"_s + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + u".damaged-"_s + stamp + u'-' + QString::number(n);
    if (!QFile::rename(path, aside)) {
        qWarning("Preferences in %s could not be read and could not be moved aside.",
                 qUtf8Printable(QDir::toNativeSeparators(path)));
        return false;
    }
    qWarning("Preferences in %s could not be read; the file was moved to %s.",
             qUtf8Printable(QDir::toNativeSeparators(path)), qUtf8Printable(QDir::toNativeSeparators(aside)));
    return true;
}

QString domainPath(const QString& organization, const QString& application) {
    return QDir(UserDefaults::rootDirectory()).filePath(organization + u'/' + application + u".json"_s);
}

} // namespace

QSettings::Format UserDefaults::jsonFormat() {
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

void UserDefaults::setRootDirectory(const QString& directory) {
    configuredRoot() = directory;
}

QString UserDefaults::rootDirectory() {
    if (!configuredRoot().isEmpty()) return configuredRoot();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults* defaults =
        new UserDefaults(domainPath(QStringLiteral("Tonewright"), QStringLiteral("Auralens")));
    return *defaults;
}

std::unique_ptr<UserDefaults> UserDefaults::domain(const QString& organization, const QString& application) {
    return std::make_unique<UserDefaults>(domainPath(organization, application));
}

UserDefaults::UserDefaults(const QString& filePath) {
    // A file damaged before the start: the defaults apply from here on.
    setAsideIfDamaged(filePath);
    settings = std::make_unique<QSettings>(filePath, jsonFormat());
}

QString UserDefaults::filePath() const {
    return settings->fileName();
}

bool UserDefaults::exists() const {
    return QFileInfo::exists(settings->fileName());
}

std::optional<QVariant> UserDefaults::object(const QString& key) const {
    QMutexLocker lock(&mutex);
    if (!settings->contains(key)) return std::nullopt;
    return settings->value(key);
}

std::optional<bool> UserDefaults::boolean(const QString& key) const {
    auto value = object(key);
    if (!value || value->typeId() != QMetaType::Bool) return std::nullopt;
    return value->toBool();
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    auto value = object(key);
    if (!value || value->typeId() != QMetaType::QString) return std::nullopt;
    return value->toString();
}

std::optional<QStringList> UserDefaults::stringList(const QString& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (value->typeId() == QMetaType::QStringList) return value->toStringList();
    // An empty JSON array carries no element type; it is an empty list of texts.
    if (value->typeId() == QMetaType::QVariantList && value->toList().isEmpty()) return QStringList{};
    return std::nullopt;
}

std::optional<qint64> UserDefaults::integer(const QString& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    switch (value->typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value->toLongLong();
    default:
        return std::nullopt;
    }
}

std::optional<double> UserDefaults::number(const QString& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    switch (value->typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value->toDouble();
    default:
        return std::nullopt;
    }
}

std::optional<QDateTime> UserDefaults::date(const QString& key) const {
    auto value = object(key);
    if (!value || value->typeId() != QMetaType::QDateTime) return std::nullopt;
    return value->toDateTime();
}

bool UserDefaults::boolValue(const QString& key) const {
    auto value = object(key);
    if (!value) return false;
    switch (value->typeId()) {
    case QMetaType::Bool:
        return value->toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return value->toDouble() != 0;
    case QMetaType::QString: {
        const QString text = value->toString().trimmed().toLower();
        if (text == u"yes"_s || text == u"true"_s) return true;
        return text.toLongLong() != 0;
    }
    default:
        return false;
    }
}

qint64 UserDefaults::integerValue(const QString& key) const {
    auto value = object(key);
    if (!value) return 0;
    switch (value->typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value->toLongLong();
    case QMetaType::Double:
        return saturatedInteger(value->toDouble());
    case QMetaType::QString:
        return saturatedInteger(value->toString().trimmed().toDouble());
    default:
        return 0;
    }
}

void UserDefaults::rescueIfDamaged() {
    if (!setAsideIfDamaged(settings->fileName())) return;
    // Damaged while this process ran (an editor, a crash of another copy): what this process read
    // before is still in memory and goes into a fresh file, so the change does not empty the domain.
    QVariantMap kept;
    for (const auto& key : settings->allKeys())
        kept.insert(key, settings->value(key));
    settings = std::make_unique<QSettings>(settings->fileName(), jsonFormat());
    for (auto it = kept.begin(); it != kept.end(); ++it)
        settings->setValue(it.key(), it.value());
}

void UserDefaults::set(const QString& key, const QVariant& value) {
    QMutexLocker lock(&mutex);
    rescueIfDamaged();
    settings->setValue(key, value);
    settings->sync();
}

void UserDefaults::remove(const QString& key) {
    QMutexLocker lock(&mutex);
    rescueIfDamaged();
    settings->remove(key);
    settings->sync();
}

QVariantMap UserDefaults::dictionary() const {
    QMutexLocker lock(&mutex);
    QVariantMap map;
    for (const auto& key : settings->allKeys())
        map.insert(key, settings->value(key));
    return map;
}

void UserDefaults::sync() {
    QMutexLocker lock(&mutex);
    settings->sync();
}

} // namespace auralens
