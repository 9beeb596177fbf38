#pragma once

#include "RawItem.h"

#include <vector>

namespace auralens::raw {

// The attributes of an ASF (WMA/WMV) header: the content description's texts ("Title", "Author",
// "Copyright", "Description", "Rating"), the extended content description, and the metadata and
// metadata library objects inside the header extension. id = the attribute name; value = its type,
// language index and stream number (two bytes each, little-endian), then the value, texts without
// their terminating NUL and booleans as one byte, so that an attribute keeps its value wherever a
// writer puts it.
RawItems asfItems(QByteArrayView file);

// The header objects that hold attributes, in the order a reader meets them. Those the file lacks
// follow where a save adds them: the extended content description and then the header extension at
// the end of the header, the metadata objects at the end of the header extension.
enum class AsfObject { extendedContent, metadata, metadataLibrary };
std::vector<AsfObject> asfAttributeObjects(QByteArrayView file);

} // namespace auralens::raw
