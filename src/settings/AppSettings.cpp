#include "AppSettings.h"

#include "platform/KeyCodes.h"
#include "support/UserDefaults.h"

namespace auralens {

using namespace Qt::Literals::StringLiterals;

namespace {
const QString shortcutKeyCodeKey = u"shortcutKeyCode"_s;
const QString shortcutModifiersKey = u"shortcutModifiers"_s;
const QString shortcutDisplayKey = u"shortcutDisplay"_s;
const QString autoplayKey = u"autoplay"_s;
const QString startPositionKey = u"startPosition"_s;
const QString normalizeLoudnessKey = u"normalizeLoudness"_s;
const QString keepModificationDateKey = u"keepModificationDate"_s;
const QString audioExtensionsKey = u"audioExtensions"_s;
const QString didLaunchBeforeKey = u"didLaunchBefore"_s;
} // namespace

Shortcut Shortcut::defaultShortcut() {
    return Shortcut{49, commandKey | shiftKey, u"⇧⌘Space"_s};
}

QString rawValue(StartPosition position) {
    switch (position) {
    case StartPosition::oneThird:
        return u"oneThird"_s;
    case StartPosition::beginning:
        break;
    }
    return u"beginning"_s;
}

const QList<StartPosition>& allStartPositions() {
    static const QList<StartPosition> all{StartPosition::beginning, StartPosition::oneThird};
    return all;
}

const QStringList& AppSettings::defaultAudioExtensions() {
    static const QStringList list{u"mp3"_s, u"mp2"_s,  u"m4a"_s,  u"m4b"_s,  u"aac"_s, u"alac"_s, u"flac"_s,
                                  u"wav"_s, u"aif"_s,  u"aiff"_s, u"aifc"_s, u"caf"_s, u"wma"_s,  u"ogg"_s,
                                  u"oga"_s, u"opus"_s, u"spx"_s,  u"ape"_s,  u"wv"_s,  u"mpc"_s,  u"tta"_s,
                                  u"dsf"_s, u"dff"_s,  u"ac3"_s,  u"dts"_s,  u"mka"_s, u"amr"_s,  u"au"_s,
                                  u"mod"_s, u"xm"_s,   u"it"_s,   u"s3m"_s};
    return list;
}

AppSettings& AppSettings::shared() {
    static AppSettings* settings = new AppSettings(UserDefaults::standard());
    return *settings;
}

AppSettings::AppSettings(UserDefaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {
    // Nothing is written while loading: keys stay absent until the user changes a setting.
    shortcut_ = Shortcut::defaultShortcut();
    if (defaults.string(shortcutDisplayKey)) {
        const qint64 keyCode = defaults.integerValue(shortcutKeyCodeKey);
        const qint64 modifiers = defaults.integerValue(shortcutModifiersKey);
        const Shortcut stored{int(keyCode), int(modifiers), *defaults.string(shortcutDisplayKey)};
        // A hand-edited combination that no key makes (a negative or unknown key code, stray bits)
        // could never be pressed: the default stands in for it, as for any value that cannot be read.
        constexpr qint64 modifierBits =
            Shortcut::controlKey | Shortcut::optionKey | Shortcut::shiftKey | Shortcut::commandKey;
        if (keyCode == stored.keyCode && modifiers == stored.carbonModifiers &&
            qtKeyForKeyCode(stored.keyCode) && !(modifiers & ~modifierBits))
            shortcut_ = stored;
    }
    autoplay_ = defaults.boolean(autoplayKey).value_or(true);
    startPosition_ = defaults.string(startPositionKey) == u"oneThird"_s ? StartPosition::oneThird
                                                                        : StartPosition::beginning;
    normalizeLoudness_ = defaults.boolValue(normalizeLoudnessKey);
    keepModificationDate_ = defaults.boolean(keepModificationDateKey).value_or(true);
    audioExtensions_ = defaults.stringList(audioExtensionsKey).value_or(defaultAudioExtensions());
}

void AppSettings::setShortcut(const Shortcut& value) {
    Q_EMIT objectWillChange();
    shortcut_ = value;
    defaults_.set(shortcutKeyCodeKey, qint64(value.keyCode));
    defaults_.set(shortcutModifiersKey, qint64(value.carbonModifiers));
    defaults_.set(shortcutDisplayKey, value.display);
    Q_EMIT shortcutChanged(value);
}

void AppSettings::setAutoplay(bool value) {
    Q_EMIT objectWillChange();
    autoplay_ = value;
    defaults_.set(autoplayKey, value);
    Q_EMIT autoplayChanged(value);
}

void AppSettings::setStartPosition(StartPosition value) {
    Q_EMIT objectWillChange();
    startPosition_ = value;
    defaults_.set(startPositionKey, rawValue(value));
    Q_EMIT startPositionChanged(value);
}

void AppSettings::setNormalizeLoudness(bool value) {
    Q_EMIT objectWillChange();
    normalizeLoudness_ = value;
    defaults_.set(normalizeLoudnessKey, value);
    Q_EMIT normalizeLoudnessChanged(value);
}

void AppSettings::setKeepModificationDate(bool value) {
    Q_EMIT objectWillChange();
    keepModificationDate_ = value;
    defaults_.set(keepModificationDateKey, value);
    Q_EMIT keepModificationDateChanged(value);
}

void AppSettings::setAudioExtensions(const QStringList& value) {
    Q_EMIT objectWillChange();
    audioExtensions_ = value;
    defaults_.set(audioExtensionsKey, value);
    Q_EMIT audioExtensionsChanged(value);
}

void AppSettings::setIsRecordingShortcut(bool value) {
    Q_EMIT objectWillChange();
    isRecordingShortcut_ = value;
    Q_EMIT isRecordingShortcutChanged(value);
}

void AppSettings::migrateLegacyDefaults() {
    const auto legacy = UserDefaults::domain(u"earmarker"_s, u"Earmarker"_s);
    migrateLegacyDefaults(UserDefaults::standard(), *legacy);
}

void AppSettings::migrateLegacyDefaults(UserDefaults& standard, const UserDefaults& legacy) {
    if (standard.contains(didLaunchBeforeKey)) return;
    if (!legacy.exists()) return;
    const QVariantMap values = legacy.dictionary();
    for (auto it = values.begin(); it != values.end(); ++it)
        standard.set(it.key(), it.value());
}

} // namespace auralens
