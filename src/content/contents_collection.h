#pragma once
// Templates kept in the scene for annotations of the same name. The most recently created
// collection is the one in use (Its); it is cleared when that collection goes. Templates
// may be kept inactive so that they do not show themselves; copies are switched on.
#include "engine/object.h"

#include <vector>

namespace Halvane {

class ContentsCollection : public engine::Component {
public:
    std::vector<engine::Ref<engine::GameObject>> contentCollection;  // scene-set

    static ContentsCollection* Its() { return its_.get(); }
    bool HasContent() const { return !contentCollection.empty(); }

    void OnCreate() override { its_ = this; }
    void OnDestroy() override {
        if (its_.get() == this) its_ = nullptr;
    }

private:
    static inline engine::Ref<ContentsCollection> its_;
};

}  // namespace Halvane
