#pragma once

#include "platform/InstalledService.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace auralens {

// Puts a staged bundle in the place of the installed one so that, whatever happens on the way (the
// process killed, the disk full), the place holds either the old or the new complete bundle. The old
// one goes to the Trash. An interrupted replacement leaves a journal beside the bundle that recover()
// settles.
class BundleSwap {
public:
    virtual ~BundleSwap() = default;

    // `staged` is a hidden folder beside `destination`. Nothing on success, otherwise why (the old
    // bundle is then still in place; `staged` may remain for the caller to remove).
    virtual std::optional<QString> replace(const QString& staged, const QString& destination) const = 0;
    // Finishes or undoes interrupted replacements in `folder`; one line for each.
    virtual QStringList recover(const QString& folder) const = 0;

    // The implementation in use; none until a platform installs one (then nothing is replaced).
    static std::shared_ptr<const BundleSwap> current() { return InstalledService<BundleSwap>::get(); }
    static void install(std::shared_ptr<const BundleSwap> implementation) {
        InstalledService<BundleSwap>::set(std::move(implementation));
    }
};

} // namespace auralens
