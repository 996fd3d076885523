// halvane-tessel: checks annotation files (versions 0.3, 0.4, 0.5) the way the viewer
// decodes them, and prints their annotations with poses in the viewer's axes.
//
//   halvane-tessel validate FILE   version and counts, or the decoder's message (exit 1)
//   halvane-tessel dump FILE       the annotations as JSON, transforms converted
//
// Every message starts with the program's name; a bad option exits with 2.
#include "cli/cli.h"
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fileio/fileio.h"
#include "records/json.h"
#include "tessel/tessel_decoder.h"
#include "tessel/transform_ext.h"
#include "tessel/v0_3.h"
#include "tessel/v0_4.h"
#include "tessel/v0_5.h"

namespace {

using namespace Vistrel::Vasta::Tessel;

constexpr const char* kProgram = "halvane-tessel";

// Shown in the help of the program and of `dump`. EnginePose does the conversion described here,
// so the text has to change along with it.
constexpr const char* kConvention =
    "Transforms are printed in the viewer's engine convention: left-handed, Y up. The file's\n"
    "frame is right-handed; the conversion mirrors z: position (x, y, z) -> (x, y, -z),\n"
    "rotation (x, y, z, w) -> (-x, -y, z, w), scale unchanged. Version 0.5 nodes without\n"
    "rotation or scale get the identity rotation and unit scale first.\n";

// Goes to stderr, which leaves stdout to the results: the output of `dump` can be piped as JSON
// without messages mixed in.
void Complain(const std::string& path, const std::string& what) {
    std::cerr << kProgram << ": " << path << ": " << what << "\n";
}

// The whole file, or nothing after saying why.
std::optional<std::string> ReadFile(const std::string& path) {
    // Given an error_code, status() does not throw on a failure but shows it in the file type it
    // returns. The exists() test below goes by that type, so ec itself is not read.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) {
        Complain(path, "no such file");
        return std::nullopt;
    }
    // Tested before reading, so that a folder gets a message of its own and not a general read
    // error.
    if (std::filesystem::is_directory(status)) {
        Complain(path, "is a folder, not an annotation file");
        return std::nullopt;
    }
    std::string error;
    auto text = fileio::ReadWholeFile(path, &error);
    if (!text) Complain(path, "cannot be read: " + error);
    return text;
}

// Decodes FILE; says why and gives null on failure.
std::shared_ptr<ITessel> Load(const std::string& path) {
    // Each way to fail has already printed its reason by the time null is returned, so the callers
    // only turn null into exit code 1 and add no message.
    auto text = ReadFile(path);
    if (!text) return nullptr;
    auto result = TesselDecoder::Decode(*text);
    if (!result) {
        Complain(path, result.ErrorText());
        return nullptr;
    }
    return result.Value();
}

struct Counts {
    size_t nodes = 0;
    size_t relationships = 0;
};

// Each annotation adds to exactly one of the two counts, so together they equal the number of
// annotations in the file.
Counts Count(const ITessel& tessel) {
    Counts c;
    for (const auto& a : tessel.GetAnnotations()) {
        if (std::dynamic_pointer_cast<v0_5::Relationship>(a)) ++c.relationships;
        else ++c.nodes;  // every 0.3 and 0.4 annotation is a node
    }
    return c;
}

// What dump prints, as records.
struct DumpParent {
    // `type` is the tag of the parent's kind. Beside it stands either a location or an id with a
    // timestamp, as ParentOf fills them; the keys left empty are not printed.
    std::string type;
    std::optional<std::string> id;
    std::optional<std::string> timestamp;
    std::optional<Location> location;
    static constexpr auto Fields() {
        return std::make_tuple(records::Field("type", &DumpParent::type), records::Field("id", &DumpParent::id).OmitWhenEmpty(),
                               records::Field("timestamp", &DumpParent::timestamp).OmitWhenEmpty(),
                               records::Field("location", &DumpParent::location).OmitWhenEmpty());
    }
};

