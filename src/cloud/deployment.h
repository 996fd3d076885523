#pragma once
// The deployment settings: where the content service is and how to sign for it, the
// content ids of the configuration files' cloud copies, the annotation service's default
// host remainder, an extra trusted CA file and the web-site link of the main view. They
// live in one JSON file, never in code; its record (the file's keys and their order) is
// cloud/deployment_record.h, shared with the development cloud that writes one.
//
// Keys are read by the records rules (exact, then ignoring case; unknown keys ignored).
// Validity (LoadDeployment checks every rule; the first broken one is the error):
// - contentServiceUrl: "https://" (or "http://", for local tests) + host[:port], no
//   path, no trailing "/", no user info, query or fragment;
// - contentKey: 32 hexadecimal digits; contentSecret: 64 hexadecimal digits;
// - each of the five configContentIds: a lower-case UUID, 36 characters (8-4-4-4-12);
// - annotationHostRemainder: host-name characters with an optional ":port", such that
//   "clsv3" + it is a host[:port] (for example ".example.net" or ".localhost:8443");
// - caFile: empty (the system's trust store only), or the absolute path of a regular file;
// - websiteUrl: empty (no link), or an "https://" / "http://" address without spaces or
//   control characters.
// Error texts never repeat the key or the secret.
#include <filesystem>
#include <optional>
#include <string>

#include "cloud/deployment_record.h"
#include "records/result.h"

namespace Halvane {

// The first rule of the list above that `deployment` breaks (the message says what is
// wrong, the path names the key, e.g. "configContentIds.MapInfoConfig"), or nothing when
// it is valid.
std::optional<records::Error> ValidateDeployment(const Deployment& deployment);

// Reads and validates the file at `path`. A missing or unreadable file, text that does
// not read as the record, and an invalid setting each give an error whose message names
// `path`. Never throws.
records::Result<Deployment> LoadDeployment(const std::filesystem::path& path);

// Makes `deployment` (one that LoadDeployment accepted) the running one: the content
// service's key, secret and address (ConfigTool::OCConfig::ocConfig), the annotation
// service's default host remainder (CLSInfo::DefaultHost), the web system's extra CA file
// ("" drops an earlier one) and the content ids and web-site link (DeploymentSettings).
// Main thread.
void ApplyDeployment(const Deployment& deployment);

// What ApplyDeployment kept for the configuration items and the main menu. Empty values
// until a deployment is applied. Main thread.
class DeploymentSettings {
public:
    static bool IsApplied();
    static const DeploymentContentIds& ContentIds();
    static const std::string& WebsiteUrl();
};

}  // namespace Halvane
