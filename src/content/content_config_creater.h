#pragma once
// Content from asset bundles named in the contents configuration.
//
// CreateContent always returns null (the load goes on after the call): without a contents
// configuration it does nothing; for a name without an entry it reports the configuration
// error; for an entry without an address on this platform it reports that. Otherwise it
// puts an empty "bundleObjRoot" under the annotation, reports progress 0, and loads the
// bundle through the project asset manager. When the bundle arrives, a copy of its asset
// named like the annotation goes under "bundleObjRoot" with identity local pose and
// onFinish follows once; a bundle without that asset reports an error naming the asset
// and the bundle and places nothing. "bundleObjRoot" stays even when the load fails.
// Destroying the creater cancels all pending loads and unloads all loaded content.
#include "config/config_records.h"
#include "content/annotation_content_creater.h"

#include <memory>
#include <optional>

namespace Halvane {

class ContentConfigCreater : public AnnotationContentCreater {
public:
    static constexpr const char* kBundleRootName = "bundleObjRoot";

    std::optional<ConfigTool::ContentData> contents;  // read once, when created

    engine::GameObject* CreateContent(vistrel::AnnotationNode* annotation, ProgressCallback onProgress,
                                      FinishCallback onFinish, ErrorCallback onError) override;
    // The bundle address of the annotation's entry on this platform.
    std::string ContentSource(const vistrel::AnnotationNode& annotation) const override;

    void OnCreate() override;
    void OnDestroy() override;

private:
    // Loads finishing after the creater is gone are dropped.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace Halvane
