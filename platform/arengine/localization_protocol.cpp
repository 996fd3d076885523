/*
 * Turns localization requests and answers into their wire form and back, and signs the query that
 * goes with a request. Encoders mirror each engine pose into wire convention and decoders mirror
 * it back, so callers see only engine poses. The decoders treat their input as foreign: lengths,
 * number types, ranges and quaternion lengths are tested before use, and the helpers report a bad
 * value by throwing. Each decoder catches that and returns a failed Result with a readable
 * message. No state is kept between calls.
 */
#include "arengine/localization_protocol.h"
#include "hex/hex.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

namespace vistrel {
namespace {

using nlohmann::json;
// The four characters have no terminating zero, so the length 4 must be given wherever they are
// compared or appended.
constexpr char kBodyMagic[4] = {'H', 'V', 'L', 'Q'};
// 65536 bytes; decoding refuses a larger claimed length before any JSON is parsed.
constexpr std::size_t kMaxMetadata = 64 * 1024;

// PoseFromJson applies the same MirrorZ on the way in, so a change of convention here has to be
// made there too. The rotation is written with w last.
json PoseJson(const Pose& enginePose) {
    const Pose p = MirrorZ(enginePose);
    return json{{"position", {p.position.x, p.position.y, p.position.z}},
                {"rotation", {p.rotation.x, p.rotation.y, p.rotation.z, p.rotation.w}}};
}

// An integer field within T's range. The library converts whatever number a value holds with
// a plain cast, which cuts a fraction and is undefined for a float beyond T's range; both
// arrive from the other side of the wire, so they are refused instead.
template <class T>
T IntegerField(const json& object, const char* key) {
    const json& v = object.at(key);
    // Unsigned is tested first because the library's is_number_integer is also true for unsigned
    // values. A parsed non-negative integer is held as unsigned, which keeps timestamps above the
    // signed 64-bit maximum intact.
    if (v.is_number_unsigned()) {
        if (const auto u = v.get<std::uint64_t>(); std::in_range<T>(u)) return static_cast<T>(u);
    } else if (v.is_number_integer()) {
        // Negative numbers arrive here: -1 is taken for an int but refused for a std::uint64_t. A
        // float such as 2.0 matches neither branch and falls through to the throw.
        if (const auto i = v.get<std::int64_t>(); std::in_range<T>(i)) return static_cast<T>(i);
    }
    throw std::invalid_argument(fmt::format("\"{}\" must be an integer from {} to {}, not {}", key,
                                            std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), v.dump()));
}

// A pose's number as a double: converting a JSON number beyond a float's range straight to
// float is undefined, and its square can overflow a float even when it fits.
double PoseNumber(const json& v) {
    if (!v.is_number()) throw std::invalid_argument("a pose's values must be numbers");
    const double d = v.get<double>();
    if (!std::isfinite(d)) throw std::invalid_argument("a pose is not finite");
    return d;
}

// Throws json exceptions on a wrong shape; callers turn them into readable failures.
// `maxDistance`: how far from the camera its position may be (a block's pose is relative to
// the camera; a device's pose in its session has no such bound).
Pose PoseFromJson(const json& j, double maxDistance = std::numeric_limits<double>::infinity()) {
    const auto& pos = j.at("position");
    const auto& rot = j.at("rotation");
    if (!pos.is_array() || pos.size() != 3 || !rot.is_array() || rot.size() != 4)
        throw std::invalid_argument("a pose needs position[3] and rotation[4]");
    double position[3], rotation[4];
    for (int i = 0; i < 3; ++i) {
        position[i] = PoseNumber(pos[i]);
        // The bound holds for each axis, not for the straight-line distance: with 10000, a
        // position of (9000, 9000, 9000) passes. With the default of infinity the test is never
        // true.
        if (std::abs(position[i]) > maxDistance)
            throw std::invalid_argument(
                fmt::format("a pose's position {} is more than {} m from the camera", position[i], maxDistance));
    }
    double length = 0;
    for (int i = 0; i < 4; ++i) {
        rotation[i] = PoseNumber(rot[i]);
        length += rotation[i] * rotation[i];
    }
    length = std::sqrt(length);
    // Written as a negated range so that a sum that overflowed to infinity fails as well. The
    // lower bound keeps an all-zero rotation away from the division below.
    if (!(length >= kMinAnswerRotationLength && length <= kMaxAnswerRotationLength))
        throw std::invalid_argument(fmt::format("a pose's rotation is not a unit quaternion (length {}, {} to {} taken)",
                                                length, kMinAnswerRotationLength, kMaxAnswerRotationLength));
    Pose p;
    p.position = {static_cast<float>(position[0]), static_cast<float>(position[1]), static_cast<float>(position[2])};
    // The constructor takes w first while the wire has it last, hence index 3 in front. Dividing
    // by the length normalises: [0, 0, 0, 2] has length 2 and becomes w = 1.
    p.rotation = engine::Quaternion(static_cast<float>(rotation[3] / length), static_cast<float>(rotation[0] / length),
                                    static_cast<float>(rotation[1] / length), static_cast<float>(rotation[2] / length));
    return MirrorZ(p);
}

}  // namespace

