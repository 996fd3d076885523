// A cloud service reply reader (content or annotation service, chosen at build time)
// on arbitrary bytes: a record or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/cloud_records.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
#if defined(HV_FUZZ_CONTENT_REPLY)
    auto reply = Vistrel::Network::OC::ReadGetContentResult(text);
    if (reply) HV_FUZZ_CHECK(reply.Value().Msg().empty(), "status fields are never read");
#elif defined(HV_FUZZ_ANNOTATION_REPLY)
    auto reply = Vistrel::Network::CLS::ReadGetARAnnotationResult(text);
    if (reply) HV_FUZZ_CHECK(reply.Value().Msg().empty(), "status fields are never read");
#else
#error "choose the reply to fuzz"
#endif
    if (!reply) HV_FUZZ_CHECK(!reply.GetError().message.empty(), "a failure carries a message");
    return 0;
}
