#pragma once

#include <QStringList>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace auralens {
class AppSettings;
class Localizer;
} // namespace auralens

namespace auralens::ui {

// The file-name extensions that count as audio, as free text: every edit that leaves at least one
// extension is stored at once; an empty field changes nothing.
class ExtensionsField : public QWidget {
    Q_OBJECT

public:
    ExtensionsField(AppSettings& settings, const Localizer& localizer, QWidget* parent = nullptr);

    // Lower-cased, split at spaces, commas, semicolons, tabs and line breaks, leading dots dropped.
    static QStringList parse(const QString& text);

    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* resetButton() const { return reset_; }
    // Shows the default list and stores it.
    void resetToDefaults();
    // Sizes the field for the lines of its text at its current width (the window's layout calls it
    // before the first showing, when no resize reaches the field yet).
    void fitHeight();

private:
    int lineCount() const;
    void textEdited();
    void refreshReset();

    AppSettings& settings_;
    QPlainTextEdit* editor_;
    QPushButton* reset_;
    bool settingText_ = false;
};

} // namespace auralens::ui
