/*
 * Pins the results of the number, string and vector helpers, above all at their borders. Clamp
 * reads min > max as a range that wraps round, so values outside the gap stay and those inside it
 * move to a border. The string checks put one question through several argument types. The vector
 * checks go component by component, and the 2D and 3D quadrant helpers share one numbering. No
 * state is shared, so the tests can run in any order.
 */
#include "framework/util/extends.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace KestFramework::Extends;

TEST(Clamp, OrderedAndWrappedRanges) {
    struct Case {
        float value, min, max, expected;
    };
    const std::vector<Case> cases = {
        // min < max: an ordinary clamp.
        {5, 0, 10, 5}, {-1, 0, 10, 0}, {11, 0, 10, 10}, {0, 0, 10, 0}, {10, 0, 10, 10},
        // min > max: values >= min or <= max stay; between them they move to the nearer border.
        {12, 10, 0, 12}, {10, 10, 0, 10}, {0, 10, 0, 0}, {-3, 10, 0, -3},
        {5, 10, 0, 10},  // the midpoint goes to min
        {4, 10, 0, 0}, {6, 10, 0, 10}, {4.99f, 10, 0, 0},
        // min == max: nothing is limited.
        {7, 3, 3, 7}, {-7, 3, 3, -7}, {3, 3, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << " in [" << c.min << ", " << c.max << "]");
        EXPECT_EQ(FloatExtends::Clamp(c.value, c.min, c.max), c.expected);
        // The integer version gets the same rows when the value is whole. 4.99 is left out because
        // the cast would cut it to 4 and merely repeat that row.
        if (std::floor(c.value) == c.value) {
            EXPECT_EQ(IntergerExtends::Clamp(static_cast<int>(c.value), static_cast<int>(c.min), static_cast<int>(c.max)),
                      static_cast<int>(c.expected));
        }
    }
}

// The borders sum to 9, so integer division would put the midpoint at 4; the value 4 would then
// tie and go to min, 9, instead of 0.
TEST(Clamp, IntegerMidpointIsAFloat) {
    // Midpoint 4.5: 4 is below it, 5 above.
    EXPECT_EQ(IntergerExtends::Clamp(4, 9, 0), 0);
    EXPECT_EQ(IntergerExtends::Clamp(5, 9, 0), 9);
    // min + max would overflow as an int.
    EXPECT_EQ(IntergerExtends::Clamp(20, INT_MAX, 10), 10);
    EXPECT_EQ(IntergerExtends::Clamp(INT_MAX - 5, INT_MAX, 10), INT_MAX);
}

TEST(FloatExtends, ProgressInLerpIsNotLimited) {
    EXPECT_FLOAT_EQ(FloatExtends::ProgressInLerp(5, 0, 10), 0.5f);
    EXPECT_FLOAT_EQ(FloatExtends::ProgressInLerp(15, 0, 10), 1.5f);
    EXPECT_FLOAT_EQ(FloatExtends::ProgressInLerp(-5, 0, 10), -0.5f);
    // The result fits (value - min) / (max - min), which also serves a falling range: (2 - 10) /
    // (0 - 10) = 0.8.
    EXPECT_FLOAT_EQ(FloatExtends::ProgressInLerp(2, 10, 0), 0.8f);
}

TEST(IntergerExtends, NextAndPreviousWrapAround) {
    // Neither call steps the index itself: 5 has passed the top of 0..4 and returns to 0, while 4
    // is still inside and stays 4.
    EXPECT_EQ(IntergerExtends::Next(5, 0, 4), 0);
    EXPECT_EQ(IntergerExtends::Next(4, 0, 4), 4);
    EXPECT_EQ(IntergerExtends::Previous(-1, 0, 4), 4);
    EXPECT_EQ(IntergerExtends::Previous(0, 0, 4), 0);
}

