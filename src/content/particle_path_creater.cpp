/*
 * Builds particle paths step by step as annotations arrive. CreateContent reads the numbers from
 * the annotated object's name, files the object in paths_ under its parent and path number, and
 * hands that entry to Rebuild, which replaces the path object with one made from the nodes
 * gathered so far. Nodes may therefore arrive in any order, and a path first appears with its
 * second usable node.
 */
#include "content/particle_path_creater.h"

#include "content/particle_path.h"

#include "engine/particles.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Halvane {

namespace {
std::optional<int> Number(const std::string& part) {
    int value = 0;
    const char* end = part.data() + part.size();
    auto [ptr, ec] = std::from_chars(part.data(), end, value);
    // The whole part must be a number: "12" gives 12, while "12x" stops before the end and an
    // empty or overflowing part sets an error.
    if (ec != std::errc() || ptr != end || part.empty()) return std::nullopt;
    return value;
}
}  // namespace

ParticlePathCreater::NodeName ParticlePathCreater::ParseNodeName(const std::string& name) {
    NodeName out;
    if (name.empty() || name[0] != '*') return out;
    std::vector<std::string> parts(1);
    for (char ch : name) {
        if (ch == '*' || ch == '_') parts.emplace_back();
        else parts.back() += ch;
    }
    // "*ParticlePathNode_2_5" splits into "", "ParticlePathNode", "2", "5".
    if (parts.size() < 2 || parts[1] != "ParticlePathNode") return out;
    out.isPathNode = true;
    if (parts.size() > 2) out.path = Number(parts[2]);
    if (parts.size() > 3) out.index = Number(parts[3]);
    return out;
}

int ParticlePathCreater::ID() const {
    auto it = std::find(PathCreaters.begin(), PathCreaters.end(), this);
    return it == PathCreaters.end() ? -1 : static_cast<int>(it - PathCreaters.begin());
}

engine::GameObject* ParticlePathCreater::CreateContent(vistrel::AnnotationNode* annotation, ProgressCallback,
                                                       FinishCallback, ErrorCallback) {
    const NodeName node = ParseNodeName(annotation->gameObject()->name());
    engine::Transform* parent = annotation->transform()->parent();
    if (!node.isPathNode || !node.path || !node.index || !parent) return nullptr;
    PathNodes& nodes = paths_[{parent->gameObject()->instanceId(), *node.path}];
    // A second node with the same index takes the first one's place; the map sorts its keys, so
    // Rebuild reads the waypoints in index order.
    nodes.nodes[*node.index] = annotation->gameObject();
    Rebuild(parent, *node.path, nodes);
    return nullptr;
}

void ParticlePathCreater::Rebuild(engine::Transform* parent, int path, PathNodes& nodes) {
    std::vector<engine::Vector3> waypoints;
    for (const auto& [index, ref] : nodes.nodes)
        if (engine::GameObject* n = ref.get()) waypoints.push_back(n->transform()->localPosition());
    if (waypoints.size() < 2) return;
    if (engine::GameObject* old = nodes.pathObject.get()) engine::DestroyImmediate(old);

    auto* go = engine::GameObject::Create("ParticlePath_" + std::to_string(path), parent->gameObject()->scene());
    // Stays inactive until both components have their values.
    go->SetActive(false);
    go->transform()->SetParent(parent, false);
    auto* ps = go->AddComponent<engine::ParticleSystem>();
    ps->emission.rateOverTime = EmissionRate;
    ps->shape.position = waypoints.front();
    const float lifetime = SegmentSeconds * static_cast<float>(waypoints.size());
    // With the default rate of 8 and 2 seconds per segment, three waypoints give a lifetime of 6,
    // so 48 particles plus 8 spare.
    ps->main.maxParticles = static_cast<int>(std::ceil(EmissionRate * lifetime)) + 8;
    auto* particlePath = go->AddComponent<ParticlePath>();
    particlePath->PS = ps;
    particlePath->Speed = SegmentSeconds;
    // Moved last, because front() and size() above still need the list.
    particlePath->Waypoints = std::move(waypoints);
    go->SetActive(true);
    nodes.pathObject = go;
}

}  // namespace Halvane
