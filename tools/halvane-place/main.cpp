// halvane-place: synthetic places with ground truth, place maps, and localization accuracy.
//   halvane-place synth SCENE.json [--path NAME] --out RECORDING
//   halvane-place map RECORDING [--block ID]... [--hold-poses] --out FILE
//   halvane-place eval RECORDING --maps MAP_OR_DIR [--scene SCENE.json --walk NAME] [--json] [--write-answers FILE]
//   halvane-place eval --place FOLDER [--place FOLDER ...] [--work DIR] [--json]
//   halvane-place map-accuracy MAP_OR_DIR --scene SCENE.json [--json]
//   halvane-place pack PLACE_FOLDER [--out DIR]
//   halvane-place new LABEL --pack DIR [--name ..] [--position LAT,LON[,DATUM]] [--picture FILE]...
//                 [--bundle FILE.glb] [--annotate ASSET@X,Y,Z]... [--scene FILE] [--no-walks]
#include "cli/cli.h"
#include "arengine/synthetic_place.h"
#include "eval.h"
#include "map_accuracy.h"
#include "mapper.h"
#include "new_place.h"
#include "place_folder.h"
#include "synth.h"

#include <chrono>
#include <cstdio>
#include <iostream>

namespace {
// Returns 1 so that a failing step can be written as `return Fail(...)` in main. The message goes
// to stderr, which leaves stdout holding nothing but the figures or JSON a caller may be piping.
int Fail(const std::string& message) {
    std::fprintf(stderr, "halvane-place: %s\n", message.c_str());
    return 1;
}
}  // namespace

