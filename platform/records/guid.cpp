#include "records/guid.h"

#include <random>

namespace records {
namespace {

// Hexadecimal digit values; 0xFF for every other byte.
struct HexTable {
    std::uint8_t value[256];
    constexpr HexTable() : value() {
        for (int i = 0; i < 256; ++i) value[i] = 0xFF;
        for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<std::uint8_t>(i);
        for (int i = 0; i < 6; ++i) {
            value['a' + i] = static_cast<std::uint8_t>(10 + i);
            value['A' + i] = static_cast<std::uint8_t>(10 + i);
        }
    }
};
constexpr HexTable kHex;

// Offsets of the 16 digit pairs in the hyphenated form.
constexpr std::uint8_t kPairs[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};

}  // namespace

std::optional<Guid> Guid::Parse(std::string_view text) {
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return std::nullopt;
        text = text.substr(1, 36);
    }
    const bool hyphens = text.size() == 36;
    if (!hyphens && text.size() != 32) return std::nullopt;
    if (hyphens && (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')) return std::nullopt;
    Guid g;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    unsigned bad = 0;
    for (size_t i = 0; i < 16; ++i) {
        const size_t at = hyphens ? kPairs[i] : 2 * i;
        const std::uint8_t hi = kHex.value[p[at]];
        const std::uint8_t lo = kHex.value[p[at + 1]];
        bad |= hi | lo;
        g.bytes[i] = static_cast<std::uint8_t>((hi << 4) | (lo & 0x0F));
    }
    if (bad & 0xF0) return std::nullopt;
    return g;
}

Guid Guid::NewGuid() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    Guid g;
    for (size_t i = 0; i < 16; i += 8) {
        const std::uint64_t r = rng();
        for (size_t k = 0; k < 8; ++k) g.bytes[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
    }
    g.bytes[6] = static_cast<std::uint8_t>((g.bytes[6] & 0x0F) | 0x40);
    g.bytes[8] = static_cast<std::uint8_t>((g.bytes[8] & 0x3F) | 0x80);
    return g;
}

std::string Guid::ToString() const {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(36, '-');
    size_t pos = 0;
    for (size_t i = 0; i < 16; ++i) {
        if (pos == 8 || pos == 13 || pos == 18 || pos == 23) ++pos;
        out[pos++] = kHex[bytes[i] >> 4];
        out[pos++] = kHex[bytes[i] & 0x0F];
    }
    return out;
}

bool Guid::IsEmpty() const {
    for (auto b : bytes)
        if (b != 0) return false;
    return true;
}

}  // namespace records
