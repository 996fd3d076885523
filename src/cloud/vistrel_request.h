#pragma once
// What the rest of the app calls to reach the cloud: content information, annotation
// information, plain downloads and annotation files. Every call makes its own request
// object; every callback runs on the main thread from the Invoker's walk; empty
// callbacks are skipped. Exceptions thrown by a callback are logged as errors.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/cloud_records.h"
#include "tessel/tessel.h"

namespace Halvane::ConfigTool {

class VistrelRequest {
public:
    using FailCallback = std::function<void(const std::string& error)>;
    using ProgressCallback = std::function<void(float progress)>;

    // Asks the content service (OCConfig::ocConfig) for `contentID`. On success logs
    // "===== content info: " + the reply text and calls onResult with the reply read as a
    // GetContentResult. On a connection error, an HTTP error status or a data-processing
    // error logs one error naming the operation, the address (without its query) and the
    // request's error text, and calls onFail with that text. A reply that does not read as the
    // record (a portal's or a proxy's page) calls onFail with the reader's text, which is
    // logged as an error too.
    static void GetContentInfo(const std::string& contentID,
                               std::function<void(const Vistrel::Network::OC::GetContentResult&)> onResult,
                               FailCallback onFail);

    // Asks the annotation service (API version 3; `host`, or the default host when empty)
    // for the annotation set `annotationID` of the place whose localizer application id is
    // `clsID`, signed with its `apiKey` and `apiSecret`. onFinish gets the reply read as a
    // GetARAnnotationResult; onFail the request's error text for any failed request (also
    // logged as an error with the operation and the address, without its query). A
    // reply that does not read as the record calls onFail with the reader's text, which
    // is logged as an error too.
    static void GetARAnnotationInfo(const std::string& clsID, const std::string& annotationID,
                                    const std::string& apiKey, const std::string& apiSecret, const std::string& host,
                                    std::function<void(const Vistrel::Network::CLS::GetARAnnotationResult&)> onFinish,
                                    ProgressCallback onProgress, FailCallback onFail);

    // Downloads the annotation file at `url` and decodes it (TesselDecoder). Each failure is
    // told once: to onFail when given (the caller reports it), else as an error the runner
    // logs. A failed connection is "fail to get tessel"; an answer with an HTTP error status
    // (a missing file) is "fail to get tessel: " + the status line + the address, and is not
    // decoded (an error page is no annotation file); a body the decoder rejects gives the
    // decoder's text.
    static void GetTessel(const std::string& url,
                          std::function<void(const std::shared_ptr<Vistrel::Vasta::Tessel::ITessel>&)> onResult,
                          ProgressCallback onProgress, FailCallback onFail);

    // Downloads `url`: completeCallback gets the body whatever the HTTP status; a failed
    // connection calls onFail with "get content data fail".
    static void GetAsset(const std::string& url, std::function<void(const std::vector<std::uint8_t>& data)> completeCallback,
                         ProgressCallback progressCallback, FailCallback onFail);

    // Downloads `url` where only an answer with a success status is the resource: an error
    // page (any status outside 200-299) calls onFail with the status line, a failed
    // connection with the transport's text. Used where a body must not be mistaken for
    // the resource (configuration copies read an error page's JSON as a valid record).
    static void GetSuccessAsset(const std::string& url,
                                std::function<void(const std::vector<std::uint8_t>& data)> completeCallback,
                                ProgressCallback progressCallback, FailCallback onFail);
};

}  // namespace Halvane::ConfigTool
