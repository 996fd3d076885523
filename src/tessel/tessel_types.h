#pragma once
// Value records shared by every version of the annotation file. JSON keys equal the
// field names. Timestamps are carried through unchanged as records::ShortString
// (a string_view-like text kept inline: a file holds thousands of them). Transforms here are in the file's frame (right-handed); TransformExt
// converts them into the engine's.
#include <tuple>

#include "records/fields.h"

namespace Vistrel::Vasta::Tessel {

struct Vector3F {
    float x = 0, y = 0, z = 0;
    static constexpr auto Fields() {
        return std::make_tuple(records::Field("x", &Vector3F::x), records::Field("y", &Vector3F::y),
                               records::Field("z", &Vector3F::z));
    }
    friend bool operator==(const Vector3F&, const Vector3F&) = default;
};

// A rotation quaternion (x, y, z, w).
struct Vector4F {
    float x = 0, y = 0, z = 0, w = 0;
    static constexpr auto Fields() {
        return std::make_tuple(records::Field("x", &Vector4F::x), records::Field("y", &Vector4F::y),
                               records::Field("z", &Vector4F::z), records::Field("w", &Vector4F::w));
    }
    friend bool operator==(const Vector4F&, const Vector4F&) = default;
};

// A full pose. Keys missing from the file leave zeros (a zero rotation included);
// only version 0.5 nodes fill absent rotation and scale with identity and one.
struct Transform {
    Vector3F position;
    Vector4F rotation;
    Vector3F scale;
    static constexpr auto Fields() {
        return std::make_tuple(records::Field("position", &Transform::position),
                               records::Field("rotation", &Transform::rotation),
                               records::Field("scale", &Transform::scale));
    }
    friend bool operator==(const Transform&, const Transform&) = default;
};

// A geographic anchor: degrees, degrees, metres.
struct Location {
    double latitude = 0, longitude = 0, altitude = 0;
    static constexpr auto Fields() {
        return std::make_tuple(records::Field("latitude", &Location::latitude),
                               records::Field("longitude", &Location::longitude),
                               records::Field("altitude", &Location::altitude));
    }
    friend bool operator==(const Location&, const Location&) = default;
};

}  // namespace Vistrel::Vasta::Tessel
