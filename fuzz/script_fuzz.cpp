// A scripted user's file (--script): refused naming its line, or read into steps that each
// name their line, never a crash.
#include "app/scripted_user.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto steps = Halvane::App::ParseScript(text, error);
    if (!steps) {
        HV_FUZZ_CHECK(error.rfind("script line ", 0) == 0, "a refusal names its line");
        return 0;
    }
    for (const auto& step : *steps) HV_FUZZ_CHECK(step.line > 0 && !step.words.empty(), "a step has its line and words");
    return 0;
}
