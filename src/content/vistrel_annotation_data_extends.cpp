/*
 * Reads id, name, timestamp, transform and parent out of annotation records whose layout differs
 * by version. ReadFields finds the concrete type and fills a view of pointers and string views
 * into the annotation, which Read returns as it is. The other accessors each run ReadFields again,
 * then copy out their one field, so their results outlive the annotation; code needing several
 * fields does less work with a single Read.
 */
#include "content/vistrel_annotation_data_extends.h"

#include "tessel/v0_3.h"
#include "tessel/v0_4.h"
#include "tessel/v0_5.h"

#include <type_traits>
#include <typeinfo>

namespace Halvane {

namespace {
namespace v3 = Tessel::v0_3;
namespace v4 = Tessel::v0_4;
namespace v5 = Tessel::v0_5;

using Data = VistrelAnnotationDataExtends;

// Each version's parent variant holds a block-like record and a world record.
template <class P>
void ViewParent(const std::optional<P>& parent, Data::ParentView& view) {
    if (!parent) return;
    std::visit(
        [&view](const auto& p) {
            // The world record is recognised at compile time by its `location` member, so one
            // template serves every version's variant. Any other alternative must have `id` and
            // `timestamp`, or this does not compile.
            if constexpr (requires { p.location; }) {
                view.Location = &p.location;
                view.WorldParent = true;
            } else {
                view.ID = &p.id;
                view.Timestamp = p.timestamp;
                view.BlockParent = true;
            }
        },
        *parent);
}

// Reads the one record type the annotation is, in the order 0.3, 0.4, 0.5; nothing is set
// for any other object. The decoder's own record types are recognised by their exact type
// first (a file holds thousands of annotations, and a failed dynamic_cast walks the whole
// hierarchy).
Data::Fields ReadFields(const Tessel::IAnnotation& a) {
    Data::Fields f;
    auto full = [&f](const auto& x) {
        f.ID = x.id;
        f.Name = x.name;
        f.Timestamp = x.timestamp;
        f.Transform = &x.transform;
        ViewParent(x.parent, f.Parent);
    };
    auto v05 = [&f](const v5::Annotation& x, const v5::Node* node) {
        f.ID = x.id;
        // An annotation without this property leaves Name empty.
        if (const records::JsonValue* name = x.GetProperty("name")) f.Name = name->GetString();
        f.Timestamp = x.timestamp;
        if (node) {
            f.Transform = &node->fullTransform;
            ViewParent(node->parent, f.Parent);
        }
    };
    // typeid on the reference gives the dynamic type, so a class derived from a record type
    // matches none of the exact tests and is caught by the dynamic_casts below.
    const std::type_info& type = typeid(a);
    // The object goes in twice, as annotation and as node; a relationship passes null instead,
    // which leaves Transform null and Parent empty.
    if (type == typeid(v5::Node)) v05(static_cast<const v5::Node&>(a), &static_cast<const v5::Node&>(a));
    else if (type == typeid(v5::Relationship)) v05(static_cast<const v5::Relationship&>(a), nullptr);
    else if (type == typeid(v3::Annotation)) full(static_cast<const v3::Annotation&>(a));
    else if (type == typeid(v4::Annotation)) full(static_cast<const v4::Annotation&>(a));
    else if (auto* x3 = dynamic_cast<const v3::Annotation*>(&a)) full(*x3);
    else if (auto* x4 = dynamic_cast<const v4::Annotation*>(&a)) full(*x4);
    else if (auto* x5 = dynamic_cast<const v5::Annotation*>(&a)) v05(*x5, dynamic_cast<const v5::Node*>(x5));
    return f;
}
}  // namespace

Data::Fields VistrelAnnotationDataExtends::Read(const Tessel::IAnnotation& a) { return ReadFields(a); }

std::optional<std::string> VistrelAnnotationDataExtends::Name(const Tessel::IAnnotation& a) {
    const auto name = ReadFields(a).Name;
    return name ? std::optional<std::string>(*name) : std::nullopt;
}

records::Guid VistrelAnnotationDataExtends::ID(const Tessel::IAnnotation& a) { return ReadFields(a).ID; }

std::optional<std::string> VistrelAnnotationDataExtends::Timestamp(const Tessel::IAnnotation& a) {
    const auto stamp = ReadFields(a).Timestamp;
    return stamp ? std::optional<std::string>(*stamp) : std::nullopt;
}

std::optional<Tessel::Transform> VistrelAnnotationDataExtends::Transform(const Tessel::IAnnotation& a) {
    const Tessel::Transform* transform = ReadFields(a).Transform;
    return transform ? std::optional<Tessel::Transform>(*transform) : std::nullopt;
}

std::optional<Data::AnnotationParent> VistrelAnnotationDataExtends::Parent(const Tessel::IAnnotation& a) {
    const ParentView view = ReadFields(a).Parent;
    if (!view) return std::nullopt;
    // ViewParent sets each flag together with its pointer, so the flag tested here is what makes
    // the dereference valid.
    if (view.WorldParent) return AnnotationParent{.Location = *view.Location, .WorldParent = true};
    return AnnotationParent{.ID = *view.ID, .Timestamp = std::string(view.Timestamp), .BlockParent = true};
}

}  // namespace Halvane
