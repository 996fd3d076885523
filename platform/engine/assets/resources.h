#pragma once
// The engine's asset unloading.
#include <memory>

namespace engine {

class Object;

class Resources {
public:
    // Releases what an asset holds, main thread only:
    //   Texture2D  frees its pixel memory; later reads see an empty texture (width and
    //              height 0, no pixels, GetPixel gives {0, 0, 0, 0}) and isReleased() is
    //              true. Every holder of the texture (materials of meshes instantiated
    //              from it included) sees the same empty texture.
    //   TextAsset  frees its text; later reads see "".
    // The object itself stays alive as long as it is referenced. Null is ignored; scene
    // objects, components and other objects are not assets: an error is logged and
    // nothing changes. Unloading twice is harmless.
    static void UnloadAsset(Object* asset);
    static void UnloadAsset(const std::shared_ptr<Object>& asset) { UnloadAsset(asset.get()); }
};

}  // namespace engine
