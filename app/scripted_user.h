#pragma once
// A scripted user: reads steps from a text file and performs them on the running app, one
// step at a time, between frames. One step per line; blank lines and lines starting with
// "#" are skipped:
//   press phone | press glasses        press an entry button of the main view
//   wait maplist [FRAMES]              wait until the map list is open (default 3600 frames)
//   wait pictures [FRAMES]             wait until every picture of the open map list has
//                                      loaded or failed (default 3600 frames)
//   pick label LABEL | pick index N    select a place of the open list (N counts from 1)
//   language zh | language en          choose a language in the main view's dropdown
//   permission allow | permission deny answer the open permission dialog (the location
//                                      permission, asked for when the setting
//                                      "permission.<name>" is "ask"); waits up to 600 frames
//                                      for the dialog to open
//   wait localized [N]                 wait until the AR scene's localizer found N blocks
//                                      (default 1)
//   wait annotations                   wait until the AR scene built its annotation entities
//                                      (fails at once when loading them failed)
//   wait content [N]                   wait until N contents were created, or without N until
//                                      every annotation was tried and no load is running
//   back                               press the AR scene's back button
//   wait FRAMES                        let frames pass
//   key NAME FRAMES                    hold a key (its name in engine/input_events.h: W,
//                                      A, Left, Space, Return, ...; letters in either case;
//                                      ScriptKeyNames() lists them) for FRAMES frames,
//                                      through the input system's actions
//   camera X Y Z at X Y Z              put the virtual camera (--virtual-camera) at a point
//                                      looking at another, in the scene file's coordinates:
//                                      a walk under way goes there, later walks start there
//                                      (each coordinate within 10000 m, the points at least
//                                      1 mm apart; straight up or down is a legal view)
//   hand left|right GESTURE            the simulated glasses show that hand making GESTURE
//                                      (none, open, point, grab, victory) from now on
//   input hands | input controller     the glasses' input source (hands also start hand
//                                      tracking); gesture events come only from the hands
//   screenshot NAME                    capture the screen at the end of this frame's drawing
//                                      (NAME.png in the screenshot folder)
//   quit                               end the run
// The presses (press, pick, back, language) go through the drawn interface's own hit
// testing, as a pointer's: a press and release at the centre of where the control was drawn
// in the last frame, once a press there lands on that control (shown, drawn, pressable and
// not covered by a modal window or another control). The step waits for that, up to 3600
// frames, then fails saying what stood in the way. A pick scrolls the list towards an
// entry out of its view with the wheel first. The language step opens the dropdown and
// then presses the option's row. The permission step answers the platform's own
// dialog, which the interface does not draw.
// A step that cannot be done (a button not shown, a label not in the list, a wait that runs
// out) is an error naming the step; the run then ends with that error. A run that stops
// before the last step is done fails too, naming the step it was on.
#include "engine/object.h"

#include <optional>
#include <string>
#include <vector>

namespace render {
class Renderer;
}

namespace Halvane::App {

struct ScriptStep {
    int line = 0;
    std::string text;  // as written
    std::vector<std::string> words;
};

// The key names a `key` step takes, for people: "A-Z, 0-9, Up, Down, ...".
std::string ScriptKeyNames();

// Parses a script; on a malformed line returns nothing with `error` naming it.
std::optional<std::vector<ScriptStep>> ParseScript(const std::string& text, std::string& error);

class ScriptedUser : public engine::Component {
public:
    std::vector<ScriptStep> steps;
    // The drawn interface the presses go through (a window or offscreen); without it no
    // press can be made and a press step fails.
    render::Renderer* screen = nullptr;
    // How long a press waits for its control to be drawn and pressable.
    long long showWaitFrames = 3600;

    bool finished() const { return finished_; }
    // The step being performed; null once every step is done (or none was given).
    const ScriptStep* CurrentStep() const { return next_ < steps.size() ? &steps[next_] : nullptr; }
    // Empty unless a step failed.
    const std::string& error() const { return error_; }

    void OnUpdate() override;

private:
    // True when the current step is done; false to try again next frame. Sets error_ to fail.
    bool Perform(const ScriptStep& step);
    bool PerformARWait(const ScriptStep& step);
    void Fail(const ScriptStep& step, const std::string& why);
    // Presses `control` where it was drawn, as a pointer would. True when the step is done
    // (pressed, or failed once the wait ran out); false to try again next frame. `what`
    // names the control for the reason; `notShown` is why it cannot be pressed yet when it
    // is not there at all.
    bool PressDrawn(const ScriptStep& step, const engine::Component* control, const std::string& what,
                    const std::string& notShown);
    // Presses at the centre of `rect` when a press there lands on `control`; else returns
    // why not.
    std::optional<std::string> PressOn(const engine::Component* control, float x, float y, float w, float h,
                                       const std::string& what);
    bool Waiting(const ScriptStep& step, const std::string& why);

    size_t next_ = 0;
    long long waited_ = 0;
    bool listOpened_ = false;  // the language step opened its dropdown
    // The pick step's scroll towards its entry: the first row shown when it last turned the
    // wheel, and whether the list moved since (a moving list is not a wait).
    long lastFirstShown_ = -1;
    bool moved_ = false;
    bool finished_ = false;
    std::string error_;
};

}  // namespace Halvane::App
