#pragma once
// The localization service's wire format, shared by the cloud localizer filter (client) and
// the development cloud (server). refcloud/README.md describes it for people.
//
//   POST <ServerAddress>/vasta/v1/localize?appId=A&apiKey=K&bodySha256=H&timestamp=T&signature=S
//   Content-Type: application/octet-stream
//
// Query: `timestamp` is milliseconds since 1970; `bodySha256` the lower-case hex SHA-256 of
// the body, so the signature covers the image and its metadata too; `signature` the
// lower-case hex SHA-256 of every other key followed by its value, keys in ascending order,
// then the place's API secret (the scheme of the annotation service).
//
// Body: the 4 bytes "HVLQ", a u32 little-endian length N, N bytes of metadata JSON, then the
// frame as one JPEG stream to the end of the body. Metadata:
//   {"version":1,"timestamp":<frame capture time, ns>,"width":W,"height":H,
//    "intrinsics":{"fx":..,"fy":..,"cx":..,"cy":..},          // pixels of the sent image
//    "devicePose":{"position":[x,y,z],"rotation":[x,y,z,w]},  // camera in the session's world
//    "tracking":0|1|2}
//
// Answer (HTTP 200, application/json):
//   {"status":"Found"|"NotFound"|"UnknownError","timestamp":<the request's frame timestamp>,
//    "blocks":[{"id":"..","name":"..","timestamp":"..",
//               "pose":{"position":[x,y,z],"rotation":[x,y,z,w]}}],   // camera from block
//    "calculationDuration":<seconds the server spent>,"errorMessage":".."}
// An answer is refused as malformed when a Found names no block, a pose's coordinate lies
// more than kMaxAnswerDistanceM from the camera, or its rotation's length is outside
// kMinAnswerRotationLength..kMaxAnswerRotationLength (a rotation is normalised when read).
// Refusals: 400 (malformed body), 401 (signature, key or app id), 429 with status
// "RequestIntervalTooLow" (a client's requests to the place closer together than the
// place's minimum interval), 5xx.
// Error bodies are {"statusCode":N,"msg":"..","status":".."}.
//
// Poses on the wire are right-handed (x right, y up, the camera looking along -z); the
// functions below take and give the engine's left-handed poses and convert at this edge.
// A found block's pose is relative to the camera that took the frame, so the client puts it
// into the session at (device pose at capture) x (camera from block): a late answer still
// places the block where it was seen.
#include "arengine/camera_parameters.h"
#include "arengine/pose.h"
#include "arengine/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel {

inline constexpr std::string_view kLocalizationPath = "/vasta/v1/localize";
inline constexpr int kLocalizationProtocolVersion = 1;

enum class VastaTrackerLocalizationStatus {
    Found = 0,
    NotFound = 1,
    RequestTimeout = 2,
    RequestIntervalTooLow = 3,
    UnknownError = 4,
};

std::string_view StatusName(VastaTrackerLocalizationStatus s);
std::optional<VastaTrackerLocalizationStatus> ParseStatusName(std::string_view name);

struct LocalizationRequest {
    std::uint64_t timestampNs = 0;
    int width = 0, height = 0;
    Intrinsics intrinsics;
    Pose devicePose;  // engine convention
    int tracking = 2;
    std::string jpeg;
};

struct LocalizedBlock {
    std::string id;
    std::string name;
    std::string timestamp;
    Pose cameraFromBlock;  // engine convention
};

struct LocalizationAnswer {
    VastaTrackerLocalizationStatus status = VastaTrackerLocalizationStatus::NotFound;
    std::uint64_t timestampNs = 0;
    std::vector<LocalizedBlock> blocks;
    std::optional<double> calculationDuration;  // seconds
    std::string errorMessage;
};

std::string EncodeLocalizationRequestBody(const LocalizationRequest& request);
Result<LocalizationRequest> DecodeLocalizationRequestBody(std::string_view body);

// What an answer's poses may hold (see the answer above).
inline constexpr double kMaxAnswerDistanceM = 10000;
inline constexpr double kMinAnswerRotationLength = 1e-3;
inline constexpr double kMaxAnswerRotationLength = 1e3;

std::string EncodeLocalizationAnswer(const LocalizationAnswer& answer);
Result<LocalizationAnswer> DecodeLocalizationAnswer(std::string_view json);

// Lower-case hex SHA-256.
std::string Sha256Hex(std::string_view bytes);

// The signed query (without "?") of a request with this body.
std::string SignLocalizationQuery(std::string_view appId, std::string_view apiKey, std::string_view apiSecret,
                                  std::int64_t timestampMs, std::string_view body);

}  // namespace vistrel
