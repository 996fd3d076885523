#pragma once
// One way to read the three versions of the annotation records: each accessor checks the
// annotation's record type (version 0.3, then 0.4, then 0.5) and reads its field.
#include "records/guid.h"
#include "tessel/tessel.h"
#include "tessel/tessel_types.h"

#include "engine/math.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Halvane {

namespace Tessel = Vistrel::Vasta::Tessel;

class VistrelAnnotationDataExtends {
public:
    // Where an annotation is placed: exactly one of WorldParent and BlockParent is true.
    struct AnnotationParent {
        std::optional<Tessel::Location> Location;   // world parent
        std::optional<records::Guid> ID;            // block parent
        std::optional<std::string> Timestamp;       // block parent
        bool WorldParent = false;
        bool BlockParent = false;
    };

    // 0.3 / 0.4: `name`; 0.5: the "name" property; nothing otherwise.
    static std::optional<std::string> Name(const Tessel::IAnnotation& annotation);
    // The id; the all-zero GUID for another record.
    static records::Guid ID(const Tessel::IAnnotation& annotation);
    static std::optional<std::string> Timestamp(const Tessel::IAnnotation& annotation);
    // 0.3 / 0.4: `transform`; 0.5 nodes: the full transform; nothing for relationships.
    static std::optional<Tessel::Transform> Transform(const Tessel::IAnnotation& annotation);
    // A world or block parent (0.4's map parent counts as a block parent); nothing when the
    // annotation has none or is a relationship.
    static std::optional<AnnotationParent> Parent(const Tessel::IAnnotation& annotation);

    // Everything above, read with one look at the record type and without copies (what
    // building thousands of entities wants). The texts, transform and parent point into the
    // annotation: they are valid while it lives.
    struct ParentView {
        const Tessel::Location* Location = nullptr;  // world parent
        const records::Guid* ID = nullptr;           // block parent
        std::string_view Timestamp;                  // block parent
        bool WorldParent = false;
        bool BlockParent = false;
        // False when the annotation has no parent (or is a relationship).
        explicit operator bool() const { return WorldParent || BlockParent; }
    };
    struct Fields {
        // User-provided: the members start from their own initialisers, without the whole
        // record being cleared first (read once per annotation).
        Fields() noexcept {}
        records::Guid ID;
        std::optional<std::string_view> Name;
        std::optional<std::string_view> Timestamp;
        const Tessel::Transform* Transform = nullptr;
        ParentView Parent;
    };
    static Fields Read(const Tessel::IAnnotation& annotation);
};

class VistrelTesselDataExtends {
public:
    static Tessel::TesselVersion Version(const Tessel::ITessel& tessel) { return tessel.Version(); }
    static std::vector<std::shared_ptr<Tessel::IAnnotation>> GetAnnotations(const Tessel::ITessel& tessel) {
        return tessel.GetAnnotations();
    }
};

// The file's right-handed frame into the engine's left-handed one (z mirrored).
class VistrelVectorExtends {
public:
    static engine::Vector3 ToEngineVector3(const Tessel::Vector3F& v) { return {v.x, v.y, v.z}; }
    static engine::Vector4 ToEngineVector4(const Tessel::Vector4F& v) { return {v.x, v.y, v.z, v.w}; }
    static engine::Quaternion ToEngineQuaternion(const Tessel::Vector4F& v) { return {v.w, v.x, v.y, v.z}; }
    static engine::Vector3 GetEnginePosition(const Tessel::Transform& t) {
        return {t.position.x, t.position.y, -t.position.z};
    }
    static engine::Quaternion GetEngineRotation(const Tessel::Transform& t) {
        return {t.rotation.w, -t.rotation.x, -t.rotation.y, t.rotation.z};
    }
    static engine::Vector3 GetEngineScale(const Tessel::Transform& t) { return ToEngineVector3(t.scale); }
};

}  // namespace Halvane