TEST(StringExtends, IsNullOrEmpty) {
    const std::string empty, text = "x";
    // A bare nullptr converts to either pointer type, so this line also shows that the call is not
    // ambiguous; the casts below then name each type.
    EXPECT_TRUE(StringExtends::IsNullOrEmpty(nullptr));
    EXPECT_TRUE(StringExtends::IsNullOrEmpty(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(StringExtends::IsNullOrEmpty(static_cast<const std::string*>(nullptr)));
    EXPECT_TRUE(StringExtends::IsNullOrEmpty(""));
    EXPECT_TRUE(StringExtends::IsNullOrEmpty(empty));
    EXPECT_TRUE(StringExtends::IsNullOrEmpty(&empty));
    EXPECT_TRUE(StringExtends::IsNullOrEmpty(std::optional<std::string>()));
    EXPECT_TRUE(StringExtends::IsNullOrEmpty(std::optional<std::string>("")));
    EXPECT_FALSE(StringExtends::IsNullOrEmpty("x"));
    EXPECT_FALSE(StringExtends::IsNullOrEmpty(text));
    EXPECT_FALSE(StringExtends::IsNullOrEmpty(&text));
    // A space counts as text, so nothing is trimmed first.
    EXPECT_FALSE(StringExtends::IsNullOrEmpty(std::string_view(" ")));
    EXPECT_FALSE(StringExtends::IsNullOrEmpty(std::optional<std::string>("x")));
}

TEST(Vector3Extends, ComponentComparisonsAndProducts) {
    const glm::vec3 a(1, 2, 3), b(1, 5, 4), mixed(0, 9, 3);
    EXPECT_TRUE(Vector3Extends::LessThan(a, b));
    EXPECT_FALSE(Vector3Extends::MoreThan(a, b));
    // Equal components satisfy both comparisons, so equal vectors pass each of them.
    EXPECT_TRUE(Vector3Extends::LessThan(a, a));
    EXPECT_TRUE(Vector3Extends::MoreThan(a, a));
    // x is larger (1 > 0) but y is smaller (2 < 9), so neither comparison holds: a false LessThan
    // does not imply MoreThan.
    EXPECT_FALSE(Vector3Extends::LessThan(a, mixed));
    EXPECT_FALSE(Vector3Extends::MoreThan(a, mixed));
    EXPECT_EQ(Vector3Extends::Mul(a, b), glm::vec3(1, 10, 12));
    EXPECT_EQ(Vector3Extends::GetMixMin(a, mixed), glm::vec3(0, 2, 3));
    EXPECT_EQ(Vector3Extends::GetMixMax(a, mixed), glm::vec3(1, 9, 3));
}

TEST(Vector3Extends, InAABBRangeIncludesBordersAndAcceptsCornersInAnyOrder) {
    const glm::vec3 lo(0, 0, 0), hi(10, 10, 10);
    const glm::vec3 c1(0, 10, 0), c2(10, 0, 10);  // the same box from crossed corners
    struct Case {
        glm::vec3 point;
        bool inside;
    };
    const std::vector<Case> cases = {
        {{5, 5, 5}, true}, {{10, 5, 5}, true}, {{0, 0, 0}, true}, {{10, 10, 10}, true},
        {{10.001f, 5, 5}, false}, {{5, -0.001f, 5}, false}, {{5, 5, 11}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point.x << "," << c.point.y << "," << c.point.z);
        EXPECT_EQ(Vector3Extends::InAABBRange(c.point, hi, lo), c.inside);
        EXPECT_EQ(Vector3Extends::InAABBRange(c.point, lo, hi), c.inside);
        // From c1 to c2, x rises while y falls, so the borders have to be sorted on each axis;
        // swapping whole corners would not be enough.
        EXPECT_EQ(Vector3Extends::InAABBRange(c.point, c1, c2), c.inside);
    }
}

TEST(Quadrants, NumberedClockwiseFromUpperRightWithBordersOnThePositiveSide) {
    struct Case {
        float x, y;
        int quadrant;
    };
    // A zero counts as positive on its axis: (0, -1) is right and below, so 2, and (-1, 0) is left
    // and above, so 4.
    const std::vector<Case> cases = {
        {1, 1, 1}, {1, -1, 2}, {-1, -1, 3}, {-1, 1, 4},
        {0, 0, 1}, {0, -1, 2}, {-1, 0, 4}, {1, 0, 1},
    };
    const glm::vec2 center(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        // Point and centre are shifted alike, so the answer must come from their difference and
        // not from the point's own signs.
        EXPECT_EQ(Vector2Extends::GetQuadrant(glm::vec2(c.x, c.y) + glm::vec2(3, -2), center + glm::vec2(3, -2)),
                  c.quadrant);
        EXPECT_EQ(Vector3Extends::GetQuadrant(glm::vec3(c.x, c.y, -1), glm::vec3(0)), c.quadrant);
        // A z level with or above the centre adds 4, giving 5 to 8; (-1, -1, 2) is 3 + 4 = 7.
        EXPECT_EQ(Vector3Extends::GetQuadrant(glm::vec3(c.x, c.y, 0), glm::vec3(0)), c.quadrant + 4);
        EXPECT_EQ(Vector3Extends::GetQuadrant(glm::vec3(c.x, c.y, 2), glm::vec3(0)), c.quadrant + 4);
    }
}

}  // namespace
