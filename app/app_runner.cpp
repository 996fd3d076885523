/*
 * Runs the viewer app once from a set of options and gathers what happened in a RunReport. Run
 * checks the options, sets process-wide engine and AR settings, builds the engine and start scene,
 * then drives frames with a manual or a real clock. Between frames one stop function polls the
 * probes defined here, requests the automatic screenshots, feeds the progress lines and decides
 * whether to end. Listeners on the procedure flow and the scene loader add to the same report. The
 * closing state is read before the engine shuts down, because the probes look at live scene
 * objects, and the JSON file is written last.
 */
#include "app/app_runner.h"

#include "app/render_session.h"
#include "app/ar_probe.h"
#include "app/scripted_user.h"
#include "ar/ar_runtime_settings.h"
#include "arengine/recording.h"
#include "arengine/synthetic_place.h"
#include "appfw/framework.h"
#include "engine/location/location_service.h"
#include "location/location_service.h"
#include "shell/procedures.h"
#include "ui/main_menu.h"
#include "ui/multilanguage/multi_language.h"
#include "ui/xr_ui_canvas_root.h"
#include "cloud/deployment.h"
#include "config/app_config.h"
#include "appfw/procedure.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/graphics.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/progress.h"
#include "fileio/fileio.h"
#include "framework/loader/downloader.h"
#include "framework/loader/downloader_manager.h"
#include "framework/loader/scene_loader_manager.h"
#include "input/input_system.h"
#include "scenes/scenes.h"
#include "shell/application_entry.h"
#include "uikit/list_item_picture_card.h"

#include "records/reader.h"
#include "records/writer.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

