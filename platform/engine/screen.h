#pragma once
// The size of the screen the interface is laid out for, in pixels. A setting: the desktop
// window or the headless run sets it; canvases and their scalers read it afresh each time.
namespace engine {

class Screen {
public:
    static int width();   // 1920 until set
    static int height();  // 1080 until set
    // Stored as given; a renderer that opens a window of another size sets it again.
    static void SetResolution(int width, int height);
};

}  // namespace engine
