#pragma once
// Annotation file version 0.5 (current): {"version", "generatedBy", "extensions",
// "blocks", "annotations"}. Annotations are nodes or relationships, chosen by their
// "type"; a node's "parent" is a block or a world anchor, chosen by its "type".
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "records/guid.h"
#include "records/short_string.h"
#include "records/json_value.h"
#include "records/reader.h"
#include "tessel/parents.h"
#include "tessel/tessel.h"
#include "tessel/tessel_types.h"

namespace Vistrel::Vasta::Tessel::v0_5 {

struct Block {
    records::Guid id;
    records::ShortString timestamp;
    std::optional<Location> location;
    Transform transform;
    bool keepTransform = false;

    static constexpr auto Fields() {
        return std::make_tuple(records::Field("id", &Block::id), records::Field("timestamp", &Block::timestamp),
                               records::Field("location", &Block::location).OmitWhenEmpty(),
                               records::Field("transform", &Block::transform),
                               records::Field("keepTransform", &Block::keepTransform));
    }
};

using Tessel::BlockParent;
using Tessel::WorldParent;
using Parent = std::variant<BlockParent, WorldParent>;

// Position always; rotation and scale only when the author gave them.
struct PartialTransform {
    Vector3F position;
    std::optional<Vector4F> rotation;
    std::optional<Vector3F> scale;
    static constexpr auto Fields() {
        return std::make_tuple(records::Field("position", &PartialTransform::position),
                               records::Field("rotation", &PartialTransform::rotation).OmitWhenEmpty(),
                               records::Field("scale", &PartialTransform::scale).OmitWhenEmpty());
    }
};

// What nodes and relationships share. Free properties are read by key: Name() is
// "name"; setting a property to nothing removes the key, and an empty property
// object becomes nothing.
class Annotation : public IAnnotation {
public:
    // "node" or "relationship": implied by the record (the reader chose it by this key).
    virtual std::string_view type() const = 0;
    records::Guid id;
    records::ShortString timestamp;
    std::optional<std::string> featureType;
    std::optional<records::JsonValue> properties;

    std::optional<std::string> Name() const { return StringProperty("name"); }
    void SetName(std::optional<std::string> name);

    // The property `key`, or nothing.
    const records::JsonValue* GetProperty(std::string_view key) const;
    // Adds or replaces `key`; nothing removes it.
    void SetProperty(std::string_view key, std::optional<records::JsonValue> value);

    // Called by the reader after the annotation was read: an empty property object
    // becomes nothing.
    void AfterRead();

    static constexpr auto Fields() {
        return std::make_tuple(records::Property("type", &Annotation::type), records::Field("id", &Annotation::id),
                               records::Field("timestamp", &Annotation::timestamp),
                               records::Field("featureType", &Annotation::featureType).OmitWhenEmpty(),
                               records::Field("properties", &Annotation::properties).OmitWhenEmpty());
    }

protected:
    std::optional<std::string> StringProperty(std::string_view key) const;
};

class Node final : public Annotation {
public:
    static constexpr std::string_view kTagKey = "type", kTag = "node", kUnknownTag = "Unsupported annotation type";

    std::string_view type() const override { return kTag; }

    std::string geometry;  // "point" or "cube"
    std::optional<Parent> parent;
    PartialTransform transform;

    // The full pose, built from the partial one when the node is read: the position
    // copied, the rotation or the identity (0, 0, 0, 1), the scale or (1, 1, 1).
    Transform fullTransform;

    // Rebuilds fullTransform from transform (the reader calls it after each node).
    void AfterRead();
    void BuildFullTransform();

    static constexpr auto Fields() {
        return std::tuple_cat(Annotation::Fields(),
                              std::make_tuple(records::Field("geometry", &Node::geometry),
                                              records::Field("parent", &Node::parent).OmitWhenEmpty(),
                                              records::Field("transform", &Node::transform)));
    }
};

class Relationship final : public Annotation {
public:
    static constexpr std::string_view kTagKey = "type", kTag = "relationship",
                                      kUnknownTag = "Unsupported annotation type";

    std::string_view type() const override { return kTag; }

    std::vector<records::Guid> members;

    // The property "isDirected"; true when it is absent or not a boolean.
    bool IsDirected() const;
    void SetIsDirected(std::optional<bool> directed);
    // The property "category".
    std::optional<std::string> Category() const { return StringProperty("category"); }
    void SetCategory(std::optional<std::string> category);

    static constexpr auto Fields() {
        return std::tuple_cat(Annotation::Fields(),
                              std::make_tuple(records::Field("members", &Relationship::members)));
    }
};

class Tessel final : public ITessel {
public:
    std::string version;
    std::string generatedBy;
    std::optional<std::vector<std::string>> extensions;
    std::vector<Block> blocks;
    std::vector<std::shared_ptr<Annotation>> annotations;

    TesselVersion parsedVersion{0, 5};

    TesselVersion Version() const override { return parsedVersion; }
    std::vector<std::shared_ptr<IAnnotation>> GetAnnotations() const override {
        return {annotations.begin(), annotations.end()};
    }
    size_t AnnotationCount() const override { return annotations.size(); }
    std::shared_ptr<IAnnotation> AnnotationAt(size_t index) const override { return annotations.at(index); }

    static constexpr auto Fields() {
        return std::make_tuple(records::Field("version", &Tessel::version),
                               records::Field("generatedBy", &Tessel::generatedBy),
                               records::Field("extensions", &Tessel::extensions).OmitWhenEmpty(),
                               records::Field("blocks", &Tessel::blocks),
                               records::Field("annotations", &Tessel::annotations));
    }
};

}  // namespace Vistrel::Vasta::Tessel::v0_5

// An annotation of version 0.5 is a node or a relationship, by its "type".
template <>
struct records::Polymorphic<Vistrel::Vasta::Tessel::v0_5::Annotation> {
    using Alternatives = std::tuple<Vistrel::Vasta::Tessel::v0_5::Node, Vistrel::Vasta::Tessel::v0_5::Relationship>;
};