namespace Halvane::App {
namespace {

namespace fs = std::filesystem;

// Copies error-level log texts into a list owned by the caller; other levels are dropped. Run
// points it at the errors of the report, so a logged error becomes part of the written result.
class ErrorCollector : public engine::LogSink {
public:
    explicit ErrorCollector(std::vector<std::string>& out) : out_(out) {}
    void Write(const engine::LogEntry& e) override {
        if (e.level == engine::LogLevel::Error) out_.push_back(e.text);
    }

private:
    // Held by reference, so the list must outlive the sink's registration: Run removes the sink on
    // each return that follows AddSink.
    std::vector<std::string>& out_;
};

// Returns an empty string when the folder can be used, else a sentence for the user that starts
// with `what`. The checks go from unset to missing to unreadable, so the message names the first
// thing that is wrong.
std::string CheckFolder(const std::string& path, const char* what) {
    std::error_code ec;
    if (path.empty()) return std::string(what) + " folder is not set";
    if (!fs::is_directory(path, ec)) return std::string(what) + " folder does not exist: " + path;
    // Opening an iterator is the actual read test: a directory can exist and still refuse listing.
    // The iterator is only a temporary; the condition looks at ec, which the constructor sets
    // instead of throwing.
    if (fs::directory_iterator(path, ec); ec) return std::string(what) + " folder is not readable: " + path + " (" + ec.message() + ")";
    return {};
}

// Empty when the whole script was read; else the reason, naming the file.
std::string ReadScript(const std::string& path, std::string& text) {
    std::string why;
    // A missing result means the read failed, and `why` then carries the reason for the message.
    auto read = fileio::ReadWholeFile(path, &why);
    if (!read) return "cannot read the script " + path + " (" + why + ")";
    text = std::move(*read);
    return {};
}

// The labels given to --recording and --virtual-camera that no place of the configuration has:
// places come from the cloud, so this is known once the map list is open.
std::string UnknownPlaceLabels(const ARRuntimeSettings& ar) {
    auto* config = ApplicationEntry::AppConfig();
    // Without a loaded region configuration there is nothing to compare with, and the empty string
    // returned below means no complaint.
    const auto regions = config && config->RegionConfig ? config->RegionConfig->GetCurrentConfig() : std::nullopt;
    if (!regions) return {};
    std::set<std::string> labels;
    std::string known;
    // The set makes the lookup quick and also keeps a label shared by several regions from
    // appearing twice in the list of known places.
    for (const auto& r : regions->regionsConfig)
        if (labels.insert(r.Label).second) known += (known.empty() ? "" : ", ") + r.Label;
    // Recordings are looked at before scenes, and the first unknown label ends the search, so one
    // message names one bad option even when several are wrong.
    for (const auto& [option, byLabel] : {std::pair{"--recording", &ar.recordings}, std::pair{"--virtual-camera", &ar.virtualScenes}})
        for (const auto& [label, file] : *byLabel)
            if (!labels.count(label))
                return std::string(option) + " " + label + "=" + file + ": no place has the label '" + label +
                       "' (the places: " + (known.empty() ? "none" : known) + ")";
    return {};
}

// True only while the map procedure is the current one and its loading status is Finish. The
// screenshot, the progress lines and the label check all take this as the sign that the place list
// is there.
bool MapListOpen() {
    auto* procedures = ApplicationEntry::Procedure;
    auto* maps = procedures ? dynamic_cast<ProcedureMainSceneMaps*>(procedures->CurrentProcedure()) : nullptr;
    return maps && maps->mapStatus == ProcedureMainSceneMaps::MapsLoadStatus::Finish;
}

// Keeps what the map list shows. Its entries stay with the view after a place is chosen
// until the main scene goes, so a pick in the very frame that built the list is still seen.
void ProbeMapList(RunReport& report) {
    auto* menu = engine::FindObjectOfType<MainMenuScene>();
    if (!menu || !menu->MapSelection) return;
    // An empty view that is not open says nothing, so the entries copied earlier are kept. An
    // empty view that is open is a real result and clears the report's list.
    if (menu->MapSelection->entries().empty() && !MapListOpen()) return;
    // Copied again only when the list or a picture's state moved.
    static struct {
        // The report's address is part of the key, so a run with another report copies afresh even
        // when the view id and the change count happen to match.
        const RunReport* report = nullptr;
        std::uint64_t view = 0, changes = 0;
    } copied;
    const std::uint64_t view = menu->MapSelection->instanceId(), changes = menu->MapSelection->changes();
    if (copied.report == &report && copied.view == view && copied.changes == changes) return;
    copied = {&report, view, changes};
    const auto& status = menu->MapSelection->pictureStatus();
    report.mapList.clear();
    for (const auto& e : menu->MapSelection->entries()) {
        RunReport::MapEntry m{e.label, e.name, e.distanceKm, e.datum, std::nullopt, {}};
        if (e.wgs84) m.position = std::make_pair((*e.wgs84)[0], (*e.wgs84)[1]);
        std::vector<std::string> paths;
        if (!e.image.empty()) paths.push_back(e.image);
        // A second picture with the same path as the first would be the same status twice, so it
        // is listed once.
        if (!e.image2.empty() && e.image2 != e.image) paths.push_back(e.image2);
        for (const auto& path : paths) {
            auto it = status.find(path);
            // A path without a status yet is reported as pending, so each non-empty path has an
            // entry in the report.
            m.pictures.emplace_back(path, it == status.end() ? "pending" : it->second);
        }
        report.mapList.push_back(std::move(m));
    }
}

// The map list's screenshot: once the list is open and each picture is shown or has failed
// (or after ten seconds of frames, so a stuck picture does not lose the shot).
struct MapListCapture {
    bool taken = false;
    int waited = 0;
    // Tells whether an entry is ready to be photographed. An entry without an item or a picture
    // card has nothing to wait for and counts as ready.
    static bool Shown(const MapSelectionView& view, const MapSelectionView::Entry& e) {
        auto* card = e.item ? e.item->GetComponentInChildren<uikit::ListItemPictureCard>() : nullptr;
        if (!card) return true;
        // A picture is finished in one of three ways: there is no path, its status is failed, or
        // the card's sprite is no longer the view's default image. The last test looks at the card
        // itself, so it waits until the picture is really on it.
        auto done = [&](const std::string& path, const std::shared_ptr<engine::Sprite>& sprite) {
            auto it = view.pictureStatus().find(path);
            return path.empty() || (it != view.pictureStatus().end() && it->second == "failed") ||
                   sprite != view.defaultImage;
        };
        return done(e.image, card->firstImage) && done(e.image2, card->secondImage);
    }
    void Step() {
        if (taken || !MapListOpen()) return;
        auto* menu = engine::FindObjectOfType<MainMenuScene>();
        // The list fills in the frame after it opens; an empty list is shot after a second.
        bool settled = menu && menu->MapSelection && (!menu->MapSelection->entries().empty() || waited >= 60);
        if (settled)
            for (const auto& e : menu->MapSelection->entries()) settled &= Shown(*menu->MapSelection, e);
        // The counter moves only on frames that are not settled, and it also feeds the empty-list
        // test above. An empty list settles once waited reaches 60; a list with a stuck picture is
        // shot when waited reaches 600, settled or not.
        if (!settled && ++waited < 600) return;
        engine::ScreenCapture::Request("maplist");
        taken = true;
    }
};

// Reads the closing state out of live objects and statics. Run calls it before Shutdown and
// ResetStatics, which come after the last frame.
void ProbeState(RunReport& report) {
    report.language = static_cast<int>(KestFramework::MultiLanguage::Language());
    report.displayMode = XRUICanvasRoot::use3DCanvas ? "3D" : "2D";
    if (auto* data = ApplicationEntry::DataNode) report.selectedMap = data->GetData<std::string>("MapLabel");
    LocationService* location = nullptr;
    // The fix is stored only when the service reports success and has a current location;
    // otherwise the optional stays empty and the report shows null rather than 0,0.
    if (ApplicationEntry::TryGetManager(location) && location->LocationSuccess())
        if (auto fix = location->CurrentLocation()) {
            report.locationFix = std::make_pair(double(fix->latitude), double(fix->longitude));
            // Height is kept apart from the position, so a fix without one leaves the altitude
            // empty instead of claiming sea level.
            if (fix->hasAltitude) report.locationAltitude = fix->altitude;
        }
}

// SIGINT and SIGTERM ask the run to quit: the handler only records the signal, and the frame
// loop sees it between frames, so the frame in progress finishes, the quit-time saves run
// and the report is written. The handler is reset after the first signal, so a second one
// ends a run that is stuck.
std::atomic<int> stopSignal{0};
// A signal handler may touch only lock-free atomics; a locking one could deadlock if the signal
// arrived while the lock was held.
static_assert(std::atomic<int>::is_always_lock_free);

// Relaxed order is enough because the flag stands alone: no other data is handed over with it.
extern "C" void OnStopSignal(int signal) { stopSignal.store(signal, std::memory_order_relaxed); }

// Installs the handlers for the length of one run and puts the former ones back afterwards, so a
// process that calls Run several times keeps its own signal behaviour between runs.
class StopSignals {
public:
    StopSignals() {
        // Cleared before the handlers go in, so a signal that ended an earlier run does not stop
        // this one at its first frame.
        stopSignal = 0;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets interrupted system calls resume where the system supports it, so file
        // and network code sees fewer EINTR failures. SA_RESETHAND restores the default action
        // once the handler has been entered, separately for each of the two signals.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~StopSignals() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    // A copy would restore the old handlers a second time, possibly in the middle of another run.
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    bool Raised() const { return stopSignal.load(std::memory_order_relaxed) != 0; }

private:
    struct sigaction oldInt_ {}, oldTerm_ {};
};

// Turns what the run is doing into progress lines (engine::Progress): the configuration
// loads, the map list, and each download with its size.
class ProgressProbe {
public:
    // Called once between frames with the current AR visit, or null outside the AR scene. Each
    // part compares the present state with what it remembers and speaks only on a change, except
    // for a running download, which is passed on each frame.
    void Frame(const ARSceneRecord* ar) {
        Configurations();
        MapList();
        Downloads();
        ARScene(ar);
    }
    // Called from the procedure listener, not from the frame poll, so these two lines come at the
    // moment of entry.
    void Entered(const std::string& procedure) {
        if (procedure == "ProcedureMainSceneMenu") engine::Progress::Phase("main menu", "ready");
        if (procedure == "ProcedureMainSceneMaps") engine::Progress::Phase("map list", "waiting for the network, a position and the configurations");
    }

private:
    void Configurations() {
        auto* config = AppConfig::Its;
        if (!config) return;
        // Reports the edges of a load: the start when loading turns true, the outcome when it
        // turns false again. A load that begins and ends between two polls is therefore not
        // reported. A null configuration is skipped and leaves its slot as it was.
        auto item = [&](auto* c, size_t i) {
            if (!c) return;
            const bool loading = c->LoadingConfig();
            if (loading && !loading_[i]) engine::Progress::Phase("configurations", "loading " + c->ConfigFileName());
            // A cloud copy is named first when both copies are present, then the local one; with
            // neither, the line says that there is no copy.
            if (!loading && loading_[i])
                engine::Progress::Phase("configurations", c->ConfigFileName() + (c->NetConfig ? " (cloud copy)" : c->Config ? " (local copy)" : " (no copy)"));
            loading_[i] = loading;
        };
        // Each configuration has a fixed slot in loading_; a further one needs its own index and a
        // larger array.
        item(config->RegionConfig, 0);
        item(config->MapInfoConfig, 1);
        item(config->ContentsConfig, 2);
        item(config->DevicesConfig, 3);
    }
    void MapList() {
        // The list builds itself in the frame after it opens.
        openFrames_ = MapListOpen() ? openFrames_ + 1 : 0;
        // Closing the list arms the report again, so each opening gets its own line.
        if (!openFrames_) listReported_ = false;
        if (!openFrames_ || listReported_) return;
        auto* menu = engine::FindObjectOfType<MainMenuScene>();
        const size_t n = menu && menu->MapSelection ? menu->MapSelection->entries().size() : 0;
        // A list with entries is reported at once. An empty one waits until the third open frame,
        // so that zero is not announced before the list has had time to fill.
        if (n > 0 || openFrames_ > 2) {
            engine::Progress::Phase("map list", std::to_string(n) + (n == 1 ? " place" : " places"));
            listReported_ = true;
        }
    }
    void Downloads() {
        auto* manager = ApplicationEntry::Downloader();
        auto current = manager ? std::dynamic_pointer_cast<KestFramework::Loader::Downloader>(manager->CurrentLoader()) : nullptr;
        // The manager has moved to another download or to none, so the one being followed is
        // closed with its own result before the new one takes its place.
        if (current != download_) {
            if (download_) End();
            download_ = current;
        }
        if (!download_) return;
        const auto& request = download_->Request();
        if (!request) return;
        const auto state = download_->State();
        // A finished download is closed here and let go, so that no transfer line follows its end
        // line.
        if (state == KestFramework::Loader::LoadingState::Done || state == KestFramework::Loader::LoadingState::Fail) {
            End();
            download_ = nullptr;
            return;
        }
        const auto done = request->downloadedBytes();
        const float fraction = request->downloadProgress();
        // The total is worked out from the bytes and the fraction, rounded to the nearest byte:
        // 300 bytes at 0.25 give 1200. At fraction 0 the division is avoided and 0 is passed as
        // the total.
        const auto total = fraction > 0 ? static_cast<std::uint64_t>(done / fraction + 0.5) : 0;
        engine::Progress::Transfer(Name(), done, total);
    }
    // Needs download_ to be set. Anything but Done is reported as a failure with the downloader's
    // error, or as stopped when it has none, which covers a download dropped midway.
    void End() {
        const auto& request = download_->Request();
        const auto bytes = request ? request->downloadedBytes() : 0;
        if (download_->State() == KestFramework::Loader::LoadingState::Done) engine::Progress::TransferEnded(Name(), bytes);
        else engine::Progress::TransferEnded(Name(), bytes, download_->Error().empty() ? "stopped" : download_->Error());
    }
    // The path goes through UrlForLog, so progress lines show the form of the address meant for
    // logs.
    std::string Name() const { return engine::UrlForLog(download_->Path()); }

