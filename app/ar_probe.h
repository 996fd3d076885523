#pragma once
// What the run report says about each visit of the AR scene, read from the live scene once
// per frame (the scene's objects go when it is left, the record stays).
#include "arengine/vasta_tracker_frame_filter.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NRHandTrackingEvents;

namespace Halvane::App {

struct ARSceneRecord {
    std::string label;
    std::string serviceAddress;
    std::string appId;  // never the key or the secret
    std::vector<std::string> sessionStates;
    std::string frameSource;
    std::string brokenReason;
    std::vector<vistrel::LocalizationAttempt> timeline;
    struct Block {
        std::string id, name;
        engine::Vector3 position{0, 0, 0};
        engine::Quaternion rotation = engine::IdentityRotation();
    };
    std::vector<Block> blocksFound;  // in the order found
    struct Annotation {
        std::string name, id, parent, block;
        // Where the entity shows in the camera picture, 0..1 across and down; empty when it
        // is behind the camera (or no frame has come yet).
        std::optional<std::array<float, 2>> view;
    };
    std::vector<Annotation> annotations;
    struct Content {
        std::string annotation, creater, source, outcome, error;
    };
    std::vector<Content> contents;
    std::vector<std::string> annotationErrors;
    std::vector<std::string> contentErrors;  // annotations every creater failed on
    long long startFrame = 0;
    std::optional<long long> framesToFirstFound;
    std::optional<long long> framesToAllContent;
    int contentsRequested = 0, annotationsTried = 0, contentsCreated = 0;
    bool allContentSettled = false;
    bool scanTipOpened = false, scanTipOpen = false;  // ever opened during the visit; open now  // every annotation tried and no load still running
    // The status text's frame-source line ("Frame Source: Nreal"); empty without the text.
    std::string statusFrameSource;
    // What the user reads of the localization and the annotations (the timeline text).
    std::string statusText;
    // The scene's hand-gesture events in order ("left", "point", "Start"); a run of equal
    // events (a gesture held, frame after frame) is one entry with its count.
    struct HandEvent {
        std::string hand, gesture, phase;
        int count = 1;
    };
    std::vector<HandEvent> handEvents;
};

class ARSceneProbe {
public:
    ARSceneProbe();
    ~ARSceneProbe();
    // Reads the AR scene, if one is loaded; a new launcher starts a new visit.
    void Step(long long frame);
    const std::vector<ARSceneRecord>& visits() const { return visits_; }
    // The visit in progress (null when no AR scene is loaded).
    const ARSceneRecord* current() const;

    // The probe of the running app, for the scripted user's waits.
    static ARSceneProbe* Instance();

private:
    std::vector<ARSceneRecord> visits_;
    const void* launcher_ = nullptr;
    bool live_ = false;
    engine::Ref<NRHandTrackingEvents> hands_;  // the scene's, once listened to
    engine::Ref<vistrel::VastaTrackerFrameFilter> filter_;  // the scene's localizer, once listened to
};

std::string ARSceneRecordJson(const ARSceneRecord& r);  // one JSON object
// A few lines for people: stages of the visit, one per line.
std::vector<std::string> ARSceneRecordSummary(const ARSceneRecord& r);

}  // namespace Halvane::App