// These strings are wire text that ParseStatusName compares exactly, so renaming one breaks peers
// that still use the old name. A value outside the enum reads as UnknownError.
std::string_view StatusName(VastaTrackerLocalizationStatus s) {
    switch (s) {
    case VastaTrackerLocalizationStatus::Found: return "Found";
    case VastaTrackerLocalizationStatus::NotFound: return "NotFound";
    case VastaTrackerLocalizationStatus::RequestTimeout: return "RequestTimeout";
    case VastaTrackerLocalizationStatus::RequestIntervalTooLow: return "RequestIntervalTooLow";
    case VastaTrackerLocalizationStatus::UnknownError: return "UnknownError";
    }
    return "UnknownError";
}

std::optional<VastaTrackerLocalizationStatus> ParseStatusName(std::string_view name) {
    // The bound must follow the highest enum value; a status added after 4 would be encoded but
    // never parsed until it is raised.
    for (int i = 0; i <= 4; ++i) {
        const auto s = static_cast<VastaTrackerLocalizationStatus>(i);
        if (StatusName(s) == name) return s;
    }
    return std::nullopt;
}

// Only the metadata gets a length; the image simply runs to the end of the body, so nothing may be
// appended after it.
std::string EncodeLocalizationRequestBody(const LocalizationRequest& r) {
    const json meta{{"version", kLocalizationProtocolVersion},
                    {"timestamp", r.timestampNs},
                    {"width", r.width},
                    {"height", r.height},
                    {"intrinsics", {{"fx", r.intrinsics.fx}, {"fy", r.intrinsics.fy}, {"cx", r.intrinsics.cx},
                                    {"cy", r.intrinsics.cy}}},
                    {"devicePose", PoseJson(r.devicePose)},
                    {"tracking", r.tracking}};
    const std::string text = meta.dump();
    std::string body(kBodyMagic, 4);
    const auto n = static_cast<std::uint32_t>(text.size());
    // Lowest byte first, whatever the machine's own order: 300 is written as 2c 01 00 00.
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
    body += text;
    body += r.jpeg;
    return body;
}

Result<LocalizationRequest> DecodeLocalizationRequestBody(std::string_view body) {
    using R = Result<LocalizationRequest>;
    // The size test must come first: the subtraction of 8 below is unsigned and would wrap for a
    // shorter body.
    if (body.size() < 8 || std::memcmp(body.data(), kBodyMagic, 4) != 0) return R::Fail("not a localization request body");
    std::uint32_t n = 0;
    // Going through unsigned char stops a byte of 0x80 or more from being sign-extended and
    // setting the higher bits of n.
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(body[4 + i])) << (8 * i);
    if (n > kMaxMetadata || n > body.size() - 8) return R::Fail("metadata length out of range");
    LocalizationRequest r;
    try {
        const json meta = json::parse(body.substr(8, n));
        // Checked ahead of the other fields, so another version is reported as such and not as a
        // missing or malformed field.
        if (meta.at("version") != kLocalizationProtocolVersion)
            return R::Fail(fmt::format("unsupported request version {}", meta.at("version").dump()));
        r.timestampNs = IntegerField<std::uint64_t>(meta, "timestamp");
        r.width = IntegerField<int>(meta, "width");
        r.height = IntegerField<int>(meta, "height");
        const auto& in = meta.at("intrinsics");
        r.intrinsics = {in.at("fx").get<double>(), in.at("fy").get<double>(), in.at("cx").get<double>(),
                        in.at("cy").get<double>()};
        r.devicePose = PoseFromJson(meta.at("devicePose"));
        // A request without the field counts as 2, the same default LocalizationRequest has.
        r.tracking = meta.contains("tracking") ? IntegerField<int>(meta, "tracking") : 2;
    } catch (const std::exception& e) {
        return R::Fail(std::string("malformed request metadata: ") + e.what());
    }
    if (r.width <= 0 || r.height <= 0 || r.width > 8192 || r.height > 8192) return R::Fail("image size out of range");
    // The length check above guarantees 8 + n is at most the body's size, so substr cannot throw;
    // when they are equal the image is empty and is refused next.
    r.jpeg.assign(body.substr(8 + n));
    if (r.jpeg.empty()) return R::Fail("no image in the request");
    return R::Ok(std::move(r));
}

