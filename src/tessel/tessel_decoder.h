#pragma once
// Decodes an annotation file of version 0.3, 0.4 or 0.5.
//
// The text is parsed once, and must be JSON throughout; its "version" is read first (major must be 0, minor 3, 4
// or 5; build and revision are ignored), then the whole object is mapped onto that
// version's records by the records reading rules. Nothing is returned partially.
//
// Failure messages (records::Error::message; .path tells where):
//   "Unsupported version: {0}"     a version the decoder does not know, {0} as parsed
//   "Unsupported annotation type"  a 0.5 annotation neither "node" nor "relationship"
//   "Unsupported parent type"      a parent neither "block" nor "world" (0.3, 0.5),
//                                  neither "map" nor "world" (0.4)
//   "Argument missing: input"      no version string (key absent or null)
//   "Invalid version: {0}"         a version that is not two to four dotted numbers
//   "Invalid annotation: null instead of an object"   a null in "annotations"
//   otherwise the reader's text    malformed JSON, not an object, a wrong type
#include <memory>
#include <string_view>

#include "records/reader.h"
#include "records/result.h"
#include "tessel/tessel.h"

namespace Vistrel::Vasta::Tessel {

class TesselDecoder {
public:
    static records::Result<std::shared_ptr<ITessel>> Decode(records::JsonText json);
};

}  // namespace Vistrel::Vasta::Tessel
