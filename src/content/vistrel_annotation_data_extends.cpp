#include "content/vistrel_annotation_data_extends.h"

#include "tessel/v0_3.h"
#include "tessel/v0_4.h"
#include "tessel/v0_5.h"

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

// Visits the one record type the annotation is, in the order 0.3, 0.4, 0.5.
template <class F3, class F4, class F5, class R>
R Visit(const Tessel::IAnnotation& a, F3&& f3, F4&& f4, F5&& f5, R otherwise) {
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

std::optional<ParentRecord> VistrelAnnotationDataExtends::Parent(const Tessel::IAnnotation& a) {
    // Each version's parent variant holds a block-like record first and a world record second.
    auto fromVariant = [](const auto& parent) -> std::optional<ParentRecord> {
        if (!parent) return std::nullopt;
        return std::visit(
            [](const auto& p) -> ParentRecord {
                if constexpr (requires { p.location; }) return World(p.location);
                else return Block(p);
            },
            *parent);
    };
    return Visit(
        a, [&](const v3::Annotation& x) { return fromVariant(x.parent); },
        [&](const v4::Annotation& x) { return fromVariant(x.parent); },
        [&](const v5::Annotation& x) -> std::optional<ParentRecord> {
            if (auto* node = dynamic_cast<const v5::Node*>(&x)) return fromVariant(node->parent);
            return std::nullopt;
        },
        std::optional<ParentRecord>{});
}

}  // namespace Halvane
