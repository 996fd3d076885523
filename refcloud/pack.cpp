/*
 * Turns the manifest.json of a folder into a Pack value and gives up with an exception at the
 * first problem. Load reads the sections in the order their references need: contents before the
 * configuration ids that point at them, places before the annotations that name them, and the
 * templated list once ServedFiles can be computed. The file names it keeps go through
 * CheckRelativeFile before the pack is returned, so callers can join them to Pack::dir.
 * ApplyTemplate stands apart: it works on text its caller has read, and Load does not use it.
 */
#include "pack.h"

#include "records/guid.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace refcloud {

// Load demands a content id for each of these names, so a later lookup of one of the five in
// configContentIds cannot miss. A name added here becomes mandatory in every manifest.
const char* const kConfigNames[5] = {"RegionDatas", "MapInfoConfig", "ContentsConfig",
                                     "DevicesConfig", "DebugRegionDatas"};

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The "place pack: " prefix is also known to Checker::Run, which strips it by length; change the
// two together.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("place pack: " + what);
}

// Upper-case digits are refused, so a key has one accepted spelling: "0a" passes for length 2,
// "0A" does not.
bool IsHex(const std::string& s, std::size_t length) {
    if (s.size() != length) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}


// A missing key and a value of another type give the same message. An empty string is accepted, so
// callers that need content must test for it themselves.
std::string String(const json& object, const char* key, const std::string& where) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) Fail(where + ": \"" + key + "\" must be a string");
    return it->get<std::string>();
}

// A pack-relative file name must stay inside the pack: no absolute paths, no "..",
// no backslashes, no empty segments. The manifest is trusted less than the code.
void CheckRelativeFile(const fs::path& packDir, const std::string& rel, const std::string& where) {
    if (rel.empty() || rel.front() == '/' || rel.find('\\') != std::string::npos ||
        rel.find('\0') != std::string::npos) {
        Fail(where + ": bad file name \"" + rel + "\"");
    }
    std::stringstream parts(rel);
    std::string segment;
    // Walks the name segment by segment: "a//b" splits into "a", "" and "b" and fails at the
    // second. This test is on the text alone and comes before the disk is touched.
    while (std::getline(parts, segment, '/')) {
        if (segment.empty() || segment == "." || segment == "..") {
            Fail(where + ": bad file name \"" + rel + "\"");
        }
    }
    std::error_code ec;
    // canonical() needs the file to exist and resolves symbolic links, which the text test above
    // cannot see through.
    const auto full = fs::canonical(packDir / rel, ec);
    if (ec || !fs::is_regular_file(full)) Fail(where + ": missing file \"" + rel + "\"");
    const auto root = fs::canonical(packDir);
    // Compares whole path components, not characters. With the root /srv/pack, a link that
    // resolves to /srv/pack2/a.bin becomes "../pack2/a.bin" and is refused, though the two paths
    // share a string prefix.
    const auto relToRoot = full.lexically_relative(root);
    if (relToRoot.empty() || *relToRoot.begin() == "..") {
        Fail(where + ": \"" + rel + "\" leaves the pack folder");
    }
}

}  // namespace

// The set folds a file named from several sections into one entry. Walk recordings are not part of
// it. The result is computed on each call, so it reflects only what the pack holds at that moment.
std::set<std::string> Pack::ServedFiles() const {
    std::set<std::string> out(files.begin(), files.end());
    for (const auto& [id, c] : contents) out.insert(c.file);
    for (const auto& [id, a] : annotations) out.insert(a.file);
    if (!website.empty()) out.insert(website);
    return out;
}

