#pragma once
// Data-bearing UI controls. They hold what a renderer would draw and what a scripted user
// reads or drives; they draw nothing themselves.
#include "engine/math.h"
#include "engine/object.h"

#include <string>

namespace engine::ui {

class Text : public Component {
public:
    const std::string& text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }
    Color color = Color::White();

private:
    std::string text_;
};

class Image : public Component {
public:
    Color color = Color::White();
};

class Slider : public Component {
public:
    float value() const { return value_; }
    // Clamped to [minValue, maxValue].
    void SetValue(float v);
    float minValue = 0;
    float maxValue = 1;

private:
    float value_ = 0;
};

}  // namespace engine::ui

namespace engine {

// Holds what a sound player needs; the desktop build plays nothing.
class AudioSource : public Component {
public:
    bool loop = false;
    bool playOnAwake = true;
    std::string clip;
    bool isPlaying() const { return playing_; }
    void Play() { playing_ = true; }
    void Stop() { playing_ = false; }
    void OnCreate() override {
        if (playOnAwake && !clip.empty()) playing_ = true;
    }

private:
    bool playing_ = false;
};

}  // namespace engine
