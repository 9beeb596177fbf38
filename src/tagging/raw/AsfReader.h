#pragma once

#include "RawItem.h"

namespace auralens::raw {

// The attributes of an ASF (WMA/WMV) header: the content description's texts ("Title", "Author",
// "Copyright", "Description", "Rating"), the extended content description, and the metadata and
// metadata library objects inside the header extension. id = the attribute name; value = its type,
// language index and stream number (two bytes each, little-endian), then the value, texts without
// their terminating NUL and booleans as one byte, so that an attribute keeps its value wherever a
// writer puts it.
RawItems asfItems(QByteArrayView file);

} // namespace auralens::raw