// Optional sections (places, annotations, files, templated, certificateHosts) may be absent, but a
// present one must have the right type. Nothing partial gets out: the pack is a local that is lost
// when Fail throws.
Pack Pack::Load(const fs::path& dirIn) {
    std::error_code ec;
    const fs::path dir = fs::absolute(dirIn, ec);
    const fs::path manifestPath = dir / "manifest.json";
    std::ifstream in(manifestPath, std::ios::binary);
    if (!in) Fail("cannot read " + manifestPath.string());
    json m;
    try {
        m = json::parse(in);
    } catch (const json::exception& e) {
        Fail("manifest.json is not valid JSON: " + std::string(e.what()));
    }
    if (!m.is_object()) Fail("manifest.json must hold an object");

    Pack pack;
    pack.dir = dir;

    const auto dep = m.find("deployment");
    if (dep == m.end() || !dep->is_object()) Fail("\"deployment\" must be an object");
    pack.contentKey = String(*dep, "contentKey", "deployment");
    pack.contentSecret = String(*dep, "contentSecret", "deployment");
    if (!IsHex(pack.contentKey, 32)) Fail("deployment.contentKey must be 32 lower-case hex digits");
    if (!IsHex(pack.contentSecret, 64)) {
        Fail("deployment.contentSecret must be 64 lower-case hex digits");
    }
    // Only read here; its file is checked further down, and only when the name is not empty.
    if (dep->contains("website")) pack.website = String(*dep, "website", "deployment");

    const auto contents = m.find("contents");
    if (contents == m.end() || !contents->is_object()) Fail("\"contents\" must be an object");
    for (const auto& [id, entry] : contents->items()) {
        const std::string where = "contents." + id;
        if (!records::Guid::IsCanonicalText(id)) Fail(where + ": a content id must be a lower-case UUID");
        if (!entry.is_object()) Fail(where + " must be an object");
        PackContent c;
        c.file = String(entry, "file", where);
        // The JSON library tells integers from floating-point numbers, so 5 is accepted while 5.0
        // and "5" are not.
        const auto mod = entry.find("modified");
        if (mod == entry.end() || !mod->is_number_integer()) {
            Fail(where + ": \"modified\" must be an integer");
        }
        c.modified = mod->get<std::int64_t>();
        CheckRelativeFile(dir, c.file, where);
        pack.contents.emplace(id, std::move(c));
    }

    // Has to follow the contents loop, because each id is looked up in pack.contents.
    const auto ids = dep->find("configContentIds");
    if (ids == dep->end() || !ids->is_object()) {
        Fail("deployment.configContentIds must be an object");
    }
    for (const char* name : kConfigNames) {
        const std::string id = String(*ids, name, "deployment.configContentIds");
        if (!pack.contents.count(id)) {
            Fail(std::string("deployment.configContentIds.") + name + " names no content");
        }
        pack.configContentIds.emplace(name, id);
    }

    if (const auto places = m.find("places"); places != m.end()) {
        if (!places->is_object()) Fail("\"places\" must be an object");
        for (const auto& [label, entry] : places->items()) {
            const std::string where = "places." + label;
            if (!entry.is_object()) Fail(where + " must be an object");
            // Braced initialisers run from left to right, so the first bad field of the three is
            // the one reported. The remaining members keep their defaults: no recordings and an
            // interval of 0.
            PackPlace p{String(entry, "apiKey", where), String(entry, "apiSecret", where),
                        String(entry, "appId", where)};
            if (p.apiKey.empty() || p.apiSecret.empty() || p.appId.empty()) {
                Fail(where + ": apiKey, apiSecret and appId must not be empty");
            }
            if (const auto recs = entry.find("recordings"); recs != entry.end()) {
                if (!recs->is_array()) Fail(where + ".recordings must be an array");
                for (const auto& r : *recs) {
                    if (!r.is_string()) Fail(where + ".recordings must hold strings");
                    CheckRelativeFile(dir, r.get<std::string>(), where + ".recordings");
                    p.recordings.push_back(r.get<std::string>());
                }
            }
            if (const auto iv = entry.find("minRequestIntervalMs"); iv != entry.end()) {
                // The range is tested on the wide type before the value is narrowed to int. Both
                // ends are allowed: 3600000 passes and 3600001 fails.
                if (!iv->is_number_integer() || iv->get<long long>() < 0 || iv->get<long long>() > 3600000)
                    Fail(where + ".minRequestIntervalMs must be an integer from 0 to 3600000");
                p.minRequestIntervalMs = iv->get<int>();
            }
            pack.places.emplace(label, std::move(p));
        }
    }

    if (const auto annotations = m.find("annotations"); annotations != m.end()) {
        if (!annotations->is_object()) Fail("\"annotations\" must be an object");
        for (const auto& [id, entry] : annotations->items()) {
            const std::string where = "annotations." + id;
            // Only empty ids and ids with a slash stop the load. The UUID form is left to
            // Checker::CheckManifestIds, which reports it without refusing the pack.
            if (id.empty() || id.find('/') != std::string::npos) Fail(where + ": bad id");
            if (!entry.is_object()) Fail(where + " must be an object");
            PackAnnotation a{String(entry, "file", where), String(entry, "place", where)};
            CheckRelativeFile(dir, a.file, where);
            // Relies on the places section having been read already; an annotation cannot stand in
            // a manifest that has no places.
            if (!pack.places.count(a.place)) Fail(where + ": unknown place \"" + a.place + "\"");
            pack.annotations.emplace(id, std::move(a));
        }
    }

    if (const auto files = m.find("files"); files != m.end()) {
        if (!files->is_array()) Fail("\"files\" must be an array");
        for (const auto& f : *files) {
            if (!f.is_string()) Fail("\"files\" must hold strings");
            CheckRelativeFile(dir, f.get<std::string>(), "files");
            pack.files.push_back(f.get<std::string>());
        }
    }
    if (!pack.website.empty()) CheckRelativeFile(dir, pack.website, "deployment.website");

    // Taken only now that contents, annotations, files and website are all filled in. Any earlier,
    // a valid templated entry could be refused as not served.
    const auto served = pack.ServedFiles();
    if (const auto templated = m.find("templated"); templated != m.end()) {
        if (!templated->is_array()) Fail("\"templated\" must be an array");
        for (const auto& f : *templated) {
            if (!f.is_string() || !served.count(f.get<std::string>())) {
                Fail("\"templated\" may name only files the pack serves");
            }
            pack.templated.insert(f.get<std::string>());
        }
    }

    if (const auto hosts = m.find("certificateHosts"); hosts != m.end()) {
        if (!hosts->is_array()) Fail("\"certificateHosts\" must be an array");
        for (const auto& h : *hosts) {
            if (!h.is_string()) Fail("\"certificateHosts\" must hold strings");
            pack.certificateHosts.push_back(h.get<std::string>());
        }
    }
    return pack;
}

// Makes one pass over the text per token, in the order of the table. A later token that arrives
// inside an earlier value is therefore replaced too: a base holding "{{PORT}}" would have it
// filled in by the third pass.
std::string ApplyTemplate(std::string text, const std::string& base, const std::string& hostPort,
                          const std::string& port) {
    const std::pair<const char*, const std::string*> replacements[] = {
        {"{{BASE}}", &base}, {"{{HOSTPORT}}", &hostPort}, {"{{PORT}}", &port}};
    for (const auto& [token, value] : replacements) {
        const std::string t(token);
        // The search resumes behind the inserted value, so a value that contains its own token
        // cannot loop for ever. With "{{PORT}}" at 5 and the port "8443", the next search starts
        // at 9.
        for (std::size_t at = text.find(t); at != std::string::npos;
             at = text.find(t, at + value->size())) {
            text.replace(at, t.size(), *value);
        }
    }
    return text;
}

}  // namespace refcloud
