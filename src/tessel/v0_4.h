/*
 * Holds the records a version 0.4 annotation file is read into and presents them through the
 * version-independent ITessel and IAnnotation interfaces. The reader fills the members named by
 * the Fields() lists; callers then take the annotations as a list or one by one.
 */
#pragma once
// Annotation file version 0.4: {"version", "annotations": [...]}, each annotation with
// "id", "name", "timestamp", "geometry", "parent" (type "map" or "world") and a full
// "transform". A map parent is placed like a block parent.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/guid.h"
#include "records/short_string.h"
#include "tessel/parents.h"
#include "tessel/tessel.h"
#include "tessel/tessel_types.h"

namespace Vistrel::Vasta::Tessel::v0_4 {

using Tessel::MapParent;
using Tessel::WorldParent;
using Parent = std::variant<MapParent, WorldParent>;

class Annotation : public IAnnotation {
public:
    records::Guid id;
    std::string name;
    records::ShortString timestamp;
    std::string geometry;  // "point" or "cube"
    // Empty when the file gives no parent; the key is then omitted on output too.
    std::optional<Parent> parent;
    Transform transform;

    static constexpr auto Fields() {
        return std::make_tuple(records::Field("id", &Annotation::id), records::Field("name", &Annotation::name),
                               records::Field("timestamp", &Annotation::timestamp),
                               records::Field("geometry", &Annotation::geometry),
                               records::Field("parent", &Annotation::parent).OmitWhenEmpty(),
                               records::Field("transform", &Annotation::transform));
    }
};

class Tessel final : public ITessel {
public:
    std::string version;
    std::vector<std::shared_ptr<Annotation>> annotations;

    // Not listed in Fields(), so mapping the JSON leaves it alone; the file's own text goes into
    // `version`.
    TesselVersion parsedVersion{0, 4};

    TesselVersion Version() const override { return parsedVersion; }
    // Builds a new vector on each call, though its pointers share the stored annotations. A plain
    // loop is cheaper through AnnotationCount and AnnotationAt.
    std::vector<std::shared_ptr<IAnnotation>> GetAnnotations() const override {
        return {annotations.begin(), annotations.end()};
    }
    size_t AnnotationCount() const override { return annotations.size(); }
    // Checked access: an index of AnnotationCount() or more throws std::out_of_range.
    std::shared_ptr<IAnnotation> AnnotationAt(size_t index) const override { return annotations.at(index); }

    static constexpr auto Fields() {
        return std::make_tuple(records::Field("version", &Tessel::version),
                               records::Field("annotations", &Tessel::annotations));
    }
};

}  // namespace Vistrel::Vasta::Tessel::v0_4
