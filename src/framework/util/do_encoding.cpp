/*
 * Converts between UTF-8 strings and other encodings, and makes digests and Base64 text. UTF-8 in
 * both directions needs only the local validator, which swaps ill-formed parts for U+FFFD. The
 * other encoders clean their input with that validator before Convert runs iconv on it; the
 * decoders hand Convert their raw bytes with the unit size to skip after an error. Digests and
 * Base64 go to OpenSSL. No state is kept between calls, as each conversion opens its own
 * descriptor.
 */
#include "framework/util/do_encoding.h"
#include "hex/hex.h"

#include <iconv.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace KestFramework {

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

// What a byte of 0x80 or more allows after it in well-formed UTF-8: the sequence's length
// (0: it cannot start one) and the range of its second byte, narrowed where a wider one would
// allow overlong forms, surrogates or code points past U+10FFFF.
struct Utf8Lead {
    size_t length = 0;
    unsigned char secondLow = 0x80, secondHigh = 0xBF;
    // Whether `b` may stand at position `k` (1 or more) of the sequence.
    bool Continues(size_t k, unsigned char b) const {
        // Only the second byte has a narrowed range: after E0 it must be A0 to BF, so E0 80 80, an
        // overlong form, fails at position 1.
        return b >= (k == 1 ? secondLow : 0x80) && b <= (k == 1 ? secondHigh : 0xBF);
    }
};

Utf8Lead ClassifyLead(unsigned char lead) {
    // C0 and C1 fall through to length 0 because they could only begin overlong forms, as do the
    // continuation bytes 80 to BF.
    if (lead >= 0xC2 && lead <= 0xDF) return {2};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead >= 0xE1 && lead <= 0xEC) return {3};
    if (lead == 0xED) return {3, 0x80, 0x9F};  // no surrogates
    if (lead >= 0xEE && lead <= 0xEF) return {3};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4};
    if (lead == 0xF4) return {4, 0x80, 0x8F};  // up to U+10FFFF
    return {};
}

// The length of the well-formed UTF-8 that `in` starts with, ASCII eight bytes at a time.
size_t WellFormedPrefix(std::string_view in) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(in[i]); };
    size_t i = 0;
    while (i < in.size()) {
        if (i + 8 <= in.size()) {
            std::uint64_t word;
            // memcpy reads the eight bytes at any alignment; the mask tests the top bit of each,
            // so byte order does not matter.
            std::memcpy(&word, in.data() + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const Utf8Lead l = ClassifyLead(lead);
        // The size check must precede the reads below; it also makes a sequence cut off at the end
        // count as ill-formed.
        if (l.length == 0 || i + l.length > in.size()) return i;
        for (size_t k = 1; k < l.length; ++k)
            if (!l.Continues(k, byte(i + k))) return i;
        i += l.length;
    }
    return i;
}

// Copies well-formed UTF-8 and replaces each maximal ill-formed subpart by U+FFFD.
std::string WellFormedUtf8(std::string_view in) {
    // Texts are nearly always well-formed: those are one validation pass and one copy.
    const size_t prefix = WellFormedPrefix(in);
    if (prefix == in.size()) return std::string(in);
    std::string out;
    // Only a first guess: a three-byte replacement may stand for a single bad byte, so out can
    // outgrow it.
    out.reserve(in.size());
    out.append(in.substr(0, prefix));
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(in[i]); };
    size_t i = prefix;
    while (i < in.size()) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        const Utf8Lead l = ClassifyLead(lead);
        if (l.length == 0) {
            out += kReplacementUtf8;
            ++i;
            continue;
        }
        // good counts the lead and the bytes that validly follow it. E2 82 41 stops at 2, gives
        // one U+FFFD and resumes at 41, so the A is kept; F0 80 stops at 1, and the 80 is then
        // replaced on its own.
        size_t good = 1;
        while (good < l.length && i + good < in.size() && l.Continues(good, byte(i + good))) ++good;
        if (good == l.length) out.append(in.substr(i, l.length));
        else out += kReplacementUtf8;
        i += good;
    }
    return out;
}