    // The AR scene's stages: the session's states, the first block found, the annotations
    // built and the content settled.
    void ARScene(const ARSceneRecord* r) {
        // Leaving the scene forgets the visit, so the next one is announced from the start.
        if (!r) {
            arVisit_.reset();
            return;
        }
        // A visit is recognised by its start frame. A new one resets all counters, because they
        // index into that visit's own lists.
        if (arVisit_ != r->startFrame) {
            arVisit_ = r->startFrame;
            arStates_ = arBlocks_ = arAnnotations_ = 0;
            arSettled_ = false;
            engine::Progress::Phase("AR scene", r->label);
        }
        // The counters remember how far each list was reported. If two states were added since the
        // last frame, both are printed, in order, and nothing is printed twice.
        for (; arStates_ < r->sessionStates.size(); ++arStates_)
            engine::Progress::Phase("AR scene", "session " + r->sessionStates[arStates_]);
        for (; arBlocks_ < r->blocksFound.size(); ++arBlocks_)
            engine::Progress::Phase("AR scene", "localized: block " + r->blocksFound[arBlocks_].name + " found");
        // Only the present count matters here, so several annotations added in one frame give a
        // single line, and a shrinking count is reported too.
        if (r->annotations.size() != arAnnotations_) {
            arAnnotations_ = r->annotations.size();
            engine::Progress::Phase("AR scene", std::to_string(arAnnotations_) + " annotation(s)");
        }
        // The flag holds this to one line per visit, even though the settled state lasts for many
        // frames.
        if (r->allContentSettled && !arSettled_) {
            arSettled_ = true;
            engine::Progress::Phase("AR scene", "content: " + std::to_string(r->contentsCreated) + " created for " +
                                                    std::to_string(r->annotationsTried) + " annotation(s)");
        }
    }

