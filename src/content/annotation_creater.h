#pragma once
// Fetches a place's annotation file and turns it into annotation entities.
//
// LoadTesselRequest: with an empty key, secret, localizer application id or annotation id
// it fails at once through onFail (no request, no OnTesselLoadFail). Otherwise it asks the
// annotation service for the file's address ("===== annotation info: " + the message),
// downloads and decodes the file ("===== GetTessel "), then onFinish, TesselData,
// OnTesselLoaded and CreateAnnotationController, in that order. A failed request, a failed
// download or a file the decoder rejects is logged as an error and goes to onFail and
// OnTesselLoadFail with its text; no entity is built then.
//
// CreateAnnotationController builds one entity per placeable annotation, in file order,
// under the blocks of the cloud localizer's block holder. An annotation that cannot be
// placed (a relationship, no name, no parent, no transform) is skipped with one warning
// naming its id and the reason; the rest are built and OnAnnotationCreated gets them all.
// Every load builds a new set; entities of an earlier load stay.
#include "arengine/annotation_node.h"
#include "framework/events/typed_events.h"
#include "tessel/tessel.h"

#include "engine/object.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vistrel {
class BlockHolder;
}

namespace Halvane {

class CloudLocalizerLuncher;

class AnnotationCreater : public engine::Component {
public:
    using TesselPtr = std::shared_ptr<Vistrel::Vasta::Tessel::ITessel>;
    using FinishCallback = std::function<void(const TesselPtr&)>;
    using FailCallback = std::function<void(const std::string&)>;

    static constexpr const char* kEmptySettingsError =
        "AnnotationCreater.LoadTesselRequest Error: Can not request annotation,ApiKey/ApiSecret/ClsAppID/AnnotationID "
        "is empty";

    CloudLocalizerLuncher* clsLuncher = nullptr;  // scene-set, else the first one found when created
    std::string ApiKey;
    std::string ApiSecret;
    std::string ClsAppID;
    std::string AnnotationID;
    std::string Host;

    KestFramework::Events::MultiEvent<TesselPtr> OnTesselLoaded;
    KestFramework::Events::MultiEvent<std::string> OnTesselLoadFail;
    KestFramework::Events::MultiEvent<std::vector<vistrel::AnnotationNode*>> OnAnnotationCreated;

    const TesselPtr& TesselData() const { return tesselData_; }
    const std::vector<vistrel::AnnotationNode*>& allAnnotation() const { return allAnnotation_; }
    // Why loading failed, one text per failure in order (empty settings, a failed request or
    // download, a rejected file, a build that could not start), for the user and the report.
    const std::vector<std::string>& LoadErrors() const { return loadErrors_; }

    void LoadTesselRequest();
    void LoadTesselRequest(FinishCallback onFinish, FailCallback onFail);
    void LoadTesselRequest(const std::string& apiKey, const std::string& apiSecret, const std::string& clsAppID,
                           const std::string& annotationID, const std::string& host, FinishCallback onFinish,
                           FailCallback onFail);
    void CreateAnnotationController(const TesselPtr& tessel);

    void OnCreate() override;
    void OnDestroy() override { alive_.reset(); }

private:
    vistrel::BlockHolder* MapHolder() const;
    void Fail(const std::string& error, const FailCallback& onFail);

    void Error(const std::string& text);

    TesselPtr tesselData_;
    std::vector<std::string> loadErrors_;
    std::vector<vistrel::AnnotationNode*> allAnnotation_;
    // Replies that arrive after the creater is gone are dropped.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace Halvane
