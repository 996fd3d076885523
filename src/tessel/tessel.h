#pragma once
// The decoded annotation set. The application reads it through Version() and
// GetAnnotations() (or AnnotationCount() and AnnotationAt()) only, and casts each
// annotation to its version's records (v0_3::Annotation, v0_4::Annotation, v0_5::Node /
// v0_5::Relationship) with std::dynamic_pointer_cast.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vistrel::Vasta::Tessel {

// A marker for the annotation records of every version; no operations of its own.
class IAnnotation {
public:
    virtual ~IAnnotation() = default;
};

// A dotted version of two to four numbers: major.minor[.build[.revision]]. Absent
// parts are -1.
struct TesselVersion {
    int major = 0;
    int minor = 0;
    int build = -1;
    int revision = -1;

    // Digits only in each part, each within a 32-bit integer; nothing otherwise.
    static std::optional<TesselVersion> Parse(std::string_view text);
    // The parts that were given, joined with dots ("0.5", "0.5.1").
    std::string ToString() const;
    friend bool operator==(const TesselVersion&, const TesselVersion&) = default;
};

class ITessel {
public:
    virtual ~ITessel() = default;
    // The parsed format version.
    virtual TesselVersion Version() const = 0;
    // The annotations, in file order.
    virtual std::vector<std::shared_ptr<IAnnotation>> GetAnnotations() const = 0;
    // The same one at a time, for walking a large set without copying the list.
    virtual size_t AnnotationCount() const = 0;
    virtual std::shared_ptr<IAnnotation> AnnotationAt(size_t index) const = 0;
};

}  // namespace Vistrel::Vasta::Tessel
