// The text-layout cache under a list of many places: a text drawn every frame keeps its
// shaped layout however many other texts pass through, and the least recently used go first.
#include "render/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextLayoutCache, AFrequentTextKeepsItsLayoutWhileManyOthersPass) {
    render::TextSystem text;
    std::string error;
    ASSERT_TRUE(text.Load(error)) << error;
    const render::TextLayout& title = text.Layout("Mapped places", 24, true, 400);
    ASSERT_GT(title.width, 0.f);
    const float width = title.width;
    const std::size_t before = text.layoutsShaped();
    // Two cache sizes of other texts, the title drawn between each (as every frame draws it).
    const std::size_t others = 2 * render::TextSystem::kLayoutCacheSize;
    for (std::size_t i = 0; i < others; ++i) {
        text.Layout("place " + std::to_string(i), 16, false, 300);
        text.Layout("Mapped places", 24, true, 400);
    }
    EXPECT_EQ(text.layoutsShaped() - before, others) << "the title was shaped again";
    // The first place aged out and is shaped anew, with the same result.
    const float firstWidth = text.Layout("place 0", 16, false, 300).width;
    EXPECT_EQ(text.layoutsShaped() - before, others + 1);
    EXPECT_FLOAT_EQ(text.Layout("Mapped places", 24, true, 400).width, width);
    EXPECT_GT(firstWidth, 0.f);
}

}  // namespace