// Keys that an annotation of some kind lacks are left out; an inner nothing is null.
struct DumpAnnotation {
    std::string type;
    std::string id;
    std::optional<std::string> name;
    std::string timestamp;
    std::optional<std::string> geometry;
    // The two levels of optional tell two cases apart. The outer one empty means this kind of
    // annotation has no parent key, as for a relationship, and the key is left out. The outer one
    // set around an empty inner one means a node without a parent, printed as null.
    std::optional<std::optional<DumpParent>> parent;
    std::optional<Transform> transform;
    std::optional<bool> isDirected;
    std::optional<std::optional<std::string>> category;
    std::optional<std::vector<std::string>> members;
    // `name` is the one optional member without OmitWhenEmpty. Dropping OmitWhenEmpty from another
    // would make its key appear for kinds of annotation that have no such thing.
    static constexpr auto Fields() {
        return std::make_tuple(
            records::Field("type", &DumpAnnotation::type), records::Field("id", &DumpAnnotation::id),
            records::Field("name", &DumpAnnotation::name), records::Field("timestamp", &DumpAnnotation::timestamp),
            records::Field("geometry", &DumpAnnotation::geometry).OmitWhenEmpty(),
            records::Field("parent", &DumpAnnotation::parent).OmitWhenEmpty(),
            records::Field("transform", &DumpAnnotation::transform).OmitWhenEmpty(),
            records::Field("isDirected", &DumpAnnotation::isDirected).OmitWhenEmpty(),
            records::Field("category", &DumpAnnotation::category).OmitWhenEmpty(),
            records::Field("members", &DumpAnnotation::members).OmitWhenEmpty());
    }
};

struct Dump {
    std::string version;
    std::string convention = "engine: left-handed, y up, z mirrored";
    std::vector<DumpAnnotation> annotations;
    static constexpr auto Fields() {
        return std::make_tuple(records::Field("version", &Dump::version), records::Field("convention", &Dump::convention),
                               records::Field("annotations", &Dump::annotations));
    }
};

// Without the minus sign that mirroring gives a zero.
float Unsigned0(float v) { return v + 0.0f; }

// The result uses the file's Transform type again so that it can be printed as a record, but its
// values are already in engine axes; converting it a second time would mirror it back. A position
// (1, 2, 0) mirrors to z = -0, and Unsigned0 turns that into a plain 0.
Transform EnginePose(const Transform& t) {
    const EngineTransform e = TransformExt::ToEngine(t);
    auto vec3 = [](const glm::vec3& v) { return Vector3F{Unsigned0(v.x), Unsigned0(v.y), Unsigned0(v.z)}; };
    return Transform{vec3(e.position),
                     Vector4F{Unsigned0(e.rotation.x), Unsigned0(e.rotation.y), Unsigned0(e.rotation.z), Unsigned0(e.rotation.w)},
                     vec3(e.scale)};
}

// A template because the parent is a variant whose type differs between the format versions. An
// empty parent gives an empty result, which AnnotationOf stores as the inner nothing that prints
// as null.
template <class Parent>
std::optional<DumpParent> ParentOf(const std::optional<Parent>& parent) {
    if (!parent) return std::nullopt;
    return std::visit(
        [](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            DumpParent out{std::string(P::kTag), {}, {}, {}};
            // Chosen at compile time for each alternative of the variant: one with a `location`
            // member gives its location, any other must have `id` and `timestamp` or this does not
            // compile. A new kind of parent with one of these two shapes needs no change here.
            if constexpr (requires { p.location; }) {
                out.location = p.location;
            } else {
                out.id = p.id.ToString();
                out.timestamp = std::string(p.timestamp);
            }
            return out;
        },
        *parent);
}

