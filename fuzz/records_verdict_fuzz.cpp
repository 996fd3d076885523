// The records reader's verdict against a strict JSON parser's on the same bytes: a text
// the reader accepts is JSON, whatever a record skips, and a text that is not JSON fails
// as malformed with the place where it breaks; free JSON holds the strict parser's
// values. Read three ways: as free JSON, as a
// record that reads no key at all, and as a record that reads a few.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "records/json.h"

namespace {

struct Nothing {
    static constexpr auto Fields() { return std::make_tuple(); }
};

struct Some {
    std::string name;
    std::optional<double> value;
    std::vector<records::JsonValue> items;
    static constexpr auto Fields() {
        return std::make_tuple(records::Field("name", &Some::name), records::Field("value", &Some::value),
                               records::Field("items", &Some::items));
    }
};

template <class T>
void Check(std::string_view text, bool json) {
    auto result = records::FromJson<T>(text);
    if (result) {
        HV_FUZZ_CHECK(json, "accepted a text that is not JSON");
        if constexpr (std::is_same_v<T, records::JsonValue>) {
            // Numbers compared by value: integers beyond the signed range are held as doubles.
            const std::string written = records::ToJson(result.Value());
            HV_FUZZ_CHECK(nlohmann::ordered_json::parse(written) == nlohmann::ordered_json::parse(text),
                          "free JSON differs from the strict parser's: " + written);
        }
        return;
    }
    const records::Error& e = result.GetError();
    HV_FUZZ_CHECK(!e.message.empty(), "a failure carries a message");
    if (!json) {
        HV_FUZZ_CHECK(e.message.rfind("malformed JSON", 0) == 0, e.Text());
        HV_FUZZ_CHECK(e.line > 0 && e.column > 0, e.Text());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool json = nlohmann::json::accept(text);
    Check<records::JsonValue>(text, json);
    Check<Nothing>(text, json);
    Check<Some>(text, json);
    return 0;
}
