#include "cloud/vistrel_request.h"

#include "records/reader.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "cloud/cls_request.h"
#include "cloud/oc_config.h"
#include "cloud/oc_request.h"
#include "cloud/web_asset.h"
#include "engine/log.h"
#include "engine/web/download_handler_buffer.h"
#include "engine/web/web_request.h"
#include "records/guid.h"
#include "framework/util/do_encoding.h"
#include "tessel/tessel_decoder.h"

namespace Halvane::ConfigTool {
namespace {

using engine::WebRequest;

std::string BodyText(const WebRequest& request) {
    auto buffer = request.downloadHandlerAs<engine::DownloadHandlerBuffer>();
    return buffer ? buffer->text() : std::string();
}

bool Failed(const WebRequest& request) {
    const auto r = request.result();
    return r == WebRequest::Result::ConnectionError || r == WebRequest::Result::ProtocolError ||
           r == WebRequest::Result::DataProcessingError;
}

// One error line per failed cloud request: callers report the failure in their own words
// ("Request fail: ..."), which would otherwise lose the transport's text or the status.
void LogFailure(std::string_view operation, const WebRequest& request) {
    engine::Log::Error("VistrelRequest." + std::string(operation) + " error: " + engine::UrlForLog(request.url()) +
                       ": " + (request.error().empty() ? std::string("the request did not succeed") : engine::ShortText(request.error())));
}

// A place's annotation-set identifier goes into the path of the address: only a UUID text
// (or the "---" an empty one is sent as) may, so that no setting can reach another path.
bool IsAnnotationSetId(const std::string& id) {
    return id.empty() || id == "---" || (id.size() == 36 && records::Guid::Parse(id).has_value());
}

// The host goes between "https://" and the path: a name or address with an optional port
// and, for a service under a path prefix, plain path segments; nothing that could carry a
// user, a query, a fragment, an escape or a step up ("..").
bool IsHostName(const std::string& host) {
    if (host.empty()) return true;  // the default host
    if (host.size() > 512) return false;
    const size_t slash = host.find('/');
    const std::string authority = host.substr(0, slash);
    const size_t colon = authority.find(':');
    const std::string name = authority.substr(0, colon);
    if (name.empty() || name.front() == '.' || name.front() == '-') return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '.' || c == '-')) return false;
    if (colon != std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5) return false;
        for (unsigned char c : port)
            if (!std::isdigit(c)) return false;
        if (std::stoi(port) > 65535) return false;
    }
    if (slash == std::string::npos) return true;
    size_t at = slash;
    while (at < host.size()) {
        const size_t next = std::min(host.find('/', at + 1), host.size());
        const std::string segment = host.substr(at + 1, next - at - 1);
        if (segment.empty() || segment == "." || segment == "..") return false;
        for (unsigned char c : segment)
            if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '~')) return false;
        at = next;
    }
    return true;
}

bool SuccessStatus(const WebRequest& request) {
    const long code = request.responseCode();
    // file:// answers carry no status.
    return request.result() == WebRequest::Result::Success && (code == 0 || (code >= 200 && code < 300));
}

}  // namespace

void VistrelRequest::GetContentInfo(const std::string& contentID,
                                    std::function<void(const Vistrel::Network::OC::GetContentResult&)> onResult,
                                    FailCallback onFail) {
    auto request = std::make_shared<Vistrel::Network::OC::GetContentRequest>(OCConfig::ocConfig);
    request->contentId = contentID;
    // The completion step holds the request object: it lives until its reply is handled.
    request->Send(
        [request, onResult = std::move(onResult), onFail = std::move(onFail)](WebRequest& done) {
            if (done.result() == WebRequest::Result::Success) {
                const std::string text = BodyText(done);
                engine::Log::Info("===== content info: " + engine::ShortText(text, 4096));
                auto result = Vistrel::Network::OC::ReadGetContentResult(text);
                if (!result) {
                    // A page that is not the service's answer (a captive portal's, a proxy's)
                    // must not leave the caller waiting for ever: a map list for its
                    // configuration, a card for its picture.
                    const std::string error = "VistrelRequest.GetContentInfo error: the reply does not read as content "
                                              "information: " + engine::ShortText(result.ErrorText());
                    if (onFail) onFail(error);
                    throw std::runtime_error(error);
                }
                if (onResult) onResult(result.Value());
            } else if (Failed(done)) {
                LogFailure("GetContentInfo", done);
                if (onFail) onFail(done.error());
            }
        },
        nullptr);
}

