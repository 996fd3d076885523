#pragma once
// The deployment file's record, the one definition of its schema: the viewer reads it
// (cloud/deployment.h, which also says what a valid file holds) and the development cloud
// writes it. Keys in this order:
//
//   {"contentServiceUrl":"https://127.0.0.1:PORT","contentKey":"<32 hex>",
//    "contentSecret":"<64 hex>",
//    "configContentIds":{"RegionDatas":"<uuid>","MapInfoConfig":"<uuid>",
//                        "ContentsConfig":"<uuid>","DevicesConfig":"<uuid>",
//                        "DebugRegionDatas":"<uuid>"},
//    "annotationHostRemainder":".localhost:PORT","caFile":"/abs/path/ca.pem",
//    "websiteUrl":"https://127.0.0.1:PORT/site"}
//
// Light on purpose (no reader, no validation): the development cloud links this and
// nothing else of the viewer.
#include <string>
#include <tuple>

#include "records/fields.h"

namespace Halvane {

// The content ids of the configuration files' cloud copies, under the file names'
// stems ("DebugRegionDatas": the debug region list).
struct DeploymentContentIds {
    std::string RegionDatas;
    std::string MapInfoConfig;
    std::string ContentsConfig;
    std::string DevicesConfig;
    std::string DebugRegionDatas;

    static constexpr auto Fields() {
        return std::make_tuple(records::Field("RegionDatas", &DeploymentContentIds::RegionDatas),
                               records::Field("MapInfoConfig", &DeploymentContentIds::MapInfoConfig),
                               records::Field("ContentsConfig", &DeploymentContentIds::ContentsConfig),
                               records::Field("DevicesConfig", &DeploymentContentIds::DevicesConfig),
                               records::Field("DebugRegionDatas", &DeploymentContentIds::DebugRegionDatas));
    }
    friend bool operator==(const DeploymentContentIds&, const DeploymentContentIds&) = default;
};

// contentKey and contentSecret are secret material: never log them. The viewer never
// writes this record; the development cloud writes its own (DeploymentJson).
struct Deployment {
    std::string contentServiceUrl;
    std::string contentKey;
    std::string contentSecret;
    DeploymentContentIds configContentIds;
    std::string annotationHostRemainder;
    std::string caFile;
    std::string websiteUrl;

    static constexpr auto Fields() {
        return std::make_tuple(records::Field("contentServiceUrl", &Deployment::contentServiceUrl),
                               records::Field("contentKey", &Deployment::contentKey),
                               records::Field("contentSecret", &Deployment::contentSecret),
                               records::Field("configContentIds", &Deployment::configContentIds),
                               records::Field("annotationHostRemainder", &Deployment::annotationHostRemainder),
                               records::Field("caFile", &Deployment::caFile),
                               records::Field("websiteUrl", &Deployment::websiteUrl));
    }
    friend bool operator==(const Deployment&, const Deployment&) = default;
};

// The file's text: compact JSON, keys in the order above, no line break at the end.
std::string DeploymentJson(const Deployment& deployment);

}  // namespace Halvane
