#pragma once
// The application's JSON helper for the framework: the configuration files' reading rules
// (exact key, then ignoring case; unknown keys ignored; missing keys keep defaults) and the
// compact writing rule.
#include "appfw/json_helper.h"

namespace Halvane {

class NetJsonHelper : public appfw::IJsonHelper {
public:
    static NetJsonHelper& Instance();
    std::string ToJson(const appfw::JsonRecord& record) override { return record.write(record.object); }
    std::string ToObject(const appfw::JsonRecord& record, std::string_view text) override {
        return record.read(record.object, text);
    }
};

}  // namespace Halvane
