/*
 * Drives the app from a list of text steps. ParseScript turns the text into steps and rejects
 * lines with the wrong shape, which lets Perform dereference parsed numbers, keys, gestures and
 * poses unchecked. OnUpdate hands the current step to Perform once per call: true means done or
 * failed, with error_ telling them apart, and false means try again next frame. The counter
 * waited_ holds the tries of the current step that returned false, and the time limits and the key
 * hold are measured with it. Presses go through PressDrawn and PressOn, and failures end in Fail,
 * which stops the run.
 */
#include "app/scripted_user.h"

#include "glasses/hands.h"

#include "app/ar_probe.h"
#include "appfw/procedure.h"
#include "ar/ar_runtime_settings.h"
#include "ar/ar_scene_launcher.h"
#include "arengine/synthetic_place.h"
#include "arengine/virtual_camera_frame_source.h"
#include "uikit/main_button.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/graphics.h"
#include "engine/input_events.h"
#include "engine/location/permission.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "render/renderer.h"
#include "shell/application_entry.h"
#include "shell/procedures.h"
#include "ui/main_menu.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <utility>

namespace Halvane::App {
namespace {

// "none", "open", "point", "grab", "victory".

// How long the AR waits (localization, annotations, content) may take: a walk replays in
// seconds, the cap is a safety net.
constexpr long long kARWaitFrames = 7200;

// The whole word must be a number: "1.5m" stops before its end and is refused, as is an empty
// word. from_chars also reads "inf" and "nan", hence the isfinite test.
std::optional<float> Coordinate(const std::string& s) {
    float v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// A scene's coordinates lie within this many metres of its origin.
constexpr float kMaxCameraCoordinate = 10000;

// "camera X Y Z at X Y Z": both points readable, within the scene's range and apart.
// Looking straight up or down is a camera like any other.
std::optional<vistrel::Pose> CameraPose(const std::vector<std::string>& w) {
    // Eight words: the command, three coordinates, "at", three coordinates.
    if (w.size() != 8 || w[4] != "at") return std::nullopt;
    float c[6];
    for (int i = 0; i < 6; ++i) {
        // Skips the "at" in the middle: i = 0..2 reads words 1..3, and i = 3..5 reads words 5..7.
        auto v = Coordinate(w[i < 3 ? 1 + i : 2 + i]);
        if (!v || std::fabs(*v) > kMaxCameraCoordinate) return std::nullopt;
        c[i] = *v;
    }
    // The scene file's right-handed frame, the engine's left-handed one: z mirrored.
    const engine::Vector3 from(c[0], c[1], -c[2]), to(c[3], c[4], -c[5]);
    // Points less than 1 mm apart give no usable viewing direction for LookAt.
    if (glm::length(to - from) < 1e-3f) return std::nullopt;
    return vistrel::synthetic::LookAt(from, to);
}

// Whole non-negative decimal numbers. "-5" is read and then refused by the sign test, "5x" by the
// end test, and a value too large for long long by the error code.
std::optional<long long> Number(const std::string& s) {
    long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < 0) return std::nullopt;
    return v;
}

// True once the current procedure is the map procedure and its loading has finished. Without a
// procedure manager or in another procedure it is false, so callers can simply ask again next
// frame.
bool MapListOpen() {
    auto* procedures = ApplicationEntry::Procedure;
    if (!procedures) return false;
    auto* maps = dynamic_cast<ProcedureMainSceneMaps*>(procedures->CurrentProcedure());
    return maps && maps->mapStatus == ProcedureMainSceneMaps::MapsLoadStatus::Finish;
}

}  // namespace

// Walks the names in AllKeys order and joins neighbours whose characters follow each other, so the
// result depends on that order.
std::string ScriptKeyNames() {
    // Runs of one-letter names (the letters, the digits) as a range.
    std::vector<std::string_view> names;
    for (engine::Key k : engine::AllKeys()) names.push_back(engine::NameOf(k));
    std::string out;
    for (std::size_t i = 0; i < names.size();) {
        std::size_t end = i + 1;
        // `end` stops one past the run. In A, B, C, Up it goes from 1 to 3, because "Up" has two
        // characters. Z followed by 0 also ends a run, as the character codes do not adjoin.
        while (names[i].size() == 1 && end < names.size() && names[end].size() == 1 && names[end][0] == names[end - 1][0] + 1)
            ++end;
        if (!out.empty()) out += ", ";
        out += names[i];
        // Three or more names become a range such as "A-C"; two are written out as "A, B", since a
        // range would save nothing.
        if (end - i > 2) {
            out += "-";
            out += names[end - 1];
        } else if (end - i == 2) {
            out += ", ";
            out += names[i + 1];
        }
        // `end` is at least i + 1, so the loop advances even for a name that stands alone.
        i = end;
    }
    return out;
}

// One malformed line discards the whole script, so a run does not start and then stop halfway on a
// typing error. A text without steps gives an empty list, not an error.
std::optional<std::vector<ScriptStep>> ParseScript(const std::string& text, std::string& error) {
    std::vector<ScriptStep> steps;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Files with CRLF line ends leave a '\r' that would otherwise show up in the step's text
        // and in messages.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        ScriptStep step{number, line, {}};
        for (std::string w; words >> w;) step.words.push_back(w);
        // Lines are counted before this skip, so step numbers match the file. The test looks at
        // the first word, which allows an indented "#"; a "#" after a step counts as further words
        // of that step.
        if (step.words.empty() || step.words[0].starts_with("#")) continue;
        const auto& w = step.words;
        // Perform relies on these shapes: a form added or loosened here needs a matching branch
        // there. Values that depend on the running app are left to Perform; "pick index 0" passes
        // here and fails when the step runs. A label is a single word, because lines are split at
        // whitespace.
        const bool ok = (w[0] == "press" && w.size() == 2 && (w[1] == "phone" || w[1] == "glasses")) ||
                        (w[0] == "wait" && w.size() == 2 && Number(w[1])) ||
                        (w[0] == "wait" && w.size() >= 2 && (w[1] == "maplist" || w[1] == "pictures") &&
                         (w.size() == 2 || (w.size() == 3 && Number(w[2])))) ||
                        (w[0] == "pick" && w.size() == 3 && (w[1] == "label" || (w[1] == "index" && Number(w[2])))) ||
                        (w[0] == "language" && w.size() == 2 && (w[1] == "zh" || w[1] == "en")) ||
                        (w[0] == "permission" && w.size() == 2 && (w[1] == "allow" || w[1] == "deny")) ||
                        (w[0] == "wait" && w.size() >= 2 && (w[1] == "localized" || w[1] == "content") &&
                         (w.size() == 2 || (w.size() == 3 && Number(w[2]) && *Number(w[2]) > 0))) ||
                        (w[0] == "wait" && w.size() == 2 && w[1] == "annotations") ||
                        (w[0] == "back" && w.size() == 1) ||
                        (w[0] == "hand" && w.size() == 3 && (w[1] == "left" || w[1] == "right") && glasses::GestureNamed(w[2])) ||
                        (w[0] == "input" && w.size() == 2 && (w[1] == "hands" || w[1] == "controller")) ||
                        (w[0] == "key" && w.size() == 3 && engine::KeyNamed(w[1]) && Number(w[2]) &&
                         *Number(w[2]) > 0) ||
                        (w[0] == "camera" && CameraPose(w)) ||
                        (w[0] == "screenshot" && w.size() == 2) || (w[0] == "quit" && w.size() == 1);
        if (!ok) {
            error = "script line " + std::to_string(number) + ": cannot read the step '" + line + "'";
            return std::nullopt;
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

// Checks the probe's current record for errors first, then for success, then for the time limit.
// Without a record yet, none of the error tests apply and the step just waits. True covers failure
// too, as in Perform.
bool ScriptedUser::PerformARWait(const ScriptStep& step) {
    const auto& w = step.words;
    const ARSceneRecord* r = ARSceneProbe::Instance() ? ARSceneProbe::Instance()->current() : nullptr;
    // A localization wait can still succeed without annotations, so this error ends just the other
    // two waits.
    if (r && !r->annotationErrors.empty() && w[1] != "localized") {
        Fail(step, "annotation loading failed: " + r->annotationErrors.front());
        return true;
    }
    // Tested before the count, so "wait content 2" fails on a content error even when two contents
    // were already created.
    if (r && !r->contentErrors.empty() && w[1] == "content") {
        Fail(step, "content could not be made: " + r->contentErrors.front());
        return true;
    }
    if (r && r->brokenReason.size()) {
        Fail(step, "the AR session is broken: " + r->brokenReason);
        return true;
    }
    bool done = false;
    std::string what;
    if (w[1] == "localized") {
        // Without N one block is enough; the size of blocksFound is compared with it.
        const std::size_t n = w.size() == 3 ? static_cast<std::size_t>(*Number(w[2])) : 1;
        done = r && r->blocksFound.size() >= n;
        what = std::to_string(n) + (n == 1 ? " block was" : " blocks were") + " not found";
        if (r && !r->timeline.empty()) what += " (last attempt: " + r->timeline.back().Text() + ")";
    } else if (w[1] == "annotations") {
        done = r && !r->annotations.empty();
        what = "no annotation entities were built";
    } else {
        // Zero stands for "no N given"; the parser refuses an explicit 0, so the two cannot be
        // confused.
        const int n = w.size() == 3 ? static_cast<int>(*Number(w[2])) : 0;
        done = r && (n > 0 ? r->contentsCreated >= n : r->allContentSettled);
        what = n > 0 ? std::to_string(n) + " contents were not created" : "the content did not settle";
    }
    // Success is tested before the limit, so a wait fulfilled on its last try still counts as
    // done.
    if (done) return true;
    if (waited_ >= kARWaitFrames) {
        Fail(step, what + " within " + std::to_string(kARWaitFrames) + " frames");
        return true;
    }
    return false;
}

// Leaves next_ alone, so CurrentStep still names the step that failed. Callers then return true,
// and OnUpdate sees error_ and does not advance.
void ScriptedUser::Fail(const ScriptStep& step, const std::string& why) {
    error_ = "script line " + std::to_string(step.line) + " '" + step.text + "': " + why;
    engine::Log::Error("ScriptedUser: " + error_);
    finished_ = true;
    engine::Application::Quit();
}

// The shared patience of steps that need something on screen. With showWaitFrames at 3600, tries
// with waited_ from 0 to 3599 return false and the next one fails, giving the reason found on that
// last try.
bool ScriptedUser::Waiting(const ScriptStep& step, const std::string& why) {
    if (waited_ < showWaitFrames) return false;
    Fail(step, why + " (waited " + std::to_string(showWaitFrames) + " frames)");
    return true;
}

// Asks the screen what a press at the centre would hit before sending any pointer event, so a
// covered control leads to a reason and not to a press on something else.
std::optional<std::string> ScriptedUser::PressOn(const engine::Component* control, float x, float y, float w, float h,
                                                 const std::string& what) {
    const float cx = x + w / 2, cy = y + h / 2;
    const auto target = screen->TargetAt(cx, cy);
    if (target.control != control) {
        if (target.modal) return what + " is covered by the modal window '" + target.modal->name() + "'";
        if (target.closesList)
            return "the open list of '" + target.closesList->gameObject()->name() + "' takes the press before " + what;
        if (target.control) return what + " is covered by '" + target.control->gameObject()->name() + "'";
        return what + " does not take a press where it is drawn";
    }
    // A quick click, as the window hands it over between frames: onto the control, down, up.
    screen->PointerMove(cx, cy);
    screen->PointerDown(cx, cy);
    screen->PointerUp(cx, cy);
    return std::nullopt;
}

// The checks run from "not there" to "covered", so the reason names the first obstacle. Each goes
// through Waiting and is tested afresh on every try, except a missing screen, which fails at once.
bool ScriptedUser::PressDrawn(const ScriptStep& step, const engine::Component* control, const std::string& what,
                              const std::string& notShown) {
    if (!screen) {
        Fail(step, "nothing is drawn, so " + what + " cannot be pressed");
        return true;
    }
    // A control that is not a Selectable gives null here and skips the interactable test.
    auto* selectable = dynamic_cast<const engine::ui::Selectable*>(control);
    if (!control || !control->isActiveAndEnabled()) return Waiting(step, notShown);
    if (selectable && !selectable->IsInteractable()) return Waiting(step, what + " is shown but cannot be pressed");
    const auto rect = screen->RectOf(control);
    if (!rect || rect->w <= 0 || rect->h <= 0) return Waiting(step, what + " is not drawn");
    // The rectangle is looked up in this same call, so a control that moved since the last try is
    // pressed at its new place.
    if (auto why = PressOn(control, rect->x, rect->y, rect->w, rect->h, what)) return Waiting(step, *why);
    return true;
}

// At most one step completes per call, so the effects of a step get a frame before the next one
// starts.
void ScriptedUser::OnUpdate() {
    if (finished_) return;
    // Running out of steps finishes the script without quitting the application; that takes a quit
    // step.
    if (next_ >= steps.size()) {
        finished_ = true;
        return;
    }
    const ScriptStep& step = steps[next_];
    if (Perform(step)) {
        if (!error_.empty()) return;
        engine::Log::Info("ScriptedUser: done '" + step.text + "'");
        ++next_;
        // The state below belongs to one step. Left over, it would shorten the next step's wait or
        // make a language step believe its list was already opened.
        waited_ = 0;
        listOpened_ = false;
        lastFirstShown_ = -1;
    } else {
        // Counts the tries so far: "wait 3" returns false at 0, 1 and 2 and is done at 3. A pick
        // whose list moved starts again from 0.
        waited_ = std::exchange(moved_, false) ? 0 : waited_ + 1;
    }
}

bool ScriptedUser::Perform(const ScriptStep& step) {
    const auto& w = step.words;
    auto* menu = engine::FindObjectOfType<MainMenuScene>();
    // Steps after a quit are not performed, as finished_ stops OnUpdate.
    if (w[0] == "quit") {
        finished_ = true;
        engine::Application::Quit();
        return true;
    }
    if (w[0] == "screenshot") {
        engine::ScreenCapture::Request(w[1]);
        return true;
    }
    if (w[0] == "hand") {
        glasses::HandTracking::SetGesture(w[1] == "left" ? glasses::HandEnum::LeftHand : glasses::HandEnum::RightHand,
                                          *glasses::GestureNamed(w[2]));
        return true;
    }
    if (w[0] == "input") {
        glasses::HandTracking::SetInputSource(w[1] == "hands" ? glasses::InputSourceEnum::Hands
                                                              : glasses::InputSourceEnum::Controller);
        return true;
    }
    if (w[0] == "key") {
        // Held as the window would report it: down now, up once the frames have passed.
        const engine::Key key = *engine::KeyNamed(w[1]);
        // waited_ is 0 on the first try alone, so the key goes down once. "key W 2" sends down,
        // returns false twice, and sends up on the third try.
        if (waited_ == 0) engine::InputEvents::Push(engine::InputEvent::KeyChange(key, true));
        if (waited_ < *Number(w[2])) return false;
        engine::InputEvents::Push(engine::InputEvent::KeyChange(key, false));
        return true;
    }
    if (w[0] == "camera") {
        // A walk under way goes there now; one not started yet, and every later one, start there.
        const vistrel::Pose pose = *CameraPose(w);
        ARRuntimeSettings::Current().virtualStart = pose;
        if (auto* walk = engine::FindObjectOfType<vistrel::VirtualCameraFrameSource>(true)) walk->SetStartPose(pose);
        return true;
    }
    // Must come before the plain wait below, which reads its second word as a number.
    if (w[0] == "wait" && (w[1] == "localized" || w[1] == "annotations" || w[1] == "content")) return PerformARWait(step);
    if (w[0] == "back") {
        uikit::MainButton* back = nullptr;
        // The button is looked up by object name, and just while the AR scene's launcher exists,
        // so a "BackButton" elsewhere is not taken for it.
        if (engine::FindObjectOfType<ARAnnotationSceneLauncher>())
            for (auto* b : engine::FindObjectsOfType<uikit::MainButton>())
                if (b->gameObject()->name() == "BackButton") back = b;
        return PressDrawn(step, back, "the AR scene's back button", "the AR scene's back button is not shown");
    }
    if (w[0] == "wait" && w[1] != "maplist" && w[1] != "pictures") return waited_ >= *Number(w[1]);
    if (w[0] == "wait" && w[1] == "maplist") {
        if (MapListOpen()) return true;
        const long long limit = w.size() == 3 ? *Number(w[2]) : 3600;
        if (waited_ >= limit) Fail(step, "the map list did not open within " + std::to_string(limit) + " frames");
        return waited_ >= limit;
    }
    if (w[0] == "wait") {
        if (MapListOpen() && menu && menu->MapSelection) {
            const auto& status = menu->MapSelection->pictureStatus();
            // A picture that failed is settled as well. With no pictures listed the wait ends at
            // once.
            if (std::none_of(status.begin(), status.end(), [](const auto& s) { return s.second == "pending"; })) return true;
        }
        const long long limit = w.size() == 3 ? *Number(w[2]) : 3600;
        if (waited_ >= limit) Fail(step, "the map list's pictures did not settle within " + std::to_string(limit) + " frames");
        return waited_ >= limit;
    }
    if (w[0] == "press") {
        uikit::MainButton* button = nullptr;
        if (menu && menu->Main) button = w[1] == "phone" ? menu->Main->phoneMainBtn : menu->Main->nrealMainBtn;
        // The main view may still be on its way (scene loading): PressDrawn gives it a moment.
        return PressDrawn(step, button, "the " + w[1] + " entry button", "the " + w[1] + " entry button is not shown");
    }
    if (w[0] == "pick") {
        // The list builds itself in the frame after it opens.
        if (!MapListOpen() || !menu || !menu->MapSelection || menu->MapSelection->entries().empty())
            return Waiting(step, "the map list is not open");
        const auto& entries = menu->MapSelection->entries();
        const MapSelectionView::Entry* chosen = nullptr;
        if (w[1] == "label") {
            // The comparison is exact, and with duplicate labels the last entry wins.
            for (auto& e : entries)
                if (e.label == w[2]) chosen = &e;
            if (!chosen) {
                Fail(step, "no place with the label '" + w[2] + "' in the map list");
                return true;
            }
        } else {
            const auto n = *Number(w[2]);
            // N counts from 1, so 3 means entries[2]. The lower bound keeps 0 from reaching before
            // the first entry.
            if (n < 1 || static_cast<size_t>(n) > entries.size()) {
                Fail(step, "the map list has " + std::to_string(entries.size()) + " entries");
                return true;
            }
            chosen = &entries[n - 1];
        }
        // An entry scrolled out of the list's view (only the rows in view have objects) is
        // brought in as a user would, with the wheel over the list towards it: spun fast
        // while it is far (a notch per row to go, at most 20 a frame), a notch a frame once
        // it is near. Frames in which the list moves towards it do not count as waiting.
        if (screen && (!chosen->button || (chosen->button->IsInteractable() && !screen->RectOf(chosen->button)))) {
            const long chosenIndex = chosen - entries.data();
            for (const auto& e : entries) {
                const auto shown = e.button ? screen->RectOf(e.button) : std::nullopt;
                if (!shown) continue;
                const long index = &e - entries.data();
                // If row 4 was first in view at the last turn and row 7 is now, the list moved and
                // OnUpdate restarts the count. At the end of the list the row stays the same, so
                // the wait can run out. The first sighting, with -1 stored, is not a move.
                moved_ = lastFirstShown_ >= 0 && index != lastFirstShown_;
                lastFirstShown_ = index;
                const float notches = float(std::clamp(std::labs(chosenIndex - index), 1L, 20L));
                // Negative notches go towards later entries: from row 2 to entry 50 the distance
                // of 48 is capped, giving -20.
                screen->Wheel(shown->x + shown->w / 2, shown->y + shown->h / 2, index < chosenIndex ? -notches : notches);
                break;
            }
        }
        // An entry still without a button, or not drawn, ends in Waiting here, and the step
        // scrolls on next frame.
        return PressDrawn(step, chosen->button, "the entry '" + chosen->label + "'",
                          "the entry '" + chosen->label + "' is not shown");
    }
    if (w[0] == "language") {
        auto* dropdown = engine::FindObjectOfType<LanguageDropdown>();
        if (!dropdown || !dropdown->dropDown) return Waiting(step, "the language dropdown is not shown");
        const auto wanted = w[1] == "zh" ? KestFramework::LanguageType::Chinese : KestFramework::LanguageType::English;
        int option = -1;
        for (size_t i = 0; i < dropdown->options.size(); ++i)
            if (dropdown->options[i].language == wanted) option = static_cast<int>(i);
        if (option < 0) {
            Fail(step, "the dropdown has no such language");
            return true;
        }
        const engine::Component* list = dropdown->dropDown;
        // First a press on the dropdown opens its list; then a press on the option's row.
        if (!screen || screen->openDropdown() != list) {
            // After a successful press the dropdown is not pressed again; the step waits for its
            // list to appear.
            if (listOpened_ && screen) return Waiting(step, "the language dropdown's list did not open");
            const bool pressed = PressDrawn(step, list, "the language dropdown", "the language dropdown is not shown");
            // PressDrawn also returns true when it failed, so error_ decides whether the press
            // took place.
            if (!error_.empty()) return true;
            listOpened_ = listOpened_ || pressed;
            return false;
        }
        const auto row = screen->RectOfOption(list, option);
        if (!row) return Waiting(step, "the option '" + w[1] + "' of the language dropdown is not drawn");
        // The row has no component of its own here: the hit test must name the dropdown as the
        // control under the row.
        if (auto why = PressOn(list, row->x, row->y, row->w, row->h, "the option '" + w[1] + "'")) return Waiting(step, *why);
        return true;
    }
    if (w[0] == "permission") {
        const auto pending = engine::Permission::PendingRequests();
        // Has its own limit of 600 frames and does not use showWaitFrames.
        if (pending.empty()) {
            if (waited_ < 600) return false;
            Fail(step, "no permission dialog is open");
            return true;
        }
        // Answers the first pending request; several requests need a step each.
        engine::Permission::Answer(pending.front(),
                                   w[1] == "allow" ? engine::PermissionAnswer::Granted : engine::PermissionAnswer::Denied);
        return true;
    }
    // Steps from ParseScript match a branch above. `steps` is public, so this catches one filled
    // in some other way.
    Fail(step, "unknown step");
    return true;
}

}  // namespace Halvane::App
