/*
 * Holds the one shared helper, built on the first call.
 */
#include "config/net_json_helper.h"

namespace Halvane {

NetJsonHelper& NetJsonHelper::Instance() {
    static NetJsonHelper helper;
    return helper;
}

}  // namespace Halvane
