#pragma once
// Shader programs and small GL helpers shared by the renderer's painters.
#include <epoxy/gl.h>

#include <string>

namespace render {

// Compiles and links a program; 0 with `error` set (naming `name`) when it fails.
GLuint BuildProgram(const std::string& name, const char* vertex, const char* fragment, std::string& error);

// Gives `fbo` a colour and a depth renderbuffer (`renderbuffers[0]` and `[1]`; all three are
// made when still 0) of width x height, attached at GL_COLOR_ATTACHMENT0 and `depthAttachment`;
// leaves the framebuffer bound.
void AttachRenderbuffers(GLuint& fbo, GLuint (&renderbuffers)[2], GLenum colourFormat, GLenum depthFormat,
                         GLenum depthAttachment, int width, int height);

}  // namespace render