std::string EncodeLocalizationAnswer(const LocalizationAnswer& a) {
    json blocks = json::array();
    for (const auto& b : a.blocks)
        blocks.push_back({{"id", b.id}, {"name", b.name}, {"timestamp", b.timestamp}, {"pose", PoseJson(b.cameraFromBlock)}});
    json j{{"status", StatusName(a.status)}, {"timestamp", a.timestampNs}, {"blocks", std::move(blocks)}};
    // Left out when absent, so the decoder can tell an unreported duration from one of zero.
    if (a.calculationDuration) j["calculationDuration"] = *a.calculationDuration;
    if (!a.errorMessage.empty()) j["errorMessage"] = a.errorMessage;
    return j.dump();
}

// One bad block refuses the whole answer: a throw from any of them leaves the loop, and the blocks
// already read are dropped with it.
Result<LocalizationAnswer> DecodeLocalizationAnswer(std::string_view text) {
    using R = Result<LocalizationAnswer>;
    LocalizationAnswer a;
    try {
        const json j = json::parse(text);
        if (!j.is_object()) return R::Fail("malformed answer: not a JSON object");
        const auto status = ParseStatusName(j.at("status").get<std::string>());
        if (!status) return R::Fail("malformed answer: unknown status " + j.at("status").dump());
        a.status = *status;
        a.timestampNs = j.contains("timestamp") ? IntegerField<std::uint64_t>(j, "timestamp") : 0;
        if (j.contains("blocks")) {
            for (const auto& b : j.at("blocks")) {
                LocalizedBlock block;
                block.id = b.at("id").get<std::string>();
                // Name and timestamp may be missing and are then empty, but id and pose are
                // required. A present value that is not a string still throws.
                block.name = b.value("name", std::string());
                block.timestamp = b.value("timestamp", std::string());
                block.cameraFromBlock = PoseFromJson(b.at("pose"), kMaxAnswerDistanceM);
                a.blocks.push_back(std::move(block));
            }
        }
        // A Found that names no block would be taken as found and place nothing.
        if (a.status == VastaTrackerLocalizationStatus::Found && a.blocks.empty())
            return R::Fail("malformed answer: Found names no block");
        if (j.contains("calculationDuration")) a.calculationDuration = j.at("calculationDuration").get<double>();
        a.errorMessage = j.value("errorMessage", std::string());
    } catch (const std::exception& e) {
        return R::Fail(std::string("malformed answer: ") + e.what());
    }
    return R::Ok(std::move(a));
}

// EVP_Digest hashes in one call and sets len to 32 for SHA-256, which gives 64 hex characters.
std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    return hex::Encode(std::span<const std::uint8_t>(digest, len));
}

// Pass exactly the bytes that are posted, since their hash is signed. For app id A, key K, secret
// S and time 1000 the signed text is "apiKeyKappIdAbodySha256", the hash, then "timestamp1000S".
// The secret enters only that text and is not part of the returned query, whose own key order does
// not affect the signature.
std::string SignLocalizationQuery(std::string_view appId, std::string_view apiKey, std::string_view apiSecret,
                                  std::int64_t timestampMs, std::string_view body) {
    // Keys already in ascending order: apiKey, appId, bodySha256, timestamp.
    const std::string bodyHash = Sha256Hex(body);
    const std::string ts = std::to_string(timestampMs);
    std::string toSign;
    toSign.append("apiKey").append(apiKey).append("appId").append(appId);
    toSign.append("bodySha256").append(bodyHash).append("timestamp").append(ts).append(apiSecret);
    return fmt::format("appId={}&apiKey={}&bodySha256={}&timestamp={}&signature={}", appId, apiKey, bodyHash, ts,
                       Sha256Hex(toSign));
}

}  // namespace vistrel
