#pragma once

#include <QString>

#include <functional>

namespace auralens {

// The share menu's services for one file (an absolute path).
class Share {
public:
    virtual ~Share() = default;

    // Why a share action could not be done, in the user's language; called once, on the main
    // thread, possibly after the call has returned (a desktop tool ran and failed).
    using Failed = std::function<void(const QString& reason)>;

    // Puts the file itself on the clipboard, so that pasting in a file manager copies it.
    virtual void copyFile(const QString& file) = 0;
    // Opens a new mail in the user's mail program with the file attached.
    virtual void sendByEmail(const QString& file, Failed failed) = 0;
    // Shows the file selected in its folder in the file manager.
    virtual void showInFolder(const QString& file, Failed failed) = 0;
};

} // namespace auralens
