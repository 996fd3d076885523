// Redacting the secrets of a ~3 MB map-info text (10,000 places) before it is logged,
// against the regular expression it replaced on the same text, in the same run.
// Counter "ratio" = redaction time / regular-expression time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <regex>
#include <string>

#include "config/config_item.h"

namespace {

// Each place carries two values to redact, APIKey and APISecret, among fields that must pass
// through unchanged, so 10,000 places make 20,000 replacements.
std::string MapInfoText(int places) {
    std::string text = "{\"mapInfo\":{";
    for (int i = 0; i < places; ++i) {
        const std::string label = "place-" + std::to_string(i);
        // The comma goes before every entry but the first, so the JSON has no trailing comma.
        if (i) text += ',';
        text += "\"" + label + "\":{\"Label\":\"" + label + "\",\"ServerAddress\":\"https://loc.example.org/" + label +
                "\",\"APIKey\":\"0123456789abcdef0123456789abcdef\",\"APISecret\":"
                "\"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\",\"CloudLocalizerAppID\":\"app-" +
                std::to_string(i) + "\",\"Host\":\"\",\"AraID\":\"ara-" + std::to_string(i) + "\",\"Description\":\"" +
                std::string(120, 'd') + "\"}";
    }
    return text + "}}";
}

void BM_RedactSecrets(benchmark::State& state) {
    static const std::string text = MapInfoText(10000);
    // Group 1 keeps the quoted key, the colon and any spacing. The value part consumes a backslash
    // together with the character after it, so an escaped quote does not end the value early.
    // Being static, the expression is compiled outside the timed spans.
    static const std::regex secret(R"RE(("(?:APIKey|APISecret|Secret|ocKey|contentKey|contentSecret)"\s*:\s*)"(?:[^"\\]|\\.)*")RE",
                                   std::regex::icase);
    using Clock = std::chrono::steady_clock;
    Clock::duration scanTime{}, regexTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::string scanned = Halvane::RedactSecrets(text);
        benchmark::DoNotOptimize(scanned);
        const auto t1 = Clock::now();
        // For example, "APIKey":"0123..." becomes "APIKey":"***".
        std::string replaced = std::regex_replace(text, secret, "$1\"***\"");
        benchmark::DoNotOptimize(replaced);
        const auto t2 = Clock::now();
        // Compared after t2, so the check counts in neither sum.
        if (scanned != replaced) state.SkipWithError("the two redactions differ");
        scanTime += t1 - t0;
        regexTime += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    // Both sums cover the same iterations, so no division by n is needed; below 1 the scan is
    // faster.
    state.counters["ratio"] = std::chrono::duration<double>(scanTime) / std::chrono::duration<double>(regexTime);
    state.counters["scan_ms"] = std::chrono::duration<double, std::milli>(scanTime).count() / n;
    state.counters["regex_ms"] = std::chrono::duration<double, std::milli>(regexTime).count() / n;
    state.counters["MB"] = static_cast<double>(text.size()) / (1 << 20);
}
// The benchmark's own time covers both redactions and the comparison; the counters separate them.
BENCHMARK(BM_RedactSecrets)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