// Parsing fills the locals declared here, then a chain of ifs runs the chosen subcommand, each
// branch returning. There is no `if (*eval)`: eval is what remains once the others have returned,
// first in its --place form and then for a single recording. A new subcommand therefore needs its
// branch before the --place test, or it would run as eval.
int main(int argc, char** argv) {
    CLI::App app{"Synthetic places with ground truth, place maps, and localization accuracy.", "halvane-place"};
    cli::AddVersion(app);
    // Exactly one subcommand must be given. The tail of main relies on this when it takes a run
    // that matched no other branch to be eval.
    app.require_subcommand(1);
    cli::Verbosity verbosity;
    cli::AddVerbosity(app, verbosity);
    app.footer("Exit codes: 0 done, 1 the work failed (the reason on stderr), 2 a bad option or value.");
    // Several subcommands bind their options to the same variables: `out` serves synth, map and
    // pack, `mapsDir` serves eval and map-accuracy. That works because one run parses a single
    // subcommand. A default set here, such as "mapping", holds for every option bound to that
    // variable.
    std::string scene, pathName = "mapping", out, recording, mapsDir, answersOut;
    std::vector<std::string> blocks;
    bool json = false, holdPoses = false;
    std::vector<std::string> places;
    std::string work = "place-work", evalScene, walkName;
    auto* synth = app.add_subcommand("synth", "render a scene's camera path into a recorded-frame file with ground truth");
    synth->add_option("SCENE", scene, "scene file (JSON)")->required();
    synth->add_option("--path", pathName, "which of the scene's paths")->capture_default_str();
    synth->add_option("--out", out, "recording to write")->required();
    auto* map = app.add_subcommand("map", "build a place's map, shared by its blocks, from a recording with ground truth");
    map->add_option("RECORDING", recording)->required();
    map->add_option("--block", blocks, "a block's id to hold (default: every block of the ground truth)");
    map->add_option("--out", out, "place map to write")->required();
    map->add_flag("--hold-poses", holdPoses, "keep the recorded poses as they are (exact, as a synthetic walk's)");
    auto* eval = app.add_subcommand("eval", "localize every frame against the maps and compare with ground truth");
    // Neither this nor --maps is marked required, because the --place form does without both.
    // Their presence is checked by hand further down, after that form has returned.
    auto* recordingOption = eval->add_option("RECORDING", recording);
    auto* mapsOption = eval->add_option("--maps", mapsDir, "the place's map file, or a folder holding it");
    eval->add_option("--scene", evalScene, "the scene the recording was drawn from: frames count in view only where the mapped "
                                           "texture is seen at a usable scale");
    eval->add_option("--walk", walkName, "with --scene: the recording's path in it");
    eval->add_flag("--json", json, "print one JSON object");
    eval->add_option("--write-answers", answersOut, "also write the recording with the answers recorded");
    // The exclusions make the parser refuse --place beside a RECORDING or --maps, so the two forms
    // of eval cannot be mixed in one run.
    auto* placeOption = eval->add_option("--place", places,
                                         "a place folder (scene.json, maps/, walks/): every walk of it; repeat for more places, "
                                         "totals per place and over all")
                            ->excludes(recordingOption)
                            ->excludes(mapsOption);
    eval->add_option("--work", work, "with --place: where missing maps and walks are made and kept")->capture_default_str();
    auto* accuracy = app.add_subcommand("map-accuracy", "measure how far a map's points lie from its scene's true surfaces");
    accuracy->add_option("MAP", mapsDir, "the place's map file, or a folder holding it")->required();
    accuracy->add_option("--scene", scene, "the scene the map was made from")->required();
    accuracy->add_flag("--json", json, "print one JSON object");
    std::string placeFolder;
    auto* pack = app.add_subcommand("pack", "make a place folder's maps and near and far walks from its scene.json");
    pack->add_option("PLACE_FOLDER", placeFolder)->required();
    pack->add_option("--out", out, "where to write them (default: the place folder)");
    // The parser writes straight into this struct's fields. Only the position and the walks flag
    // go through separate locals, since both need a step after parsing.
    halvane_place::NewPlace place;
    std::string position;
    bool noWalks = false;
    auto* add = app.add_subcommand("new", "add a place to a place pack (made first when the folder is empty or missing)");
    add->add_option("LABEL", place.label, "the place's label: lower-case letters, digits, '-'")->required();
    add->add_option("--pack", place.pack, "the place pack folder")->required();
    add->add_option("--name", place.name, "the name the map list shows (default: the label)");
    add->add_option("--description", place.description, "the map list's description (default: the label)");
    add->add_option("--position", position, "LAT,LON in degrees, optionally ,DATUM (WGS-84, GCJ-02, BD-09)");
    add->add_option("--picture", place.pictures, "a PNG or JPEG picture for the map list (up to two)");
    add->add_option("--bundle", place.bundle, "a .glb bundle; each named asset becomes a content");
    add->add_option("--annotate", place.annotations,
                    "ASSET@X,Y,Z: an annotation of that asset at that point of the place's block (metres, y up)");
    add->add_option("--scene", place.scene, "the synthetic scene (default: a starting room to edit)");
    add->add_flag("--no-walks", noWalks, "do not make the maps and walks now (halvane-place pack does it later)");
    // A negative code means carry on; zero or more is the exit code to end with. Testing for
    // non-zero instead would run on after a parse that asked to stop with 0.
    if (const int code = cli::Parse(app, argc, argv); code >= 0) return code;

    if (*add) {
        // An omitted --position leaves the field as NewPlace sets it, rather than overwriting it
        // with an empty string.
        if (!position.empty()) place.position = position;
        place.walks = !noWalks;
        // The progress lambda below captures nothing, so it can read this flag only because the
        // flag has static storage. The value is assigned in a separate statement, after parsing
        // has filled `verbosity`.
        static bool quiet = false;
        quiet = verbosity.quiet;
        bool badInput = false;
        auto r = halvane_place::AddPlace(
            place, [](const std::string& line) {
                if (!quiet) std::fprintf(stderr, "halvane-place: %s\n", line.c_str());
            },
            &badInput);
        // Reported here rather than through Fail, which can only return 1: `badInput` picks
        // between 2 for a bad value and 1 for work that failed, as the footer promises.
        if (!r) {
            std::fprintf(stderr, "halvane-place: %s\n", r.Error().c_str());
            return badInput ? 2 : 1;
        }
        return 0;
    }

    if (*pack) {
        const std::string to = out.empty() ? placeFolder : out;
        if (!verbosity.quiet)
            std::fprintf(stderr, "halvane-place: making the maps and walks of %s (mapping path, near and far walks; "
                                 "several seconds)\n", placeFolder.c_str());
        if (auto r = halvane_place::MakePlaceFolder(placeFolder, to); !r) return Fail(r.Error());
        if (!verbosity.quiet) std::fprintf(stderr, "halvane-place: wrote %s/maps and %s/walks\n", to.c_str(), to.c_str());
        return 0;
    }

    if (*synth) {
        if (auto r = halvane_place::SynthesizeRecording(scene, pathName, out); !r) return Fail(r.Error());
        return 0;
    }
    if (*map) {
        // A steady clock, so a change of the system time during a long build cannot distort the
        // seconds reported. The figure covers building and writing the map.
        const auto started = std::chrono::steady_clock::now();
        halvane_place::MapperOptions options;
        // The flag is the inverse of the option: without --hold-poses the mapper may adjust the
        // recorded poses.
        options.adjustPoses = !holdPoses;
        auto built = halvane_place::BuildPlaceMap(recording, blocks, options);
        if (!built) return Fail(built.Error());
        // A build can succeed and still hold no points. Checking before the write keeps such a map
        // from replacing a file already at `out`.
        if (built.Value().points.empty()) return Fail(recording + ": no point was seen in enough views");
        if (auto r = halvane_place::WritePlaceMap(out, built.Value()); !r) return Fail(r.Error());
        std::fprintf(stderr, "halvane-place: %s: %zu map points, %zu blocks, %zu views, %.1f s\n", out.c_str(),
                     built.Value().points.size(), built.Value().blocks.size(), built.Value().views.size(),
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        return 0;
    }
    if (*accuracy) {
        auto placeMap = halvane_place::ReadPlaceMapAt(mapsDir);
        if (!placeMap) return Fail(placeMap.Error());
        auto parsed = vistrel::synthetic::LoadScene(scene);
        if (!parsed) return Fail(parsed.Error());
        auto measured = halvane_place::MeasureMapAccuracy(placeMap.Value(), parsed.Value());
        if (!measured) return Fail(mapsDir + ": " + measured.Error());
        std::cout << (json ? halvane_place::MapAccuracyJson(measured.Value()) : halvane_place::MapAccuracyText(measured.Value()));
        return 0;
    }
    // True when --place was given at least once. This must come before the check for RECORDING and
    // --maps, both of which are empty in this form.
    if (*placeOption) {
        std::vector<std::filesystem::path> folders(places.begin(), places.end());
        auto figures = halvane_place::EvaluatePlaces(folders, work);
        if (!figures) return Fail(figures.Error());
        std::cout << (json ? halvane_place::PlacesJson(figures.Value()) : halvane_place::PlacesTable(figures.Value()));
        return 0;
    }
    if (recording.empty() || mapsDir.empty()) return Fail("eval: give a RECORDING and --maps, or --place folders");
    // True when exactly one of the two is given: with --scene but no --walk it compares false with
    // true and fails. Both or neither pass.
    if (evalScene.empty() != walkName.empty()) return Fail("eval: --scene and --walk go together");
    auto placeMap = halvane_place::ReadPlaceMapAt(mapsDir);
    if (!placeMap) return Fail(placeMap.Error());
    // Declared outside the if because Evaluate receives a pointer to the scene inside it, which
    // must stay valid for the whole call.
    std::optional<vistrel::synthetic::Scene> sceneForView;
    if (!evalScene.empty()) {
        auto loaded = vistrel::synthetic::LoadScene(evalScene);
        if (!loaded) return Fail(loaded.Error());
        sceneForView = std::move(loaded).Value();
    }
    // Without --write-answers the optional is empty and no second recording is written. Without
    // --scene the scene pointer is null, so the in-view rule has no scene to judge visibility or
    // scale by. The mapping path is not passed, so it keeps WalkScene's default, "mapping".
    auto result = halvane_place::Evaluate(recording, placeMap.Value(),
                                          answersOut.empty() ? std::nullopt : std::optional<std::filesystem::path>(answersOut),
                                          halvane_place::WalkScene{sceneForView ? &*sceneForView : nullptr, walkName});
    if (!result) return Fail(result.Error());
    std::cout << (json ? halvane_place::EvalJson(result.Value()) : halvane_place::EvalText(result.Value()));
    return 0;
}
