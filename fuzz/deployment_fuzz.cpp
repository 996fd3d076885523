// A deployment settings file (--deployment): refused with the setting's name, or a record
// every rule of which holds; a secret never appears in a refusal.
#include "cloud/deployment.h"
#include "fuzz_check.h"
#include "records/reader.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Halvane::Deployment deployment;
    if (auto error = records::ReadJson(text, deployment)) {
        HV_FUZZ_CHECK(!error->Text().empty(), "a refusal names its reason");
        return 0;
    }
    if (auto invalid = Halvane::ValidateDeployment(deployment)) {
        const std::string why = invalid->Text();
        HV_FUZZ_CHECK(!why.empty(), "a refusal names its reason");
        // A secret of its own form (hex digits) cannot be a word of the message: finding it there
        // means the value was echoed.
        const std::string& secret = deployment.contentSecret;
        const bool hex = secret.size() >= 16 && secret.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        if (hex) HV_FUZZ_CHECK(why.find(secret) == std::string::npos, "the secret stays out of the text");
    }
    return 0;
}
