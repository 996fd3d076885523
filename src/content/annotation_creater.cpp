#include "content/annotation_creater.h"

#include "ar/cloud_localizer_luncher.h"
#include "cloud/vistrel_request.h"
#include "content/annotation_entity.h"
#include "content/vistrel_annotation_data_extends.h"

#include "engine/engine.h"
#include "engine/log.h"

#include <map>

namespace Halvane {

void AnnotationCreater::OnCreate() {
    if (!clsLuncher) clsLuncher = engine::FindObjectOfType<CloudLocalizerLuncher>(true);
}

void AnnotationCreater::LoadTesselRequest() { LoadTesselRequest(nullptr, nullptr); }

void AnnotationCreater::LoadTesselRequest(FinishCallback onFinish, FailCallback onFail) {
    LoadTesselRequest(ApiKey, ApiSecret, ClsAppID, AnnotationID, Host, std::move(onFinish), std::move(onFail));
}

void AnnotationCreater::Fail(const std::string& error, const FailCallback& onFail) {
    engine::Log::Error(error);
    if (onFail) onFail(error);
    OnTesselLoadFail.Invoke(error);
}

void AnnotationCreater::LoadTesselRequest(const std::string& apiKey, const std::string& apiSecret,
                                          const std::string& clsAppID, const std::string& annotationID,
                                          const std::string& host, FinishCallback onFinish, FailCallback onFail) {
    if (apiKey.empty() || apiSecret.empty() || clsAppID.empty() || annotationID.empty()) {
        engine::Log::Error(kEmptySettingsError);
        if (onFail) onFail(kEmptySettingsError);
        return;
    }
    std::weak_ptr<char> alive = alive_;
    auto failed = [this, alive, onFail](const std::string& e) {
        if (!alive.expired()) Fail(e, onFail);
    };
    ConfigTool::VistrelRequest::GetARAnnotationInfo(
        clsAppID, annotationID, apiKey, apiSecret, host,
        [this, alive, failed, onFinish](const Vistrel::Network::CLS::GetARAnnotationResult& info) {
            if (alive.expired()) return;
            engine::Log::Info("===== annotation info: " + info.Msg());
            ConfigTool::VistrelRequest::GetTessel(
                info.result.tesselUrl,
                [this, alive, onFinish](const TesselPtr& tessel) {
                    if (alive.expired()) return;
                    engine::Log::Info("===== GetTessel ");
                    if (onFinish) onFinish(tessel);
                    tesselData_ = tessel;
                    OnTesselLoaded.Invoke(tessel);
                    CreateAnnotationController(tessel);
                },
                nullptr, failed);
        },
        nullptr, failed);
}

vistrel::BlockHolder* AnnotationCreater::MapHolder() const {
    if (!clsLuncher || !clsLuncher->cls) return nullptr;
    return clsLuncher->cls->MapHolder();
}

void AnnotationCreater::CreateAnnotationController(const TesselPtr& tessel) {
    if (!tessel) {
        engine::Log::Error("AnnotationCreater.CreateAnnotationController error: no annotation data");
        return;
    }
    vistrel::BlockHolder* holder = MapHolder();
    if (!holder) {
        engine::Log::Error(
            "AnnotationCreater.CreateAnnotationController error: no cloud localizer with a block holder to place "
            "annotations under");
        return;
    }
    const auto annotations = VistrelTesselDataExtends::GetAnnotations(*tessel);
    std::vector<vistrel::AnnotationNode*> list;
    list.reserve(annotations.size());
    // The block objects of this build by block id: a block is held once, however many
    // annotations it carries.
    std::map<records::Guid, engine::Transform*> blocks;
    for (const auto& annotation : annotations) {
        if (!annotation) continue;
        VistrelAnnotationDataExtends::Fields fields = VistrelAnnotationDataExtends::Read(*annotation);
        if (auto reason = AnnotationEntity::CannotPlace(fields)) {
            engine::Log::Warning("AnnotationCreater.CreateAnnotationController skips annotation " +
                                 fields.ID.ToString() + ": " + *reason);
            continue;
        }
        engine::Transform* parent = nullptr;
        if (fields.Parent->BlockParent) {
            auto [it, added] = blocks.emplace(*fields.Parent->ID, nullptr);
            if (added) it->second = AnnotationEntity::ParentObject(fields, holder);
            parent = it->second;
        } else {
            parent = AnnotationEntity::ParentObject(fields, holder);
        }
        auto* go = engine::GameObject::Create(*fields.Name, gameObject()->scene());
        list.push_back(go->AddComponent<AnnotationEntity>()->SetUp(annotation, std::move(fields), parent));
    }
    allAnnotation_ = list;
    OnAnnotationCreated.Invoke(list);
}

}  // namespace Halvane
