#pragma once
// The scene templates the sample places name ("Bench"), made in code so that any scene can
// fill its ContentsCollection with them. Templates are made inactive under `parent`, so
// they do not show at their own place; ContentCollectionsCreater switches copies on.
#include "engine/math.h"
#include "engine/object.h"

#include <memory>
#include <string>

namespace engine {
struct Mesh;
}

namespace Halvane {

class ContentsCollection;

// A unit cube centred on the origin (faces with their own normals, clockwise fronts).
std::shared_ptr<const engine::Mesh> UnitCubeMesh();
// An object under `parent` showing a box of `size` centred at `center` in `color`.
engine::GameObject* MakeBox(const std::string& name, engine::Transform* parent, engine::Vector3 center,
                            engine::Vector3 size, engine::Color color);
// Adds the sample templates to the collection (inactive children of its object).
void AddSampleTemplates(ContentsCollection& collection);

}  // namespace Halvane
