#pragma once
// Recognises annotations meant as particle-path nodes by their name, "*ParticlePathNode_P_I"
// (path P, waypoint I; a part that is missing or not a number is ignored). It never returns
// content and calls no callback, so the next creater is tried for the same annotation.
//
// Paths from nodes: nodes of one path that share a parent object are the path's waypoints,
// in the order of I (their local positions in that parent's space). Each recognised node
// with both numbers rebuilds the path object "ParticlePath_P" under that parent: a particle
// system that emits at the first waypoint and a ParticlePath on the polyline. A path with
// fewer than two nodes builds nothing.
#include "content/annotation_content_creater.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Halvane {

class ParticlePathCreater : public AnnotationContentCreater {
public:
    // What a node name says: whether it is a path node and the numbers it carries.
    struct NodeName {
        bool isPathNode = false;
        std::optional<int> path;
        std::optional<int> index;
    };
    static NodeName ParseNodeName(const std::string& name);

    static inline std::vector<ParticlePathCreater*> PathCreaters;
    int ID() const;

    // Particles per second of the paths built from nodes, and the seconds per segment.
    float EmissionRate = 8;
    float SegmentSeconds = 2;

    engine::GameObject* CreateContent(vistrel::AnnotationNode* annotation, ProgressCallback onProgress,
                                      FinishCallback onFinish, ErrorCallback onError) override;

private:
    struct PathNodes {
        std::map<int, engine::Ref<engine::GameObject>> nodes;
        engine::Ref<engine::GameObject> pathObject;
    };
    void Rebuild(engine::Transform* parent, int path, PathNodes& nodes);

    // By parent object and path number.
    std::map<std::pair<uint64_t, int>, PathNodes> paths_;
};

}  // namespace Halvane
