#include "ref_cloud.h"

#include <stdexcept>

#include "annotation_service.h"
#include "arengine/localization_protocol.h"
#include "file_service.h"
#include "fileio/fileio.h"
#include "localization_service.h"
#include "localizer.h"
#include "pack.h"
#include "transport.h"

namespace refcloud {

namespace fs = std::filesystem;

// The pack, the services made from it and the transport in front of them.
class RefCloud::Impl {
public:
    // Listen comes last because its callback uses all the services through `this`. The file
    // service takes the base URL and port before that, so the transport must know both once it is
    // constructed.
    explicit Impl(const Options& options)
        : pack(Pack::Load(options.packDir)),
          localization(pack, options.localizer, options.maxConcurrent, options.timestampWindow),
          transport(options, pack.certificateHosts),
          files(pack, transport.BaseUrl(), transport.Port(), options.timestampWindow),
          annotations(pack, files, options.timestampWindow) {
        transport.Listen([this](const ServiceRequest& request) { return Route(request); });
    }
    // The transport stops (joining every worker) before any service it routes to goes away.
    ~Impl() { transport.Stop(); }

    // The localization path is matched first and exactly, as it alone takes POST; a GET there gets
    // 405 and never reaches the file service. Whatever fits neither prefix goes to the file
    // service with its full path, while the other two handlers get only the rest:
    // "/assetslibrary/abc" passes on "abc".
    Reply Route(const ServiceRequest& req) {
        if (req.path == vistrel::kLocalizationPath) {
            if (req.method != "POST") return ErrorReply(405, "method not allowed");
            return localization.Localize(req);
        }
        if (req.method != "GET" && req.method != "HEAD") return ErrorReply(405, "method not allowed");
        static constexpr std::string_view kContent = "/assetslibrary/";
        static constexpr std::string_view kAnnotation = "/cls/arannotation/";
        if (req.path.starts_with(kContent)) return files.ContentInfo(req, std::string(req.path.substr(kContent.size())));
        if (req.path.starts_with(kAnnotation))
            return annotations.Info(req, std::string(req.path.substr(kAnnotation.size())));
        return files.File(std::string(req.path));
    }

    // Members are built in this order and destroyed in reverse. The pack comes first since the
    // others are made from it, and the transport precedes the file service, which needs its port.
    // On destruction the file and annotation services would thus go before the transport, hence
    // the Stop in the destructor.
    const Pack pack;
    LocalizationService localization;
    Transport transport;
    FileService files;
    AnnotationService annotations;
};

// An exception from Pack::Load passes through here, so a RefCloud exists only for a pack that
// loaded.
RefCloud::RefCloud(Options options) : impl_(std::make_unique<Impl>(options)) {}

// ~Impl stops the transport again, and a caller may have used Stop() before, so Transport::Stop
// has to bear repeated calls.
RefCloud::~RefCloud() { impl_->transport.Stop(); }

int RefCloud::Port() const { return impl_->transport.Port(); }
std::string RefCloud::BaseUrl() const { return impl_->transport.BaseUrl(); }
fs::path RefCloud::CaFile() const { return impl_->transport.CaFile(); }
// Starts with a dot because a host label goes in front: port 8443 gives ".localhost:8443".
std::string RefCloud::AnnotationHostRemainder() const { return ".localhost:" + std::to_string(Port()); }

Deployment RefCloud::GetDeployment() const {
    const Pack& pack = impl_->pack;
    // The empty fallback is only a guard, since Load refuses a pack that lacks one of these ids.
    auto id = [&](const char* name) {
        const auto it = pack.configContentIds.find(name);
        return it == pack.configContentIds.end() ? std::string() : it->second;
    };
    Deployment d;
    d.contentServiceUrl = BaseUrl();
    d.contentKey = pack.contentKey;
    d.contentSecret = pack.contentSecret;
    // Filled by position, in the same order as kConfigNames; swapping two would hand out the wrong
    // ids without an error.
    d.configContentIds = {id("RegionDatas"), id("MapInfoConfig"), id("ContentsConfig"), id("DevicesConfig"),
                          id("DebugRegionDatas")};
    d.annotationHostRemainder = AnnotationHostRemainder();
    d.caFile = CaFile().string();
    d.websiteUrl = BaseUrl() + "/site";
    return d;
}

// Mode 0600 limits the file to its owner, because it contains the content secret. An empty string
// from the writer means success; anything else is thrown with the file name.
void RefCloud::WriteDeployment(const fs::path& file) const {
    if (const std::string error = fileio::WriteFileAtomic(file, Halvane::DeploymentJson(GetDeployment()) + "\n", 0600);
        !error.empty())
        throw std::runtime_error("cannot write " + file.string() + ": " + error);
}

std::vector<PlaceCredentials> RefCloud::Places() const { return impl_->annotations.Places(); }

std::string RefCloud::AddFile(const std::string& urlPath, const fs::path& diskPath) {
    return impl_->files.AddFile(urlPath, diskPath);
}

std::string RefCloud::AddContent(const std::string& contentId, const fs::path& diskPath, std::int64_t modified) {
    return impl_->files.AddContent(contentId, diskPath, modified);
}

bool RefCloud::SetContentModified(const std::string& contentId, std::int64_t modified) {
    return impl_->files.SetContentModified(contentId, modified);
}

void RefCloud::SetLocalizer(std::shared_ptr<Localizer> localizer) {
    impl_->localization.SetLocalizer(std::move(localizer));
}

void RefCloud::SetMinRequestInterval(const std::string& place, int milliseconds) {
    impl_->localization.SetMinRequestInterval(place, milliseconds);
}

// Faults are kept by the transport under a request path, so setting or clearing them leaves the
// services and the pack unchanged.
void RefCloud::SetFault(const std::string& path, const Fault& fault) { impl_->transport.Faults().Set(path, fault); }
void RefCloud::ClearFault(const std::string& path) { impl_->transport.Faults().Clear(path); }
void RefCloud::ClearFaults() { impl_->transport.Faults().ClearAll(); }

std::vector<RequestLogEntry> RefCloud::RequestLog() const { return impl_->transport.Log().Entries(); }
void RefCloud::ClearRequestLog() { impl_->transport.Log().Clear(); }

ConnectionStats RefCloud::Connections() const { return impl_->transport.Connections(); }

// Ends only the transport; the services and the request log remain until the object is destroyed.
void RefCloud::Stop() { impl_->transport.Stop(); }

}  // namespace refcloud
