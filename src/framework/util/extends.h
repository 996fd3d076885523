#pragma once
// String, numeric and vector helpers. Vectors are glm::vec2 / glm::vec3 (x y z).
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace KestFramework::Extends {

class StringExtends {
public:
    // True for an absent or empty string.
    static bool IsNullOrEmpty(std::nullptr_t) { return true; }
    static bool IsNullOrEmpty(const char* str) { return str == nullptr || *str == '\0'; }
    static bool IsNullOrEmpty(const std::string* str) { return str == nullptr || str->empty(); }
    static bool IsNullOrEmpty(const std::string& str) { return str.empty(); }
    static bool IsNullOrEmpty(std::string_view str) { return str.empty(); }
    static bool IsNullOrEmpty(const std::optional<std::string>& str) { return !str || str->empty(); }
};

class FloatExtends {
public:
    // With min < max: value limited to [min, max]. Otherwise the allowed range wraps around:
    // values >= min or <= max are returned unchanged, and a value strictly between max and
    // min moves to the nearer border (to max below the midpoint, else to min). With
    // min == max every value is returned unchanged.
    static float Clamp(float value, float min, float max);
    // (value - min) / (max - min), not limited; min == max divides by zero (inf or NaN).
    static float ProgressInLerp(float value, float min, float max);
};

class IntergerExtends {
public:
    // The float Clamp's rule on integers; the midpoint is computed as a float (so min + max
    // cannot overflow).
    static int Clamp(int value, int min, int max);
    // min when val > max, else val: wraps an index that was just increased.
    static int Next(int val, int min, int max);
    // max when val < min, else val: wraps an index that was just decreased.
    static int Previous(int val, int min, int max);
};

class Vector3Extends {
public:
    // Every component of target <= (LessThan) or >= (MoreThan) that of value.
    static bool LessThan(const glm::vec3& target, const glm::vec3& value);
    static bool MoreThan(const glm::vec3& target, const glm::vec3& value);
    static glm::vec3 Mul(const glm::vec3& target, const glm::vec3& value);
    static glm::vec3 GetMixMin(const glm::vec3& a, const glm::vec3& b);
    static glm::vec3 GetMixMax(const glm::vec3& a, const glm::vec3& b);
    // Inside the axis-aligned box spanned by the two corners, borders included; the corners
    // may come in either order.
    static bool InAABBRange(const glm::vec3& point, const glm::vec3& max, const glm::vec3& min);
    // The 2D quadrant of (x, y) when z < center.z (1 to 4), that plus 4 otherwise (5 to 8).
    static int GetQuadrant(const glm::vec3& point, const glm::vec3& center);
};

class Vector2Extends {
public:
    // Clockwise from the upper right: 1 (x >= cx, y >= cy), 2 (x >= cx, y < cy),
    // 3 (x < cx, y < cy), 4 (x < cx, y >= cy).
    static int GetQuadrant(const glm::vec2& point, const glm::vec2& center);
};

}  // namespace KestFramework::Extends
