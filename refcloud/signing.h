#pragma once
// The signature scheme of the content and annotation services, as the server checks it.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace refcloud {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Lower-case hexadecimal SHA-256 of every key followed by its value, keys in ascending
// byte order, then `secret`. A "signature" key in `params` is left out.
std::string ComputeSignature(const QueryParams& params, std::string_view secret);

// Splits a raw query ("a=1&b=2") into its pairs without percent-decoding: the clients
// sign the text they send, unencoded. Returns false when a key repeats or a part has no
// "=" (such a query cannot be verified unambiguously).
bool ParseRawQuery(std::string_view query, QueryParams& out);

// Comparison whose time does not depend on where the texts differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// The value of `key` in `params`, or null.
const std::string* FindParam(const QueryParams& params, std::string_view key);

// Checks the "timestamp" (milliseconds since 1970, within `window` of the server's clock in
// either direction) and the "signature" of a signed query; returns the refusal text, or
// nothing when the query is good. The caller checks the key the query names.
std::optional<std::string> CheckSigned(const QueryParams& params, std::string_view secret,
                                       std::chrono::milliseconds window);

}  // namespace refcloud
