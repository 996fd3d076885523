// TesselDecoder.Decode on arbitrary bytes: a result or an error, never a crash; only
// JSON is decoded (held to a strict parser's verdict); a decoded file can be walked and
// its transforms converted; read in pieces (as a large file is), it gives the same
// records or the same error.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "fuzz_check.h"
#include "records/json.h"
#include "tessel/tessel_decoder.h"
#include "tessel/transform_ext.h"
#include "tessel/v0_3.h"
#include "tessel/v0_4.h"
#include "tessel/v0_5.h"

using namespace Vistrel::Vasta::Tessel;

namespace {

std::string Dump(const ITessel& t) {
    if (auto v = dynamic_cast<const v0_5::Tessel*>(&t)) return records::ToJson(*v);
    if (auto v = dynamic_cast<const v0_4::Tessel*>(&t)) return records::ToJson(*v);
    if (auto v = dynamic_cast<const v0_3::Tessel*>(&t)) return records::ToJson(*v);
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto result = TesselDecoder::Decode(text);
    // One element a piece: every cut the splitting pass can make.
    auto pieces = TesselDecoder::DecodeInPieces(text, 1);
    HV_FUZZ_CHECK(bool(pieces) == bool(result), "read in pieces, the text fares otherwise");
    if (!result) {
        HV_FUZZ_CHECK(pieces.ErrorText() == result.ErrorText(), pieces.ErrorText());
        HV_FUZZ_CHECK(!result.GetError().message.empty(), "a failure carries a message");
        return 0;
    }
    HV_FUZZ_CHECK(nlohmann::json::accept(text), "decoded a text that is not JSON");
    const auto& tessel = result.Value();
    HV_FUZZ_CHECK(tessel != nullptr, "a success carries the annotation set");
    HV_FUZZ_CHECK(Dump(*pieces.Value()) == Dump(*tessel), "read in pieces, the text gives other records");
    const int minor = tessel->Version().minor;
    HV_FUZZ_CHECK(tessel->Version().major == 0 && minor >= 3 && minor <= 5, tessel->Version().ToString());
    for (const auto& a : tessel->GetAnnotations()) {
        HV_FUZZ_CHECK(a != nullptr, "annotations are never null");
        if (auto n = std::dynamic_pointer_cast<v0_5::Node>(a)) {
            (void)TransformExt::ToEngine(n->fullTransform);
            (void)n->Name();
        } else if (auto r = std::dynamic_pointer_cast<v0_5::Relationship>(a)) {
            (void)r->IsDirected();
            (void)r->Category();
        } else if (auto n4 = std::dynamic_pointer_cast<v0_4::Annotation>(a)) {
            (void)TransformExt::ToEngine(n4->transform);
        } else if (auto n3 = std::dynamic_pointer_cast<v0_3::Annotation>(a)) {
            (void)TransformExt::ToEngine(n3->transform);
        } else {
            HV_FUZZ_CHECK(false, "an annotation of an unknown record");
        }
    }
    return 0;
}
