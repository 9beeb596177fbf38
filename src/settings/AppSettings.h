#pragma once

#include "platform/Shortcut.h"

#include <QObject>
#include <QStringList>

namespace auralens {

class UserDefaults;

enum class StartPosition { beginning, oneThird };
QString rawValue(StartPosition position);
// Every case in display order.
const QList<StartPosition>& allStartPositions();

// The user's preferences. Values are read once at creation; every assignment publishes the change
// (objectWillChange first, then the property's own signal) and writes its keys at once.
class AppSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(auralens::Shortcut shortcut READ shortcut WRITE setShortcut NOTIFY shortcutChanged)
    Q_PROPERTY(bool autoplay READ autoplay WRITE setAutoplay NOTIFY autoplayChanged)
    Q_PROPERTY(auralens::StartPosition startPosition READ startPosition WRITE setStartPosition NOTIFY
                   startPositionChanged)
    Q_PROPERTY(bool normalizeLoudness READ normalizeLoudness WRITE setNormalizeLoudness NOTIFY
                   normalizeLoudnessChanged)
    Q_PROPERTY(bool keepModificationDate READ keepModificationDate WRITE setKeepModificationDate NOTIFY
                   keepModificationDateChanged)
    Q_PROPERTY(QStringList audioExtensions READ audioExtensions WRITE setAudioExtensions NOTIFY
                   audioExtensionsChanged)
    Q_PROPERTY(bool isRecordingShortcut READ isRecordingShortcut WRITE setIsRecordingShortcut NOTIFY
                   isRecordingShortcutChanged)

public:
    // Created on first use (main thread) and never released.
    static AppSettings& shared();

    explicit AppSettings(UserDefaults& defaults, QObject* parent = nullptr);

    static const QStringList& defaultAudioExtensions();

    // Copies the preferences of the application's earlier name once, before shared() is created.
    static void migrateLegacyDefaults();
    static void migrateLegacyDefaults(UserDefaults& standard, const UserDefaults& legacy);

    Shortcut shortcut() const { return shortcut_; }
    bool autoplay() const { return autoplay_; }
    StartPosition startPosition() const { return startPosition_; }
    bool normalizeLoudness() const { return normalizeLoudness_; }
    bool keepModificationDate() const { return keepModificationDate_; }
    QStringList audioExtensions() const { return audioExtensions_; }
    bool isRecordingShortcut() const { return isRecordingShortcut_; }

    void setShortcut(const Shortcut& value);
    void setAutoplay(bool value);
    void setStartPosition(StartPosition value);
    void setNormalizeLoudness(bool value);
    void setKeepModificationDate(bool value);
    void setAudioExtensions(const QStringList& value);
    void setIsRecordingShortcut(bool value);

Q_SIGNALS:
    void objectWillChange();
    void shortcutChanged(const auralens::Shortcut& shortcut);
    void autoplayChanged(bool autoplay);
    void startPositionChanged(auralens::StartPosition startPosition);
    void normalizeLoudnessChanged(bool normalizeLoudness);
    void keepModificationDateChanged(bool keepModificationDate);
    void audioExtensionsChanged(const QStringList& audioExtensions);
    void isRecordingShortcutChanged(bool isRecordingShortcut);

private:
    UserDefaults& defaults_;
    Shortcut shortcut_;
    bool autoplay_ = true;
    StartPosition startPosition_ = StartPosition::beginning;
    bool normalizeLoudness_ = false;
    bool keepModificationDate_ = true;
    QStringList audioExtensions_;
    bool isRecordingShortcut_ = false;
};

} // namespace auralens

Q_DECLARE_METATYPE(auralens::StartPosition)
