#include "annotation_service.h"

#include <tuple>

#include "file_service.h"
#include "pack.h"
#include "records/writer.h"
#include "ref_cloud.h"
#include "signing.h"

namespace refcloud {

namespace {

struct AnnotationResult {
    std::string tesselUrl;

    static constexpr auto Fields() { return std::make_tuple(records::Field("tesselUrl", &AnnotationResult::tesselUrl)); }
};

struct AnnotationAnswer {
    AnnotationResult result;

    static constexpr auto Fields() { return std::make_tuple(records::Field("result", &AnnotationAnswer::result)); }
};

}  // namespace

AnnotationService::AnnotationService(const Pack& pack, const FileService& files,
                                     std::chrono::milliseconds timestampWindow)
    : pack_(pack), files_(files), window_(timestampWindow) {}

Reply AnnotationService::Info(const ServiceRequest& req, const std::string& id) const {
    const auto annotation = pack_.annotations.find(id);
    if (annotation == pack_.annotations.end()) return ErrorReply(404, "unknown annotation id");
    const PackPlace& place = pack_.places.at(annotation->second.place);
    QueryParams params;
    if (!ParseRawQuery(req.rawQuery, params)) return ErrorReply(401, "malformed query");
    const std::string* apiKey = FindParam(params, "apiKey");
    const std::string* appId = FindParam(params, "appId");
    if (!apiKey || !ConstantTimeEquals(*apiKey, place.apiKey)) return ErrorReply(401, "invalid apiKey");
    if (!appId || *appId != place.appId) return ErrorReply(401, "invalid appId");
    if (auto refusal = CheckSigned(params, place.apiSecret, window_)) return ErrorReply(401, *refusal);
    Reply r;
    r.body = records::ToJson(AnnotationAnswer{{files_.UrlFor("/files/" + annotation->second.file)}});
    return r;
}

std::vector<PlaceCredentials> AnnotationService::Places() const {
    std::vector<PlaceCredentials> out;
    for (const auto& [label, p] : pack_.places) {
        PlaceCredentials c{label, p.apiKey, p.apiSecret, p.appId, {}};
        for (const auto& [id, a] : pack_.annotations) {
            if (a.place == label) c.annotationIds.push_back(id);
        }
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace refcloud
