#include "content/vistrel_annotation_data_extends.h"

#include "tessel/v0_3.h"
#include "tessel/v0_4.h"
#include "tessel/v0_5.h"

#include <typeinfo>

namespace Halvane {

namespace {
namespace v3 = Tessel::v0_3;
namespace v4 = Tessel::v0_4;
namespace v5 = Tessel::v0_5;

using ParentRecord = VistrelAnnotationDataExtends::AnnotationParent;

ParentRecord World(const Tessel::Location& location) { return ParentRecord{.Location = location, .WorldParent = true}; }

template <class P>
ParentRecord Block(const P& p) {
    return ParentRecord{.ID = p.id, .Timestamp = std::string(std::string_view(p.timestamp)), .BlockParent = true};
}

// Visits the one record type the annotation is, in the order 0.3, 0.4, 0.5. The decoder's
// own record types are recognised by their exact type first (a file holds thousands of
// annotations, and a failed dynamic_cast walks the whole hierarchy).
template <class F3, class F4, class F5, class R>
R Visit(const Tessel::IAnnotation& a, F3&& f3, F4&& f4, F5&& f5, R otherwise) {
    const std::type_info& type = typeid(a);
    if (type == typeid(v5::Node)) return f5(static_cast<const v5::Node&>(a));
    if (type == typeid(v5::Relationship)) return f5(static_cast<const v5::Relationship&>(a));
    if (type == typeid(v3::Annotation)) return f3(static_cast<const v3::Annotation&>(a));
    if (type == typeid(v4::Annotation)) return f4(static_cast<const v4::Annotation&>(a));
    if (auto* x = dynamic_cast<const v3::Annotation*>(&a)) return f3(*x);
    if (auto* x = dynamic_cast<const v4::Annotation*>(&a)) return f4(*x);
    if (auto* x = dynamic_cast<const v5::Annotation*>(&a)) return f5(*x);
    return otherwise;
}
}  // namespace

std::optional<std::string> VistrelAnnotationDataExtends::Name(const Tessel::IAnnotation& a) {
    auto named = [](const auto& x) -> std::optional<std::string> { return x.name; };
    return Visit(a, named, named, [](const v5::Annotation& x) { return x.Name(); }, std::optional<std::string>{});
}

records::Guid VistrelAnnotationDataExtends::ID(const Tessel::IAnnotation& a) {
    auto id = [](const auto& x) { return x.id; };
    return Visit(a, id, id, id, records::Guid{});
}

std::optional<std::string> VistrelAnnotationDataExtends::Timestamp(const Tessel::IAnnotation& a) {
    auto stamp = [](const auto& x) -> std::optional<std::string> { return std::string(std::string_view(x.timestamp)); };
    return Visit(a, stamp, stamp, stamp, std::optional<std::string>{});
}

std::optional<Tessel::Transform> VistrelAnnotationDataExtends::Transform(const Tessel::IAnnotation& a) {
    auto full = [](const auto& x) -> std::optional<Tessel::Transform> { return x.transform; };
    return Visit(
        a, full, full,
        [](const v5::Annotation& x) -> std::optional<Tessel::Transform> {
            if (auto* node = dynamic_cast<const v5::Node*>(&x)) return node->fullTransform;
            return std::nullopt;
        },
        std::optional<Tessel::Transform>{});
}

// Each version's parent variant holds a block-like record and a world record.
template <class P>
std::optional<ParentRecord> FromVariant(const std::optional<P>& parent) {
    if (!parent) return std::nullopt;
    return std::visit(
        [](const auto& p) -> ParentRecord {
            if constexpr (requires { p.location; }) return World(p.location);
            else return Block(p);
        },
        *parent);
}

std::optional<ParentRecord> VistrelAnnotationDataExtends::Parent(const Tessel::IAnnotation& a) {
    return Visit(
        a, [&](const v3::Annotation& x) { return FromVariant(x.parent); },
        [&](const v4::Annotation& x) { return FromVariant(x.parent); },
        [&](const v5::Annotation& x) -> std::optional<ParentRecord> {
            if (auto* node = dynamic_cast<const v5::Node*>(&x)) return FromVariant(node->parent);
            return std::nullopt;
        },
        std::optional<ParentRecord>{});
}

VistrelAnnotationDataExtends::Fields VistrelAnnotationDataExtends::Read(const Tessel::IAnnotation& a) {
    using F = VistrelAnnotationDataExtends::Fields;
    auto full = [](const auto& x) {
        return F{.ID = x.id, .Name = x.name, .Timestamp = std::string(std::string_view(x.timestamp)),
                 .Transform = x.transform, .Parent = FromVariant(x.parent)};
    };
    return Visit(
        a, full, full,
        [](const v5::Annotation& x) {
            F f{.ID = x.id, .Name = x.Name(), .Timestamp = std::string(std::string_view(x.timestamp))};
            if (auto* node = dynamic_cast<const v5::Node*>(&x)) {
                f.Transform = node->fullTransform;
                f.Parent = FromVariant(node->parent);
            }
            return f;
        },
        F{});
}

}  // namespace Halvane
