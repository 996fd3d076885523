#pragma once
// Shader programs and small GL helpers shared by the renderer's painters.
#include <epoxy/gl.h>

#include <string>

namespace render {

// Compiles and links a program; 0 with `error` set (naming `name`) when it fails.
GLuint BuildProgram(const std::string& name, const char* vertex, const char* fragment, std::string& error);

}  // namespace render
