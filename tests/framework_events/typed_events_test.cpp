/*
 * Shows that the typed events pass their arguments, from none up to four, to member functions and
 * lambdas. One ProgressView listens to three events and logs what it receives; the remaining four
 * events feed local variables. The closing step removes listeners by their owner.
 */
#include "framework/events/typed_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace KestFramework::Events;

// A component-like owner that listens through member functions, as scenes wire them.
struct ProgressView {
    std::vector<std::string> seen;
    void OnProgress(const std::string& scene, float progress) {
        // The fraction is cut to a whole percentage: 0.5 * 100 is logged as 50.
        seen.push_back(scene + "@" + std::to_string(static_cast<int>(progress * 100)));
    }
    void OnLoaded(const std::string& scene) { seen.push_back("loaded " + scene); }
    void OnMode(bool on) { seen.push_back(on ? "3D" : "2D"); }
};

TEST(TypedEvents, CarryTheirArgumentsToEveryListenerInOrder) {
    ProgressView view;
    MultiEvent<std::string, float> onProgress;
    StringEvent onLoaded;
    BoolEvent onMode;
    PlainEvent onPlain;
    IntEvent onInt;
    FloatEvent onFloat;
    MultiEvent<int, int, int, int> onFour;

    onProgress.AddListener(&view, &ProgressView::OnProgress);
    onLoaded.AddListener(&view, &ProgressView::OnLoaded);
    onMode.AddListener(&view, &ProgressView::OnMode);
    int plain = 0, sum = 0;
    float f = 0;
    onPlain.AddListener([&] { ++plain; });
    onInt.AddListener([&](int v) { sum += v; });
    onFloat.AddListener([&](float v) { f = v; });
    onFour.AddListener([&](int a, int b, int c, int d) { sum += a + b + c + d; });

    onProgress.Invoke("Corvale/Scenes/ARScene", 0.5f);
    onLoaded.Invoke("Corvale/Scenes/ARScene");
    onMode.Invoke(true);
    onPlain.Invoke();
    onInt.Invoke(3);
    onFloat.Invoke(0.25f);
    onFour.Invoke(1, 2, 3, 4);

    EXPECT_EQ(view.seen, (std::vector<std::string>{"Corvale/Scenes/ARScene@50", "loaded Corvale/Scenes/ARScene", "3D"}));
    EXPECT_EQ(plain, 1);
    // 3 from the int event plus 1 + 2 + 3 + 4 from the four-argument one.
    EXPECT_EQ(sum, 13);
    EXPECT_EQ(f, 0.25f);

    // An owner's destroyed hook drops what it registered.
    onProgress.RemoveListenersOf(&view);
    // With the owner's listener gone, this raise adds no fourth entry to seen.
    onProgress.Invoke("x", 1.0f);
    EXPECT_EQ(view.seen.size(), 3u);
}

}  // namespace
