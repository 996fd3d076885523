// halvane-tessel: checks annotation files (versions 0.3, 0.4, 0.5) the way the viewer
// decodes them, and prints their annotations with poses in the viewer's axes.
//
//   halvane-tessel validate FILE   version and counts, or the decoder's message (exit 1)
//   halvane-tessel dump FILE       the annotations as JSON, transforms converted
#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <variant>

#include "fileio/fileio.h"
#include "tessel/tessel_decoder.h"
#include "tessel/transform_ext.h"
#include "tessel/v0_3.h"
#include "tessel/v0_4.h"
#include "tessel/v0_5.h"

namespace {

using namespace Vistrel::Vasta::Tessel;
using Json = nlohmann::ordered_json;

constexpr const char* kConvention =
    "Transforms are printed in the viewer's engine convention: left-handed, Y up. The file's\n"
    "frame is right-handed; the conversion mirrors z: position (x, y, z) -> (x, y, -z),\n"
    "rotation (x, y, z, w) -> (-x, -y, z, w), scale unchanged. Version 0.5 nodes without\n"
    "rotation or scale get the identity rotation and unit scale first.\n";

bool ReadFile(const std::string& path, std::string& text, std::string& error) {
    auto read = fileio::ReadWholeFile(path, &error);
    if (!read) {
        error = "cannot read " + path + ": " + error;
        return false;
    }
    text = std::move(*read);
    return true;
}

// Decodes FILE; prints the failure to stderr and gives null on failure.
std::shared_ptr<ITessel> Load(const std::string& path) {
    std::string text, error;
    if (!ReadFile(path, text, error)) {
        std::cerr << error << "\n";
        return nullptr;
    }
    auto result = TesselDecoder::Decode(text);
    if (!result) {
        std::cerr << result.GetError().message << "\n";
        if (!result.GetError().path.empty()) std::cerr << "  at " << result.GetError().path << "\n";
        return nullptr;
    }
    return result.Value();
}

struct Counts {
    size_t nodes = 0;
    size_t relationships = 0;
};

Counts Count(const ITessel& tessel) {
    Counts c;
    for (const auto& a : tessel.GetAnnotations()) {
        if (std::dynamic_pointer_cast<v0_5::Relationship>(a)) ++c.relationships;
        else ++c.nodes;  // every 0.3 and 0.4 annotation is a node
    }
    return c;
}

// A float as the shortest decimal that reads back as the same float, without the
// minus sign that mirroring gives a zero.
Json F(float v) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf - 1, v + 0.0f);
    *res.ptr = '\0';
    return Json(std::strtod(buf, nullptr));
}

Json Vec3(const glm::vec3& v) { return Json{{"x", F(v.x)}, {"y", F(v.y)}, {"z", F(v.z)}}; }

Json EnginePose(const Transform& t) {
    const EngineTransform e = TransformExt::ToEngine(t);
    return Json{{"position", Vec3(e.position)},
                {"rotation", Json{{"x", F(e.rotation.x)}, {"y", F(e.rotation.y)}, {"z", F(e.rotation.z)}, {"w", F(e.rotation.w)}}},
                {"scale", Vec3(e.scale)}};
}

Json LocationJson(const Location& l) {
    return Json{{"latitude", l.latitude}, {"longitude", l.longitude}, {"altitude", l.altitude}};
}

Json BlockParentJson(const char* type, const records::Guid& id, std::string_view timestamp) {
    return Json{{"type", type}, {"id", id.ToString()}, {"timestamp", std::string(timestamp)}};
}

template <class Parent>
Json ParentJson(const std::optional<Parent>& parent) {
    if (!parent) return nullptr;
    return std::visit(
        [](const auto& p) -> Json {
            using P = std::decay_t<decltype(p)>;
            if constexpr (requires { p.location; }) return Json{{"type", "world"}, {"location", LocationJson(p.location)}};
            else return BlockParentJson(std::string(P::kTag).c_str(), p.id, p.timestamp);
        },
        *parent);
}

Json AnnotationJson(const std::shared_ptr<IAnnotation>& a) {
    if (auto n = std::dynamic_pointer_cast<v0_3::Annotation>(a))
        return Json{{"type", "node"}, {"id", n->id.ToString()}, {"name", n->name},
                    {"timestamp", std::string(n->timestamp)}, {"parent", ParentJson(n->parent)},
                    {"transform", EnginePose(n->transform)}};
    if (auto n = std::dynamic_pointer_cast<v0_4::Annotation>(a))
        return Json{{"type", "node"}, {"id", n->id.ToString()}, {"name", n->name},
                    {"timestamp", std::string(n->timestamp)}, {"geometry", n->geometry},
                    {"parent", ParentJson(n->parent)}, {"transform", EnginePose(n->transform)}};
    if (auto n = std::dynamic_pointer_cast<v0_5::Node>(a)) {
        auto name = n->Name();
        return Json{{"type", "node"}, {"id", n->id.ToString()}, {"name", name ? Json(*name) : Json(nullptr)},
                    {"timestamp", std::string(n->timestamp)}, {"geometry", n->geometry},
                    {"parent", ParentJson(n->parent)}, {"transform", EnginePose(n->fullTransform)}};
    }
    if (auto r = std::dynamic_pointer_cast<v0_5::Relationship>(a)) {
        auto name = r->Name();
        auto category = r->Category();
        Json members = Json::array();
        for (const auto& m : r->members) members.push_back(m.ToString());
        return Json{{"type", "relationship"}, {"id", r->id.ToString()}, {"name", name ? Json(*name) : Json(nullptr)},
                    {"timestamp", std::string(r->timestamp)}, {"isDirected", r->IsDirected()},
                    {"category", category ? Json(*category) : Json(nullptr)}, {"members", members}};
    }
    return nullptr;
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

int Dump(const std::string& path) {
    auto tessel = Load(path);
    if (!tessel) return 1;
    Json out{{"version", tessel->Version().ToString()}, {"convention", "engine: left-handed, y up, z mirrored"}};
    Json list = Json::array();
    for (const auto& a : tessel->GetAnnotations()) list.push_back(AnnotationJson(a));
    out["annotations"] = std::move(list);
    std::cout << out.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Checks annotation files (versions 0.3, 0.4 and 0.5) as the viewer decodes them.", "halvane-tessel"};
    app.footer(kConvention);
    app.require_subcommand(1);
    std::string file;
    auto* validate = app.add_subcommand("validate", "Print the version and the counts of nodes and relationships, or "
                                                    "the decoder's message (exit code 1).");
    validate->add_option("FILE", file, "annotation file")->required();
    auto* dump = app.add_subcommand("dump", "Print the annotations as JSON with their transforms in the engine's "
                                            "convention.");
    dump->add_option("FILE", file, "annotation file")->required();
    dump->footer(kConvention);
    CLI11_PARSE(app, argc, argv);
    if (validate->parsed()) return Validate(file);
    return Dump(file);
}
