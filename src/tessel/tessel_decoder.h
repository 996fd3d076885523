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
#include <cstddef>
#include <memory>
#include <string_view>

#include "records/reader.h"
#include "records/result.h"
#include "tessel/tessel.h"

namespace Vistrel::Vasta::Tessel {

class TesselDecoder {
public:
    // A text of at least kPiecesFrom bytes is read through DecodeInPieces.
    static constexpr std::size_t kPiecesFrom = std::size_t{4} << 20;
    static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

    static records::Result<std::shared_ptr<ITessel>> Decode(records::JsonText json);

    // The same result as reading the text whole, with the parser's memory bounded by the
    // piece size instead of growing with the file (whole, its tables take about three
    // times the text): the object without its "annotations" list is read first, then the
    // list in pieces of about `pieceBytes` bytes, each read as a list of its own. The
    // pieces together are the text, so when each of them reads, the whole text does too,
    // and into the same records. A text that does not split that way (no single
    // top-level "annotations" list, nesting deeper than the reader allows, escapes in a
    // top-level key), and every failure, are left to the whole read, so its error texts
    // and key paths are exactly those of Decode.
    static records::Result<std::shared_ptr<ITessel>> DecodeInPieces(records::JsonText json, std::size_t pieceBytes);
};

}  // namespace Vistrel::Vasta::Tessel
