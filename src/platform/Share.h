#pragma once

#include <QString>

namespace auralens {

// The share menu's services for one file (an absolute path).
class Share {
public:
    virtual ~Share() = default;

    // Puts the file itself on the clipboard, so that pasting in a file manager copies it.
    virtual void copyFile(const QString& file) = 0;
    // Opens a new mail in the user's mail program with the file attached; false when none starts.
    virtual bool sendByEmail(const QString& file) = 0;
    // Shows the file selected in its folder in the file manager; false when that cannot be done.
    virtual bool showInFolder(const QString& file) = 0;
};

} // namespace auralens
