/*
 * Checks signed queries without percent-decoding them, so the hash covers the bytes the client
 * sent. ParseRawQuery yields the pairs; CheckSigned then tests the timestamp and compares the
 * given signature with the one ComputeSignature derives from the same pairs. The functions share
 * no state.
 */
#include "signing.h"
#include "hex/hex.h"
#include "wallclock/wallclock.h"

#include <algorithm>
#include <set>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace refcloud {

std::string ComputeSignature(const QueryParams& params, std::string_view secret) {
    std::vector<const std::pair<std::string, std::string>*> sorted;
    for (const auto& p : params) {
        if (p.first != "signature") sorted.push_back(&p);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    // The pairs b=2 and a=1 with the secret "s" give the text "a1b2s".
    std::string text;
    for (const auto* p : sorted) {
        text += p->first;
        text += p->second;
    }
    text += secret;

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    return hex::Encode(std::span<const std::uint8_t>(digest, length));
}

bool ParseRawQuery(std::string_view query, QueryParams& out) {
    out.clear();
    std::set<std::string, std::less<>> seen;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto part = query.substr(0, amp);
        // Without the npos test, amp + 1 would wrap to 0 on the last part and the loop would never
        // end.
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (part.empty()) continue;
        // Only the first "=" splits, so "a=b=c" gives the value "b=c" and "a=" an empty one.
        const auto eq = part.find('=');
        if (eq == std::string_view::npos) return false;
        std::string key(part.substr(0, eq));
        if (!seen.insert(key).second) return false;
        out.emplace_back(std::move(key), std::string(part.substr(eq + 1)));
    }
    return true;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    // Unequal lengths return at once; only the contents are compared in constant time.
    if (a.size() != b.size()) return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The pointer refers into `params` and is valid only while that vector is unchanged.
const std::string* FindParam(const QueryParams& params, std::string_view key) {
    for (const auto& [k, v] : params) {
        if (k == key) return &v;
    }
    return nullptr;
}

namespace {

bool ParseTimestamp(const std::string& text, std::int64_t& out) {
    // Eighteen digits stay below the 64-bit limit of about 9.2e18, so neither the sum below nor
    // the caller's subtraction can overflow.
    if (text.empty() || text.size() > 18) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

}  // namespace

std::optional<std::string> CheckSigned(const QueryParams& params, std::string_view secret,
                                       std::chrono::milliseconds window) {
    const std::string* ts = FindParam(params, "timestamp");
    const std::string* sig = FindParam(params, "signature");
    if (!ts || !sig) return "missing timestamp or signature";
    std::int64_t t = 0;
    if (!ParseTimestamp(*ts, t)) return "malformed timestamp";
    const std::int64_t skew = wallclock::NowMs() - t;
    // The limit itself is accepted: with a window of 600000 ms, a skew of 600000 passes and 600001
    // is refused.
    if (skew > window.count() || -skew > window.count()) {
        return "timestamp outside the accepted window";
    }
    if (!ConstantTimeEquals(*sig, ComputeSignature(params, secret))) return "signature mismatch";
    return std::nullopt;
}

}  // namespace refcloud
