#include "cloud/deployment_record.h"

#include "records/writer.h"

namespace Halvane {

std::string DeploymentJson(const Deployment& deployment) { return records::ToJson(deployment); }

}  // namespace Halvane
