/*
 * Chooses the request's host and sends the signed annotation query.
 */
#include "cloud/cls_request.h"

#include "cloud/cls_info.h"

namespace Vistrel::Network::CLS {

std::string CLSRequest::GetHost() const {
    // Worked out at each call, so a default remainder set after the request was built still
    // counts.
    return Host.empty() ? Service::CLSInfo::DefaultHost(APIVer) : Host;
}

bool GetARAnnotationRequest::Send(CompletedCallback completedCallback, ProgressCallback progressCallback) {
    return Get("https://" + GetHost() + "/cls/arannotation/" + AraID(), ApiSecret, &queryDic,
               std::move(completedCallback), std::move(progressCallback));
}

}  // namespace Vistrel::Network::CLS
