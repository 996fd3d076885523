/*
 * Computes the two values a signed query needs, a millisecond timestamp and a digest over the
 * parameters and the secret; neither keeps any state.
 */
#include "cloud/web_helper.h"

#include <algorithm>
#include <vector>

#include "framework/util/do_encoding.h"
#include "hex/hex.h"

namespace Vistrel::Network {

std::string WebHelper::GetTimestamp() { return GetTimestamp(std::chrono::system_clock::now()); }

// An instant 1.5 ms before the epoch gives "-2"; truncation would give "-1".
std::string WebHelper::GetTimestamp(std::chrono::system_clock::time_point at) {
    // floor, not truncation: an instant before the epoch still names the millisecond it lies in.
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(at.time_since_epoch());
    return std::to_string(ms.count());
}

std::string WebHelper::GenerateSignature(const QueryMap& dic, const std::string& secret) {
    std::vector<const QueryMap::value_type*> items;
    items.reserve(dic.size());
    for (const auto& item : dic) items.push_back(&item);
    // Sorting makes the digest independent of the map's own order. {b:2, a:1} with the secret "s"
    // is hashed as "a1b2s", without separators.
    std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->first < b->first; });

    std::string text;
    for (const auto* item : items) {
        text += item->first;
        text += item->second;
    }
    text += secret;

    const KestFramework::Bytes digest =
        KestFramework::DoEncoding::ToSHA256(KestFramework::DoEncoding::GetByteUTF8(text));
    return hex::Encode(digest);
}

}  // namespace Vistrel::Network