// Tries the concrete types in turn and fills only what that type has; the members left empty
// decide which keys are missing from the output. A further annotation type needs a branch of its
// own, since without one it would come out as a "node" with an empty id and timestamp.
DumpAnnotation AnnotationOf(const std::shared_ptr<IAnnotation>& a) {
    DumpAnnotation out;
    out.type = "node";
    // Generic, so that one lambda serves all four annotation types; it relies only on their having
    // `id` and `timestamp`.
    auto common = [&](const auto& n) {
        out.id = n.id.ToString();
        out.timestamp = std::string(n.timestamp);
    };
    if (auto n = std::dynamic_pointer_cast<v0_3::Annotation>(a)) {
        common(*n);
        out.name = n->name;
        out.parent = ParentOf(n->parent);
        out.transform = EnginePose(n->transform);
    } else if (auto n4 = std::dynamic_pointer_cast<v0_4::Annotation>(a)) {
        common(*n4);
        out.name = n4->name;
        out.geometry = n4->geometry;
        out.parent = ParentOf(n4->parent);
        out.transform = EnginePose(n4->transform);
    } else if (auto n5 = std::dynamic_pointer_cast<v0_5::Node>(a)) {
        common(*n5);
        out.name = n5->Name();
        out.geometry = n5->geometry;
        out.parent = ParentOf(n5->parent);
        // Takes the transform in which a missing rotation or scale has already been replaced by
        // the identity rotation and unit scale, so there is always a complete pose to convert.
        out.transform = EnginePose(n5->fullTransform);
    } else if (auto r = std::dynamic_pointer_cast<v0_5::Relationship>(a)) {
        common(*r);
        // Replaces the "node" set at the top. Geometry, parent and transform stay unset, so a
        // relationship is printed without those keys.
        out.type = "relationship";
        out.name = r->Name();
        out.isDirected = r->IsDirected();
        out.category = r->Category();
        // Sets the optional before the loop: push_back needs a vector to be there, and a
        // relationship without members still gets its `members` key, with an empty list.
        out.members.emplace();
        for (const auto& m : r->members) out.members->push_back(m.ToString());
    }
    return out;
}

int Validate(const std::string& path) {
    auto tessel = Load(path);
    if (!tessel) return 1;
    const Counts c = Count(*tessel);
    std::cout << "version: " << tessel->Version().ToString() << "\n"
              << "nodes: " << c.nodes << "\n"
              << "relationships: " << c.relationships << "\n";
    return 0;
}

// Collects all annotations before printing, so a file that does not decode leaves stdout empty.
int DumpFile(const std::string& path) {
    auto tessel = Load(path);
    if (!tessel) return 1;
    Dump out;
    out.version = tessel->Version().ToString();
    for (const auto& a : tessel->GetAnnotations()) out.annotations.push_back(AnnotationOf(a));
    std::cout << records::ToJson(out, 2) << "\n";
    return 0;
}

}  // namespace

// Exit code 2 for a bad option comes from cli::Parse, while 0 and 1 come from Validate and
// DumpFile.
int main(int argc, char** argv) {
    CLI::App app{"Checks annotation files (versions 0.3, 0.4 and 0.5) as the viewer decodes them.", kProgram};
    app.footer(std::string(kConvention) +
               "Exit codes: 0 the file decodes, 1 it does not (the decoder's message on stderr), 2 a bad option.\n");
    cli::AddVersion(app);
    cli::Verbosity verbosity;
    cli::AddVerbosity(app, verbosity);
    app.require_subcommand(1);
    // Both subcommands store their FILE here. They cannot overwrite each other, since exactly one
    // subcommand is accepted per run.
    std::string file;
    auto* validate = app.add_subcommand("validate", "Print the version and the counts of nodes and relationships, or "
                                                    "the decoder's message (exit code 1).");
    validate->add_option("FILE", file, "annotation file")->required();
    auto* dump = app.add_subcommand("dump", "Print the annotations as JSON with their transforms in the engine's "
                                            "convention.");
    dump->add_option("FILE", file, "annotation file")->required();
    dump->footer(kConvention);
    // A negative result means carry on; zero or more is the exit code to end with.
    if (const int code = cli::Parse(app, argc, argv); code >= 0) return code;
    cli::ApplyVerbosity(verbosity);
    // With one subcommand required, anything that is not `validate` is `dump`, which therefore
    // needs no test.
    if (validate->parsed()) return Validate(file);
    return DumpFile(file);
}
