#pragma once
// Progress of long work for the person at the terminal: one line per phase, and for a
// transfer a line when it starts, a few while a large one runs and one when it ends. Any
// code may report; the program decides where the lines go (the viewer prints them on stdout
// unless asked to be quiet; without a writer they go nowhere). Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

class Progress {
public:
    // Transfers at least this large also report each quarter on their way.
    static constexpr std::uint64_t kLargeTransfer = 1024 * 1024;

    // One line: "<phase>: <detail>", or the phase alone when the detail is empty.
    static void Phase(std::string_view phase, std::string_view detail = {});
    // A transfer named `name` has `done` of `total` bytes (total 0: not known yet). The
    // first report of a name prints its start.
    static void Transfer(std::string_view name, std::uint64_t done, std::uint64_t total);
    // The transfer ended with `bytes`, or failed with `error`: one line, and the name is forgotten.
    static void TransferEnded(std::string_view name, std::uint64_t bytes, std::string_view error = {});

    // Where the lines go (each without its newline); null: nowhere. Forgets open transfers.
    static void SetWriter(std::function<void(const std::string&)> writer);

    // "512 B", "3.4 KB", "12.0 MB".
    static std::string Size(std::uint64_t bytes);
};

}  // namespace engine
