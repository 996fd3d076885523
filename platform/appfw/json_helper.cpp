/*
 * Routes JSON calls to the installed helper, or to a built-in one that just calls the record's own
 * functions.
 */
#include "appfw/json_helper.h"

namespace appfw {
namespace {

class BuiltinJsonHelper : public IJsonHelper {
public:
    std::string ToJson(const JsonRecord& r) override { return r.write(r.object); }
    std::string ToObject(const JsonRecord& r, std::string_view text) override { return r.read(r.object, text); }
};

BuiltinJsonHelper builtin;
IJsonHelper* installed = nullptr;

}  // namespace

void Json::SetJsonHelper(IJsonHelper* helper) { installed = helper; }
// Chosen on every call, so a change of helper takes effect at once.
IJsonHelper& Json::Helper() { return installed ? *installed : builtin; }

}  // namespace appfw
