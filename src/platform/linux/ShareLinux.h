#pragma once

#include "platform/Share.h"

namespace auralens {

// The share menu on a freedesktop desktop: the clipboard through Qt (a file list that file managers
// paste as a copy), mail through xdg-email, the folder through the file manager's D-Bus interface
// org.freedesktop.FileManager1 (the folder opened by its default handler when no file manager
// answers). The tools run without being waited for; their failures come back through `failed`.
class ShareLinux : public Share {
public:
    void copyFile(const QString& file) override;
    void sendByEmail(const QString& file, Failed failed) override;
    void showInFolder(const QString& file, Failed failed) override;
};

} // namespace auralens
