#pragma once

#include "tagging/EmbeddableImage.h"

#include <QStringList>

#include <functional>
#include <optional>

class QMimeData;

namespace auralens {

// Accepting cover images dropped onto the panel: image files from the file manager, or raw image
// data from other applications. Used from the main thread; only the decoding runs elsewhere.
namespace CoverDrop {

// The content types a drop may carry, in order of preference: file URLs, then an image.
const QStringList& types();

// True while a drag of the panel's own cover is in flight: drops are refused meanwhile, so the
// cover cannot be dropped onto itself.
extern bool isExporting;

// Called by the drop targets when an image drag enters, and when it leaves or is dropped. They do
// nothing until the application installs its own.
extern std::function<void()> dragEntered;
extern std::function<void()> dragEnded;

// Whether a drag may be accepted: when it carries file URLs, at least one of them must be an image
// file; otherwise it must carry image data.
bool carriesImage(const QMimeData& data);

// Takes the first dropped item (an image file, or raw image data) and prepares it for embedding in
// the background; `then` receives the image, or none when it could not be read, on the main queue.
// Returns whether the drop was accepted: false while exporting or when the drop holds nothing
// usable. The drop data is read before returning, so it need not outlive the call.
bool load(const QMimeData& data, std::function<void(std::optional<EmbeddableImage>)> then);

} // namespace CoverDrop
} // namespace auralens