void VistrelRequest::GetARAnnotationInfo(
    const std::string& clsID, const std::string& annotationID, const std::string& apiKey, const std::string& apiSecret,
    const std::string& host, std::function<void(const Vistrel::Network::CLS::GetARAnnotationResult&)> onFinish,
    ProgressCallback onProgress, FailCallback onFail) {
    std::string refused;
    if (!IsAnnotationSetId(annotationID))
        refused = "VistrelRequest.GetARAnnotationInfo error: the annotation-set identifier (AraID) \"" +
                  engine::ShortText(annotationID, 64) +
                  "\" is not a UUID text (8-4-4-4-12 hexadecimal digits); nothing is requested";
    else if (!IsHostName(host))
        refused = "VistrelRequest.GetARAnnotationInfo error: the annotation service's host (Host) \"" +
                  engine::ShortText(host, 64) + "\" is not a host name with an optional port and path; nothing is requested";
    if (!refused.empty()) {
        // The caller reports a failure itself; without one, the log is the only place.
        if (onFail) onFail(refused);
        else engine::Log::Error(refused);
        return;
    }
    auto request = std::make_shared<Vistrel::Network::CLS::GetARAnnotationRequest>(3);
    request->araId = annotationID;
    // The query lists the application id before the key, the order the service's clients send.
    request->AppId(clsID);
    request->ApiKey(apiKey);
    request->Host = host;
    request->ApiSecret = apiSecret;
    request->Send(
        [request, onFinish = std::move(onFinish), onFail = std::move(onFail)](WebRequest& done) {
            if (done.result() == WebRequest::Result::Success) {
                auto result = Vistrel::Network::CLS::ReadGetARAnnotationResult(BodyText(done));
                if (!result) {
                    const std::string error = "VistrelRequest.GetARAnnotationInfo error: the reply does not read as "
                                              "annotation information: " + engine::ShortText(result.ErrorText());
                    if (onFail) onFail(error);
                    throw std::runtime_error(error);
                }
                if (onFinish) onFinish(result.Value());
            } else {
                LogFailure("GetARAnnotationInfo", done);
                if (onFail) onFail(done.error());
            }
        },
        std::move(onProgress));
}

void VistrelRequest::GetTessel(const std::string& url,
                               std::function<void(const std::shared_ptr<Vistrel::Vasta::Tessel::ITessel>&)> onResult,
                               ProgressCallback onProgress, FailCallback onFail) {
    engine::Log::Info("=====VistrelCLSRequest.GetTessel ");
    Vistrel::WebAsset::GetAsset(
        url,
        [url, onResult = std::move(onResult), onFail = std::move(onFail)](const std::vector<std::uint8_t>* data,
                                                                          const WebRequest& done) {
            engine::Log::Info("=====VistrelCLSRequest.GetTessel GetAsset finish=>");
            // Told once: a caller that listens reports it itself; a second report of the same
            // failure by the runner would only repeat it.
            auto failed = [&onFail](const std::string& why) {
                if (!onFail) throw std::runtime_error(why);
                onFail(why);
            };
            if (!data) return failed("fail to get tessel");
            if (done.result() == WebRequest::Result::ProtocolError)
                return failed("fail to get tessel: " + done.error() + " (" + engine::UrlForLog(url) + ")");
            // Logged and decoded from the body itself: a large file is not copied on its way.
            // Only a body that is not UTF-8 is first made well-formed (bad bytes replaced).
            std::string repaired;
            const bool utf8 = records::IsUtf8({reinterpret_cast<const char*>(data->data()), data->size()});
            if (!utf8) repaired = KestFramework::DoEncoding::GetStringUTF8(*data);
            const records::JsonText text = utf8 ? records::JsonText(*data) : records::JsonText(repaired);
            engine::Log::Info("=====VistrelCLSRequest.GetTessel GetAsset finish: ", text.Text());
            auto tessel = Vistrel::Vasta::Tessel::TesselDecoder::Decode(text);
            // The caller learns why: a damaged file must not look like a request that never answers.
            if (!tessel) return failed(engine::ShortText(tessel.ErrorText()));
            if (onResult) onResult(tessel.Value());
        },
        std::move(onProgress));
}

void VistrelRequest::GetAsset(const std::string& url,
                              std::function<void(const std::vector<std::uint8_t>& data)> completeCallback,
                              ProgressCallback progressCallback, FailCallback onFail) {
    Vistrel::WebAsset::GetAsset(
        url,
        [completeCallback = std::move(completeCallback), onFail = std::move(onFail)](const std::vector<std::uint8_t>* data) {
            if (data) {
                if (completeCallback) completeCallback(*data);
            } else if (onFail) {
                onFail("get content data fail");
            }
        },
        std::move(progressCallback));
}

void VistrelRequest::GetSuccessAsset(const std::string& url,
                                     std::function<void(const std::vector<std::uint8_t>& data)> completeCallback,
                                     ProgressCallback progressCallback, FailCallback onFail) {
    Vistrel::WebAsset::GetAsset(
        url,
        [completeCallback = std::move(completeCallback), onFail = std::move(onFail)](
            const std::vector<std::uint8_t>* data, const WebRequest& done) {
            if (data && SuccessStatus(done)) {
                if (completeCallback) completeCallback(*data);
                return;
            }
            if (!onFail) return;
            if (!done.error().empty()) onFail(done.error());
            else onFail("HTTP status " + std::to_string(done.responseCode()));
        },
        std::move(progressCallback));
}

}  // namespace Halvane::ConfigTool
