#pragma once

#include "platform/BundleSwap.h"

namespace auralens {

// renameat2(RENAME_EXCHANGE) with a journal (DirectorySwap); the old bundle goes to the Trash.
class BundleSwapLinux : public BundleSwap {
public:
    std::optional<QString> replace(const QString& staged, const QString& destination) const override;
    QStringList recover(const QString& folder) const override;
};

} // namespace auralens
