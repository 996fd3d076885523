#pragma once
// The records of the cloud services' replies, read with the configuration reading
// rules. Content service: {"result":{"modified":..,"resourceUrl":..,"key":..}};
// annotation service: {"result":{"tesselUrl":..}}; other keys are ignored.
//
// The status fields of VistrelApiResult are not part of the field lists, so reading
// never fills them: they keep their construction values.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "records/fields.h"
#include "records/result.h"

namespace Vistrel {

class WebResult {
public:
    virtual ~WebResult() = default;
    std::string Msg() const { return GetMsg(); }

protected:
    virtual std::string GetMsg() const { return {}; }
};

}  // namespace Vistrel

namespace Vistrel::Network {

class VistrelApiResult : public WebResult {
protected:
    std::int32_t statusCode = -999;
    std::int32_t status = -999;
    std::int32_t code = -999;
    std::string msg;
    std::string message;

    // msg when set, else message, else empty.
    std::string GetMsg() const override { return !msg.empty() ? msg : message; }
};

}  // namespace Vistrel::Network

namespace Vistrel::Network::OC {

class GetContentResult : public VistrelApiResult {
public:
    class Result {
    public:
        std::int64_t modified = 0;  // the stored object's modification time
        std::string resourceUrl;    // download address of the object
        std::string key;            // storage name; its last path segment is the file name

        static constexpr auto Fields() {
            return std::make_tuple(records::Field("modified", &Result::modified),
                                   records::Field("resourceUrl", &Result::resourceUrl),
                                   records::Field("key", &Result::key));
        }
    };

    Result result;

    static constexpr auto Fields() { return std::make_tuple(records::Field("result", &GetContentResult::result)); }
};

// Reads a content-service reply.
records::Result<GetContentResult> ReadGetContentResult(std::string_view text);

}  // namespace Vistrel::Network::OC

namespace Vistrel::Network::CLS {

class ARAnnotation {
public:
    std::string tesselUrl;  // download address of the annotation file

    static constexpr auto Fields() { return std::make_tuple(records::Field("tesselUrl", &ARAnnotation::tesselUrl)); }
};

class GetARAnnotationResult : public VistrelApiResult {
public:
    ARAnnotation result;

    static constexpr auto Fields() {
        return std::make_tuple(records::Field("result", &GetARAnnotationResult::result));
    }
};

// Reads an annotation-service reply.
records::Result<GetARAnnotationResult> ReadGetARAnnotationResult(std::string_view text);

}  // namespace Vistrel::Network::CLS
