/*
 * Keeps one screen size for the whole process in two integers that the static methods share.
 */
#include "engine/screen.h"

namespace engine {

namespace {
int gWidth = 1920;
int gHeight = 1080;
}  // namespace

int Screen::width() { return gWidth; }
int Screen::height() { return gHeight; }

void Screen::SetResolution(int width, int height) {
    gWidth = width;
    gHeight = height;
}

}  // namespace engine
