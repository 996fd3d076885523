#include "cloud/vistrel_request.h"

#include "records/reader.h"

#include <stdexcept>

#include "cloud/cls_request.h"
#include "cloud/oc_config.h"
#include "cloud/oc_request.h"
#include "cloud/web_asset.h"
#include "engine/log.h"
#include "engine/web/download_handler_buffer.h"
#include "engine/web/web_request.h"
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
            if (!tessel) return failed(tessel.ErrorText());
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