    bool loading_[4] = {};
    std::optional<long long> arVisit_;
    size_t arStates_ = 0, arBlocks_ = 0, arAnnotations_ = 0;
    bool arSettled_ = false;
    // Frames in a row for which the list has been open; 0 means closed.
    long long openFrames_ = 0;
    bool listReported_ = false;
    // Shared ownership keeps the download alive after the manager lets go of it, so End can still
    // read its final state, size and error.
    std::shared_ptr<KestFramework::Loader::Downloader> download_;
};

}  // namespace

// Turns the stored pair into named fields for the JSON; an entry without a position stays empty
// instead of becoming 0,0.
std::optional<RunReport::LatLon> RunReport::MapEntry::Position() const {
    if (!position) return std::nullopt;
    return LatLon{position->first, position->second};
}

std::vector<RunReport::Picture> RunReport::MapEntry::Pictures() const {
    std::vector<Picture> out;
    for (const auto& [path, source] : pictures) out.push_back({path, source});
    return out;
}

// An empty text becomes an empty optional, which is what makes OmitWhenEmpty leave the key out of
// the JSON.
std::optional<std::string> RunReport::Screenshot::Error() const {
    if (error.empty()) return std::nullopt;
    return error;
}

// The error is handed over even when there is a fix, since a failure can be logged in a run that
// also had a position.
RunReport::LocationPart RunReport::Location() const {
    LocationPart part{std::nullopt, locationError};
    if (locationFix) part.fix = Fix{locationFix->first, locationFix->second, locationAltitude};
    return part;
}

// The visits are stored as JSON text, so they are parsed again here to be nested as objects and
// not written as quoted strings. A text that does not parse becomes a default value, which keeps
// the others at their places.
std::vector<records::JsonValue> RunReport::ArScenes() const {
    std::vector<records::JsonValue> visits;
    for (const auto& v : arScenes) {
        auto read = records::FromJson<records::JsonValue>(v);
        visits.push_back(read ? std::move(read).Value() : records::JsonValue());
    }
    return visits;
}

records::JsonValue RunReport::LastArScene() const {
    if (arScenes.empty()) return {};
    auto read = records::FromJson<records::JsonValue>(arScenes.back());
    return read ? std::move(read).Value() : records::JsonValue();
}

std::string RunReport::ToJson() const { return records::ToJson(*this, 2); }

// Expects a fresh report: lists are appended to and frames counts up from the value it has. Most
// bad options return 2 before the engine exists. Labels can be checked only once the place list is
// open, so that failure is found in the frame loop and returned after shutdown.
int Run(const RunOptions& options, RunReport& report, std::string& error) {
    std::optional<engine::RuntimePlatform> platform = engine::RuntimePlatform::LinuxEditor;
    // An empty optional means the name was not recognised; without a name the default set above
    // stays.
    if (!options.platform.empty()) platform = engine::Application::ParsePlatform(options.platform);
    if (!platform) {
        error = "unknown platform '" + options.platform +
                "' (expected android, iphone, linux-player, windows-player, macos-player, linux-editor, "
                "windows-editor or macos-editor)";
        return 2;
    }
    if (auto e = CheckFolder(options.streamingAssets, "streaming-assets"); !e.empty()) {
        error = e;
        return 2;
    }
    std::vector<ScriptStep> steps;
    if (!options.scriptPath.empty()) {
        std::string text;
        if (auto e = ReadScript(options.scriptPath, text); !e.empty()) {
            error = e;
            return 2;
        }
        // ParseScript fills error itself, so a failed parse only has to return.
        auto parsed = ParseScript(text, error);
        if (!parsed) return 2;
        steps = std::move(*parsed);
    }
    std::optional<engine::FixedPosition> fixed;
    if (!options.location.empty()) {
        fixed = engine::LocationService::ParseFixedPosition(options.location);
        if (!fixed) {
            error = "cannot read the location '" + options.location + "' (expected LAT,LON in degrees)";
            return 2;
        }
    }
    std::optional<engine::NetworkReachability> reach;
    // Both an empty value and auto leave the optional empty, which means no override; any other
    // word is refused.
    if (options.reachability == "reachable") reach = engine::NetworkReachability::ReachableViaLocalArea;
    else if (options.reachability == "unreachable") reach = engine::NetworkReachability::NotReachable;
    else if (!options.reachability.empty() && options.reachability != "auto") {
        error = "unknown reachability '" + options.reachability + "' (expected auto, reachable or unreachable)";
        return 2;
    }

    auto& ar = ARRuntimeSettings::Current();
    // The settings are shared by the whole process, so what an earlier run chose is cleared before
    // this run's options are written in.
    ar = ARRuntimeSettings{};
    // "FILE" for every place or "LABEL=FILE" for one, each an existing file.
    auto filesByLabel = [&](const std::vector<std::string>& items, const std::string& what, std::string& every,
                            std::map<std::string, std::string>& perLabel) {
        for (const auto& item : items) {
            // Only the first equals sign splits, so PARK=/data/a=b.rec gives the label PARK and
            // the file /data/a=b.rec. A bare path that contains an equals sign is split as well
            // and has to be given with a label.
            const auto eq = item.find('=');
            const std::string file = eq == std::string::npos ? item : item.substr(eq + 1);
            std::error_code ec;
            if (file.empty() || !fs::is_regular_file(file, ec)) {
                error = "the " + what + " '" + file + "' is not a file";
                return false;
            }
            // Made absolute now, so that a later change of the working directory cannot redirect
            // it.
            const std::string path = fs::absolute(file).lexically_normal().string();
            // A repeated label, or a second file without one, replaces the earlier value: the last
            // option wins.
            if (eq == std::string::npos) every = path;
            else perLabel[item.substr(0, eq)] = path;
        }
        return true;
    };
    if (!filesByLabel(options.recordings, "recording", ar.recording, ar.recordings) ||
        !filesByLabel(options.virtualScenes, "place scene", ar.virtualScene, ar.virtualScenes))
        return 2;
    // Every scene and walk given must read, and one named for a place must be that place's:
    // its own label says where it was made.
    auto placeFileError = [](const char* option, const std::string& label, const std::string& file,
                             const std::string& why) {
        return std::string(option) + " " + (label.empty() ? file : label + "=" + file) + ": " + why;
    };
    // Returns an empty string when the file fits. Without a label on the option or inside the file
    // there is nothing to compare, so that counts as a fit.
    auto otherPlace = [](const std::string& label, const std::string& madeAt, const char* what) {
        return label.empty() || madeAt.empty() || madeAt == label
                   ? std::string()
                   : std::string(what) + " the place '" + madeAt + "', not '" + label + "'";
    };
    // The labelled scenes and the one for every place are put in one list, with an empty label for
    // the latter, so a single loop checks them all.
    std::vector<std::pair<std::string, std::string>> scenes(ar.virtualScenes.begin(), ar.virtualScenes.end());
    if (!ar.virtualScene.empty()) scenes.emplace_back("", ar.virtualScene);
    for (const auto& [label, file] : scenes) {
        // Loaded here only to check it; the result is dropped at the end of the loop step. An
        // unreadable file thus stops the run before any engine exists.
        auto scene = vistrel::synthetic::LoadScene(file);
        const std::string why = scene ? otherPlace(label, scene.Value().label, "the scene is of") : scene.Error();
        if (!why.empty()) {
            error = placeFileError("--virtual-camera", label, file, why);
            return 2;
        }
    }
    for (const auto& [label, file] : ar.recordings) {
        auto reader = vistrel::RecordingReader::Open(file);
        const std::string why =
            reader ? otherPlace(label, reader.Value()->header().label, "the walk was recorded at") : reader.Error();
        if (!why.empty()) {
            error = placeFileError("--recording", label, file, why);
            return 2;
        }
    }
    // Found before the start, because a script could otherwise run for minutes before its first
    // screenshot step had nowhere to write.
    if (options.screenshotDir.empty())
        for (const auto& step : steps)
            if (!step.words.empty() && step.words[0] == "screenshot") {
                error = "the script takes screenshots (line " + std::to_string(step.line) +
                        " '" + step.text + "') but no --screenshot-dir says where they go";
                return 2;
            }
    // One frame's time in seconds: at the default rate of 60 this is 1/60. It is set only when
    // there is a script.
    if (!steps.empty()) ar.scriptedStep = 1.0 / options.frameRate;
    // Also true for live, which leaves answerSource at its default; the flag tells an explicit
    // choice of live from no choice at all.
    ar.answerSourceSet = !options.localizer.empty();
    if (options.localizer == "recorded") ar.answerSource = vistrel::AnswerSource::Recorded;
    else if (!options.localizer.empty() && options.localizer != "live") {
        error = "unknown localizer '" + options.localizer + "' (expected recorded or live)";
        return 2;
    }
    if (options.maxFrames < 0) {
        error = "--max-frames takes a number of frames, 0 or more (0: no limit)";
        return 2;
    }
    if (!options.quitOn.empty()) {
        const auto& names = ProcedureNames();
        // A misspelt name would never match an entered procedure, and the run would go on without
        // its stop condition, so the name is checked against the known ones and they are listed.
        if (std::find(names.begin(), names.end(), options.quitOn) == names.end()) {
            error = "unknown procedure '" + options.quitOn + "' for --quit-on (expected one of:";
            for (const auto& n : names) error += " " + n;
            error += ")";
            return 2;
        }
    }

    // A run starts as a new process of the app would, whatever an earlier run in this process
    // chose: no language until the settings are read, 2D mode, and only this run's position.
    KestFramework::MultiLanguage::language.reset();
    XRUICanvasRoot::use3DCanvas = false;
    // Set even when empty, which clears a position left by an earlier run.
    engine::LocationService::SetFixedPosition(fixed);
    engine::Application::SetPlatform(*platform);
    engine::Application::SetReachabilityOverride(reach);
    engine::Application::SetStreamingAssetsPath(fs::absolute(options.streamingAssets).lexically_normal().string());
    engine::Application::SetPersistentDataPath(options.persistentData.empty()
                                                   ? engine::Application::DefaultPersistentDataPath()
                                                   : fs::absolute(options.persistentData).string());
    engine::Prefs::Reload();

    // Without deployment settings the app still runs from its local configuration copies. A file
    // named on the command line must be there and sound: the run would otherwise go on against
    // no cloud and fail far from the cause.
    report.deploymentPath = options.deploymentPath.empty()
                                ? engine::Application::streamingAssetsPath() + "/deployment.json"
                                : fs::absolute(options.deploymentPath).string();
    std::error_code deploymentEc;
    // Only the default file may be absent. If it exists but does not load, that is an error just
    // as for a named one.
    const bool defaultAbsent = options.deploymentPath.empty() && !fs::exists(report.deploymentPath, deploymentEc);
    std::optional<Deployment> deployment;
    if (!defaultAbsent) {
        auto loaded = LoadDeployment(report.deploymentPath);
        if (!loaded) {
            error = "the deployment file " + report.deploymentPath + ": " + loaded.ErrorText();
            return 2;
        }
        deployment = std::move(loaded).Value();
    }
    // Registered only once the options have passed, but before the deployment is applied, so
    // errors logged from that step on reach the report.
    auto collector = std::make_shared<ErrorCollector>(report.errors);
    engine::Log::AddSink(collector);
    if (deployment) {
        ApplyDeployment(*deployment);
    } else {
        report.deploymentError = "no deployment settings at " + report.deploymentPath;
        engine::Log::Warning("Deployment settings not applied: " + report.deploymentError +
                             "; the bundled configuration is used and the cloud is not reached (--deployment FILE)");
    }
    // The reason that stands when the app ends by itself; each other way of stopping overwrites
    // it.
    report.exitReason = "quit";
    StopSignals signals;
    ProgressProbe progress;
    {
        // The inner scope ends the engine's life before the report is written. The listeners below
        // capture report, progress and options by reference, and all three are declared outside
        // the scope, so they outlive the engine.
        engine::Engine eng;
        input::InputSystem::Install(eng);
        ApplicationEntry::ResetStatics();
        Scenes::RegisterAll();
        if (!engine::SceneManager::LoadStartScene(Scenes::kStartScenePath)) {
            error = "the start scene could not be built";
            engine::Log::RemoveSink(collector);
            return 1;
        }
        if (auto* procedures = appfw::Framework::GetComponent<appfw::ProcedureComponent>()) {
            procedures->SetEnteredListener([&](appfw::ProcedureBase& p) {
                const std::string name = p.Name();
                report.procedures.push_back(name);
                engine::Log::Info("===== procedure: " + name);
                progress.Entered(name);
                if (!options.quitOn.empty() && name == options.quitOn) {
                    // Recorded before Quit is asked for, so the report tells this stop from a quit
                    // by the app itself.
                    report.exitReason = "quit-on " + name;
                    engine::Application::Quit();
                }
            });
        }
        if (auto* loader = engine::FindObjectOfType<KestFramework::Loader::SceneLoaderManager>()) {
            loader->OnLoadFinish.AddListener(&report, [&](const std::string& s) { report.scenesLoaded.push_back(s); });
            loader->OnUnloadFinish.AddListener(&report, [&](const std::string& s) { report.scenesUnloaded.push_back(s); });
        }

        engine::ScreenCapture::Reset();
        std::string renderError;
        // There are two kinds of trouble: renderError ends the run, while renderNote lets it go on
        // without pictures and is logged as a warning. The result can be null, so later uses test
        // it first.
        auto pictures = RenderSession::Open(eng, options.headless, options.screenshotDir, !steps.empty(), renderError,
                                            report.renderNote);
        if (!renderError.empty()) {
            error = renderError;
            eng.Shutdown();
            ApplicationEntry::ResetStatics();
            engine::Log::RemoveSink(collector);
            return 2;
        }
        if (!report.renderNote.empty()) engine::Log::Warning(report.renderNote);
        MapListCapture mapCapture;
        ARSceneProbe arProbe;
        // The AR view's screenshot once all its content is placed (and its block found, so the
        // content can show), one per visit.
        size_t contentShots = 0;

        // Stays null without a script; the code after the loop tests this pointer to know whether
        // there was one.
        ScriptedUser* user = nullptr;
        if (!steps.empty()) {
            auto* go = engine::GameObject::Create("ScriptedUser");
            go->DontDestroyOnLoad();
            user = go->AddComponent<ScriptedUser>();
            // The steps are moved out here, so steps must not be used to ask whether there is a
            // script after this point.
            user->steps = std::move(steps);
            // Borrowed from the render session, which is released only after the last frame and
            // the last look at user.
            user->screen = pictures ? &pictures->renderer() : nullptr;
        }
        // The automatic captures (the map list, the placed content) only where they can go.
        const bool autoShots = pictures && !options.screenshotDir.empty();

        bool labelsChecked = false;
        std::string labelError;
        // Asked between frames, after the window's events were pumped (engine.h).
        auto stop = [&] {
            if (pictures) {
                if (pictures->windowClosed()) {
                    report.exitReason = "window closed";
                    return true;
                }
                if (autoShots) mapCapture.Step();
            }
            ProbeMapList(report);
            // Checked once, at the first poll with the list open. A bad label stops the loop here,
            // and the message is returned only after the engine has been shut down.
            if (!labelsChecked && MapListOpen()) {
                labelsChecked = true;
                labelError = UnknownPlaceLabels(ar);
                if (!labelError.empty()) {
                    report.exitReason = "bad option";
                    return true;
                }
            }
            arProbe.Step(report.frames);
            // contentShots holds the number of visits at the last shot. In the second visit it is
            // 1 while visits() has 2, so one shot is taken, and it then becomes 2 and blocks more.
            // A visit that requested no content gets none.
            if (auto* visit = arProbe.current(); autoShots && visit && visit->allContentSettled &&
                                                 visit->contentsRequested > 0 && !visit->blocksFound.empty() &&
                                                 contentShots < arProbe.visits().size()) {
                engine::ScreenCapture::Request("content");
                contentShots = arProbe.visits().size();
            }
            progress.Frame(arProbe.current());
            if (signals.Raised()) {
                report.exitReason = "signal";
                return true;
            }
            // Tested before the frame is counted: with a limit of 3 the polls at 0, 1 and 2 pass
            // and the one at 3 stops, so exactly three frames are reported.
            if (options.maxFrames > 0 && report.frames >= options.maxFrames) {
                report.exitReason = "max-frames";
                return true;
            }
            return false;
        };
        if (options.manualClock) {
            // Fixed deltas for repeatable time, paced on the wall clock so that real I/O
            // (files, loopback HTTPS) completes within the frame budget as it would in the app.
            engine::ManualClock clock(eng, 1.0 / options.frameRate);
            clock.StepUntilPaced(
                [&] {
                    // The quit test comes first: after a quit, stop is not called, so the reason
                    // already recorded is not replaced by another.
                    if (eng.quitRequested() || stop()) return true;
                    ++report.frames;
                    return false;
                },
                1e9);
        } else {
            engine::RealClock clock(eng, options.frameRate);
            clock.Run([&] {
                if (stop()) return true;
                ++report.frames;
                return false;
            });
        }
        // A quit in the frame that built the list comes before the probe of the next frame.
        ProbeMapList(report);
        // One more step takes in what the last frame changed before the visits are turned into
        // text.
        arProbe.Step(report.frames);
        // The visits are turned into text only here, once they can no longer change.
        for (const auto& v : arProbe.visits()) {
            report.arScenes.push_back(ARSceneRecordJson(v));
            for (auto& line : ARSceneRecordSummary(v)) report.arSummary.push_back(std::move(line));
        }
        report.debugMode = ApplicationEntry::IsDebugMode();
        ProbeState(report);
        // The texts are matched exactly, so a change in the wording of these log messages would
        // leave locationError empty. If both occur, the later one is kept.
        for (const auto& e : report.errors)
            if (e == "Location permission denied" || e == "Location failed") report.locationError = e;
        // An error from the script itself goes first and replaces the exit reason. A script that
        // was merely cut short keeps the reason that stopped it.
        if (user && !user->error().empty()) {
            report.scriptError = user->error();
            report.exitReason = "script error";
        } else if (const ScriptStep* step = user ? user->CurrentStep() : nullptr) {
            report.scriptError = "script line " + std::to_string(step->line) + " '" + step->text +
                                 "': not done when the run stopped (" + report.exitReason + ")";
            // The collector is still attached, so this text is added to the report's errors as
            // well.
            engine::Log::Error("ScriptedUser: " + report.scriptError);
        }
        // Requests still waiting are given a record with an empty file and a reason, so no
        // requested shot is missing from the report. This has to come before the records are
        // copied below.
        for (const auto& name : engine::ScreenCapture::TakeRequests())
            engine::ScreenCapture::Record({name, report.frames, "", "the run ended before it was drawn"});
        for (const auto& r : engine::ScreenCapture::records()) report.screenshots.push_back({r.name, r.frame, r.file, r.error});
        // The render session was opened on the engine, so it is released before the engine shuts
        // down.
        pictures.reset();
        eng.Shutdown();
        ApplicationEntry::ResetStatics();
        // Returns before the report is written: a bad label is treated like the other bad options,
        // with code 2 and only the message.
        if (!labelError.empty()) {
            engine::Log::RemoveSink(collector);
            error = labelError;
            return 2;
        }
    }
    engine::Log::RemoveSink(collector);

    // Only a script can make a finished run fail; errors in the log are reported but do not change
    // the code.
    const int code = report.scriptError.empty() ? 0 : 1;
    if (!options.reportPath.empty()) {
        // A failed write returns at once, so its message takes the place of a script error.
        if (auto e = fileio::WriteFileAtomic(options.reportPath, report.ToJson() + "\n"); !e.empty()) {
            error = "could not write the report " + options.reportPath + ": " + e;
            return 1;
        }
    }
    // Set after the write, so a run with a failed script still leaves its report file.
    if (code != 0) error = report.scriptError;
    return code;
}

}  // namespace Halvane::App
