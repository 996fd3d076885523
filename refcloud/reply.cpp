/*
 * Turns a status and a message into a JSON reply; the HTTP status and the body's statusCode come
 * from the same argument, so they cannot disagree.
 */
#include "reply.h"

#include <tuple>

#include "records/writer.h"

namespace refcloud {

namespace {

struct ErrorBody {
    int statusCode = 0;
    std::string msg;

    static constexpr auto Fields() {
        return std::make_tuple(records::Field("statusCode", &ErrorBody::statusCode),
                               records::Field("msg", &ErrorBody::msg));
    }
};

}  // namespace

Reply ErrorReply(int status, const std::string& msg) {
    Reply r;
    r.status = status;
    r.body = records::ToJson(ErrorBody{status, msg});
    return r;
}

}  // namespace refcloud