// Length of the well-formed UTF-8 sequence that starts with `lead`.
size_t Utf8Length(unsigned char lead) {
    // Continuation bytes are not told apart here (0x80 would give 2), so the caller must stand at
    // the start of a sequence in cleaned text, as Convert does for input from Encode.
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// Owns the iconv descriptor of one conversion. A failed open throws from the constructor, so the
// destructor never closes an invalid descriptor; copying is deleted because two owners would close
// the same one.
struct IconvHandle {
    iconv_t cd;
    IconvHandle(const char* to, const char* from) : cd(iconv_open(to, from)) {
        if (cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("DoEncoding: no conversion from ") + from + " to " + to);
    }
    ~IconvHandle() { iconv_close(cd); }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
};

// Converts `input` with iconv. An input sequence iconv rejects is replaced by
// `replacement` and skipped: `unit` bytes, or one UTF-8 sequence when `unit` is 0. A
// truncated sequence at the end is replaced once.
std::string Convert(const char* to, const char* from, std::string_view input, size_t unit,
                    std::string_view replacement) {
    IconvHandle conv(to, from);
    // Four bytes per input byte covers ASCII going to UTF-32; the minimum of 64 gives grow a
    // nonzero size to double when the input is empty.
    std::string out(std::max<size_t>(64, input.size() * 4), '\0');
    char* inPtr = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const auto grow = [&] {
        // Resizing may move the buffer, so the write position is kept as an offset and rebuilt.
        const size_t used = static_cast<size_t>(outPtr - out.data());
        out.resize(out.size() * 2);
        outPtr = out.data() + used;
        outLeft = out.size() - used;
    };
    const auto flushState = [&] {
        // With null input iconv writes whatever returns the output to its initial state, such as
        // the end of a UTF-7 base64 run.
        while (iconv(conv.cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            if (errno != E2BIG) break;
            grow();
        }
    };
    // Bypasses iconv, so the bytes must already be in the target encoding.
    const auto append = [&](std::string_view bytes) {
        while (outLeft < bytes.size()) grow();
        std::memcpy(outPtr, bytes.data(), bytes.size());
        outPtr += bytes.size();
        outLeft -= bytes.size();
    };
    while (inLeft > 0) {
        // Success means the whole input was consumed. On failure iconv has moved its pointers past
        // what it converted, so a retry resumes there.
        if (iconv(conv.cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            grow();
        } else if (errno == EILSEQ) {
            flushState();  // leaves a stateful input (UTF-7 base64) in its initial state
            append(replacement);
            // iconv stops at the start of the rejected sequence. In UTF-16LE 00 D8 41 00 the lone
            // surrogate costs 2 bytes and the A survives; min keeps the skip inside the input.
            const size_t skip = std::min(inLeft, unit != 0 ? unit : Utf8Length(static_cast<unsigned char>(*inPtr)));
            inPtr += skip;
            inLeft -= skip;
        } else if (errno == EINVAL) {
            // The input ends inside a sequence: 41 00 00 00 42 as UTF-32LE gives A and one
            // replacement, and the leftover byte is dropped.
            append(replacement);
            break;
        } else {
            throw std::runtime_error(std::string("DoEncoding: conversion to ") + to + " failed");
        }
    }
    flushState();
    out.resize(static_cast<size_t>(outPtr - out.data()));
    return out;
}

Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string_view AsText(std::span<const std::uint8_t> data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

Bytes Encode(const char* to, std::string_view str, std::string_view replacement) {
    return ToBytes(Convert(to, "UTF-8", WellFormedUtf8(str), 0, replacement));
}
std::string Decode(const char* from, std::span<const std::uint8_t> data, size_t unit, std::string_view replacement) {
    return Convert("UTF-8", from, AsText(data), unit, replacement);
}

Bytes Digest(const EVP_MD* md, std::span<const std::uint8_t> data) {
    Bytes out(static_cast<size_t>(EVP_MD_get_size(md)));
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr) != 1)
        throw std::runtime_error("DoEncoding: digest failed");
    out.resize(length);
    return out;
}

}  // namespace

Bytes DoEncoding::GetByteUTF8(std::string_view str) { return ToBytes(WellFormedUtf8(str)); }
std::string DoEncoding::GetStringUTF8(std::span<const std::uint8_t> data) { return WellFormedUtf8(AsText(data)); }

// The replacement is U+FFFD in UTF-7: its 16 bits, padded to 18, split into 63, 63 and 52, the
// base64 digits /, / and 0.
Bytes DoEncoding::GetByteUTF7(std::string_view str) { return Encode("UTF-7", str, "+//0-"); }
std::string DoEncoding::GetStringUTF7(std::span<const std::uint8_t> data) {
    return Decode("UTF-7", data, 1, kReplacementUtf8);
}

Bytes DoEncoding::GetByteUTF32(std::string_view str) { return Encode("UTF-32LE", str, "\xFD\xFF\x00\x00"); }
std::string DoEncoding::GetStringUTF32(std::span<const std::uint8_t> data) {
    return Decode("UTF-32LE", data, 4, kReplacementUtf8);
}

// Naming the byte order keeps iconv from writing a byte-order mark, which plain UTF-16 may do.
Bytes DoEncoding::GetByteUnicode(std::string_view str) { return Encode("UTF-16LE", str, "\xFD\xFF"); }
std::string DoEncoding::GetStringUnicode(std::span<const std::uint8_t> data) {
    return Decode("UTF-16LE", data, 2, kReplacementUtf8);
}

Bytes DoEncoding::GetByteASCII(std::string_view str) { return Encode("ASCII", str, "?"); }
std::string DoEncoding::GetStringASCII(std::span<const std::uint8_t> data) { return Decode("ASCII", data, 1, "?"); }

std::string DoEncoding::ConvertToString(std::span<const std::uint8_t> data) {
    return hex::Encode(data, hex::Case::Upper, '-');
}

Bytes DoEncoding::ToMD5(std::span<const std::uint8_t> data) { return Digest(EVP_md5(), data); }
Bytes DoEncoding::ToSHA1(std::span<const std::uint8_t> data) { return Digest(EVP_sha1(), data); }
Bytes DoEncoding::ToSHA256(std::span<const std::uint8_t> data) { return Digest(EVP_sha256(), data); }

std::string DoEncoding::ToBase64(std::span<const std::uint8_t> data) {
    // Each started group of 3 bytes gives 4 characters, and EVP_EncodeBlock adds a terminating
    // NUL: 4 bytes need 8 + 1. The resize below drops the NUL.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                        static_cast<int>(data.size()));
    out.resize(static_cast<size_t>(written));
    return out;
}

Bytes DoEncoding::FromBase64(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') clean.push_back(c);
    if (clean.size() % 4 != 0) throw std::invalid_argument("FromBase64: the length is not a multiple of four");
    size_t padding = 0;
    for (size_t i = 0; i < clean.size(); ++i) {
        const char c = clean[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                              c == '/';
        if (c == '=') {
            // Padding: only the last one or two characters.
            if (i + 2 < clean.size() || (i + 2 == clean.size() && clean.back() != '='))
                throw std::invalid_argument("FromBase64: misplaced padding");
            ++padding;
        } else if (!alphabet || padding != 0) {
            throw std::invalid_argument("FromBase64: not a Base64 character");
        }
    }
    if (clean.empty()) return {};
    Bytes out(clean.size() / 4 * 3);
    const int decoded = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                                        static_cast<int>(clean.size()));
    if (decoded < 0) throw std::invalid_argument("FromBase64: not Base64");
    // EVP_DecodeBlock counts padding as zero bytes, so TQ== decodes to 3 and its 2 padding
    // characters are taken off, leaving 1.
    out.resize(static_cast<size_t>(decoded) - padding);
    return out;
}

}  // namespace KestFramework
