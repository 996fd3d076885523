#include "content/annotation_creater.h"

#include "ar/cloud_localizer_luncher.h"
#include "cloud/vistrel_request.h"
#include "content/annotation_entity.h"
#include "content/vistrel_annotation_data_extends.h"
#include "tessel/v0_3.h"
#include "tessel/v0_5.h"

#include "engine/engine.h"
#include "engine/log.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Halvane {

namespace {
// The block objects of one build by block id, looked up for every annotation: open
// addressing over a power of two (no division per look-up).
class BlockObjects {
public:
    // The object held for `id`; a null one, to be filled, the first time.
    engine::Transform*& operator[](const records::Guid& id) {
        if (2 * (used_ + 1) > size_) Grow();
        Slot& slot = Find(slots_, size_, id);
        if (!slot.used) {
            slot = Slot{id, nullptr, true};
            ++used_;
        }
        return slot.object;
    }

private:
    struct Slot {
        records::Guid id;
        engine::Transform* object = nullptr;
        bool used = false;
    };
    // A place has a few dozen blocks: the table starts inside the object (no allocation).
    static constexpr size_t kInline = 64;

    static Slot& Find(Slot* slots, size_t size, const records::Guid& id) {
        std::uint64_t lo, hi;
        std::memcpy(&lo, id.bytes.data(), 8);
        std::memcpy(&hi, id.bytes.data() + 8, 8);
        // Mixed so that every byte counts: ids that differ only in their last digits (a
        // running number) must not share a slot.
        std::uint64_t h = lo ^ hi;
        h ^= h >> 31;
        h *= 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
        const size_t mask = size - 1;
        for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask)
            if (!slots[i].used || std::memcmp(slots[i].id.bytes.data(), id.bytes.data(), id.bytes.size()) == 0)
                return slots[i];
    }

    void Grow() {
        std::vector<Slot> grown(size_ * 2);
        for (size_t i = 0; i < size_; ++i)
            if (slots_[i].used) Find(grown.data(), grown.size(), slots_[i].id) = slots_[i];
        heap_ = std::move(grown);
        slots_ = heap_.data();
        size_ = heap_.size();
    }

    Slot inline_[kInline];
    std::vector<Slot> heap_;
    Slot* slots_ = inline_;
    size_t size_ = kInline;
    size_t used_ = 0;
};
}  // namespace

void AnnotationCreater::OnCreate() {
    if (!clsLuncher) clsLuncher = engine::FindObjectOfType<CloudLocalizerLuncher>(true);
}

void AnnotationCreater::LoadTesselRequest() { LoadTesselRequest(nullptr, nullptr); }

void AnnotationCreater::LoadTesselRequest(FinishCallback onFinish, FailCallback onFail) {
    LoadTesselRequest(ApiKey, ApiSecret, ClsAppID, AnnotationID, Host, std::move(onFinish), std::move(onFail));
}

void AnnotationCreater::Error(const std::string& text) {
    engine::Log::Error(text);
    loadErrors_.push_back(text);
}

void AnnotationCreater::Fail(const std::string& error, const FailCallback& onFail) {
    Error(error);
    if (onFail) onFail(error);
    OnTesselLoadFail.Invoke(error);
}

void AnnotationCreater::LoadTesselRequest(const std::string& apiKey, const std::string& apiSecret,
                                          const std::string& clsAppID, const std::string& annotationID,
                                          const std::string& host, FinishCallback onFinish, FailCallback onFail) {
    if (apiKey.empty() || apiSecret.empty() || clsAppID.empty() || annotationID.empty()) {
        Error(kEmptySettingsError);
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
            engine::Log::Info("===== annotation info: " + engine::ShortText(info.Msg()));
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
        Error("AnnotationCreater.CreateAnnotationController error: no annotation data");
        return;
    }
    vistrel::BlockHolder* holder = MapHolder();
    if (!holder) {
        Error("AnnotationCreater.CreateAnnotationController error: no cloud localizer with a block holder to place "
              "annotations under");
        return;
    }
    // Walked one at a time: a copy of the whole list costs as much as a tenth of the build.
    const size_t count = tessel->AnnotationCount();
    std::vector<vistrel::AnnotationNode*> list;
    list.reserve(count);
    // The block objects of this build by block id: a block is held once, however many
    // annotations it carries.
    BlockObjects blocks;
    // What the viewer knows of the place's blocks: those the file lists and those its
    // annotations hang under. Localization answers are held to them.
    std::vector<std::string> placeBlocks;
    if (const auto* v5 = dynamic_cast<const Tessel::v0_5::Tessel*>(tessel.get()))
        for (const auto& b : v5->blocks) placeBlocks.push_back(b.id.ToString());
    if (const auto* v3 = dynamic_cast<const Tessel::v0_3::Tessel*>(tessel.get()))
        for (const auto& b : v3->blocks) placeBlocks.push_back(b.id.ToString());
    for (size_t i = 0; i < count; ++i) {
        std::shared_ptr<Tessel::IAnnotation> annotation = tessel->AnnotationAt(i);
        if (!annotation) continue;
        const VistrelAnnotationDataExtends::Fields fields = VistrelAnnotationDataExtends::Read(*annotation);
        if (const char* reason = AnnotationEntity::CannotPlace(fields)) {
            engine::Log::Warning("AnnotationCreater.CreateAnnotationController skips annotation " +
                                 fields.ID.ToString() + ": " + reason);
            continue;
        }
        engine::Transform* parent = nullptr;
        if (fields.Parent.BlockParent) {
            engine::Transform*& block = blocks[*fields.Parent.ID];
            if (!block) {
                block = AnnotationEntity::ParentObject(fields, holder);
                placeBlocks.push_back(fields.Parent.ID->ToString());
            }
            parent = block;
        } else {
            parent = AnnotationEntity::ParentObject(fields, holder);
        }
        auto* go = engine::GameObject::Create(std::string(*fields.Name), gameObject()->scene());
        list.push_back(go->AddComponent<AnnotationEntity>()->SetUp(std::move(annotation), fields, parent));
    }
    holder->AddPlaceBlocks(placeBlocks);
    allAnnotation_ = list;
    OnAnnotationCreated.Invoke(list);
}

}  // namespace Halvane
