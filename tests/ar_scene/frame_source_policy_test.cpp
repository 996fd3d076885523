// The precedence of what feeds a place's AR session, as one table.
#include "ar/frame_source_policy.h"

#include <gtest/gtest.h>

namespace Halvane {
namespace {

using Kind = FrameSourceChoice::Kind;

struct Case {
    const char* name;
    FrameSourceInputs in;
    FrameSourceChoice out;
};

TEST(FrameSourcePolicy, ThePrecedenceOfEveryInput) {
    // The inputs stand in this order: devices record, debug replay flag, place scene, recording,
    // and whether the session has a virtual camera. The first four are also in order of
    // precedence, with the camera as the last resort. A place scene counts just when the last flag
    // is true, so scene.json with walk.hvrec and false falls through to the recording.
    const Case cases[] = {
        {"nothing given: the camera", {}, {Kind::Default, ""}},
        {"a recording", {"", false, std::nullopt, "walk.hvrec", true}, {Kind::Recording, "walk.hvrec"}},
        {"a place scene wins over a recording", {"", false, "scene.json", "walk.hvrec", true},
         {Kind::VirtualCamera, "scene.json"}},
        {"a place scene without a virtual camera in the session: the recording", {"", false, "scene.json", "walk.hvrec", false},
         {Kind::Recording, "walk.hvrec"}},
        {"a place scene without a virtual camera nor a recording: the camera", {"", false, "scene.json", std::nullopt, false},
         {Kind::Default, ""}},
        {"the debug file's replay wins over the desktop's", {"", true, "scene.json", "walk.hvrec", true},
         {Kind::DebugReplay, ""}},
        {"the devices record wins over everything", {"eif.hvrec", true, "scene.json", "walk.hvrec", true},
         {Kind::Recording, "eif.hvrec"}},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the rows share one assertion.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseFrameSource(c.in), c.out);
    }
}

}  // namespace
}  // namespace Halvane
