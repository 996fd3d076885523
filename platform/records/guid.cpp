#include "records/guid.h"
#include "hex/hex.h"

#include <cstring>
#include <uuid/uuid.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Sixteen hexadecimal digits to eight bytes, one in the low half of each 16-bit lane;
// the lanes of `invalid` that hold a non-digit get their top bits set.
inline __m128i HexPairs(__m128i chars, __m128i& invalid) {
    // Signed byte compares: chars from 0x80 up are negative and fail both ranges.
    const __m128i lower = _mm_or_si128(chars, _mm_set1_epi8(0x20));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(chars, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(chars, _mm_set1_epi8('9' + 1)));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
    invalid = _mm_or_si128(invalid, _mm_andnot_si128(_mm_or_si128(digit, letter), _mm_set1_epi8(-1)));
    // '0'..'9' keep their low nibble; 'a'..'f' and 'A'..'F' have a low nibble of 1..6,
    // to which 9 is added.
    const __m128i nibbles = _mm_add_epi8(_mm_and_si128(chars, _mm_set1_epi8(0x0F)),
                                         _mm_and_si128(letter, _mm_set1_epi8(9)));
    // Each 16-bit lane holds two digits, the first in its low byte.
    return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(nibbles, 4), _mm_srli_epi16(nibbles, 8)), _mm_set1_epi16(0xFF));
}
#endif

std::uint64_t Load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

std::uint64_t Load4x2(const char* a, const char* b) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, a, 4);
    std::memcpy(&hi, b, 4);
    return static_cast<std::uint64_t>(lo) | (static_cast<std::uint64_t>(hi) << 32);
}

}  // namespace

bool Guid::IsCanonicalText(std::string_view text) {
    if (text.size() != 36) return false;
    const auto parsed = Parse(text);
    return parsed && parsed->ToString() == text;
}

std::optional<Guid> Guid::Parse(std::string_view text) {
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return std::nullopt;
        text = text.substr(1, 36);
    }
    const bool hyphens = text.size() == 36;
    if (!hyphens && text.size() != 32) return std::nullopt;
    if (hyphens && (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')) return std::nullopt;
    Guid g;
    const char* p = text.data();
#if defined(__SSE2__)
    // The 32 digits as four runs of eight (8 | 4+4 | 4+4 | 8 with hyphens, else in a
    // row), sixteen digits to a vector, all converted at once.
    const __m128i first = _mm_set_epi64x(static_cast<long long>(hyphens ? Load4x2(p + 9, p + 14) : Load8(p + 8)),
                                         static_cast<long long>(Load8(p)));
    const __m128i second = _mm_set_epi64x(static_cast<long long>(Load8(p + (hyphens ? 28 : 24))),
                                          static_cast<long long>(hyphens ? Load4x2(p + 19, p + 24) : Load8(p + 16)));
    __m128i invalid = _mm_setzero_si128();
    const __m128i hi = HexPairs(first, invalid), lo = HexPairs(second, invalid);
    if (_mm_movemask_epi8(invalid) != 0) return std::nullopt;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(g.bytes.data()), _mm_packus_epi16(hi, lo));
    return g;
#endif
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    unsigned bad = 0;
    for (size_t i = 0; i < 16; ++i) {
        const size_t at = hyphens ? kPairs[i] : 2 * i;
        const std::uint8_t hi = kHex.value[u[at]];
        const std::uint8_t lo = kHex.value[u[at + 1]];
        bad |= hi | lo;
        g.bytes[i] = static_cast<std::uint8_t>((hi << 4) | (lo & 0x0F));
    }
    if (bad & 0xF0) return std::nullopt;
    return g;
}

Guid Guid::NewGuid() {
    // libuuid's random form reads the system's random source: identifiers that cannot be
    // guessed from earlier ones.
    static_assert(sizeof(uuid_t) == sizeof(Guid::bytes));
    uuid_t u;
    uuid_generate_random(u);
    Guid g;
    std::memcpy(g.bytes.data(), u, g.bytes.size());
    return g;
}

std::string Guid::ToString() const {
    char text[36];
    WriteText(text);
    return std::string(text, sizeof text);
}

void Guid::WriteText(char* text) const {
    // Thousands of annotation entities each carry their id as text: all 32 digits at once.
#if defined(__SSE2__)
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(in, 4), low), lo = _mm_and_si128(in, low);
    // Each byte's high digit first; a digit above 9 gets 'a' - '0' - 10 more.
    auto digits = [](__m128i n) {
        const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(n, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
        return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')), letters);
    };
    char run[32];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(run), digits(_mm_unpacklo_epi8(hi, lo)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(run + 16), digits(_mm_unpackhi_epi8(hi, lo)));
    std::memcpy(text, run, 8);
    std::memcpy(text + 9, run + 8, 4);
    std::memcpy(text + 14, run + 12, 4);
    std::memcpy(text + 19, run + 16, 4);
    std::memcpy(text + 24, run + 20, 12);
#else
    for (size_t i = 0; i < 16; ++i) hex::WriteByte(text + kPairs[i], bytes[i]);
#endif
    text[8] = text[13] = text[18] = text[23] = '-';
}

bool Guid::IsEmpty() const {
    for (auto b : bytes)
        if (b != 0) return false;
    return true;
}

}  // namespace records
