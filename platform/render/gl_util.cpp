/*
 * Compiles GLSL stages, links them into programs, and prepares framebuffers backed by
 * renderbuffers. BuildProgram sends each stage through Compile and then links; a failure deletes
 * the GL objects made so far, and InfoLog carries the driver's message into the caller's error
 * text. A GL context must be current on the calling thread.
 */
#include "render/gl_util.h"

#include <vector>

namespace render {
namespace {

std::string InfoLog(GLuint object, bool program) {
    GLint length = 0;
    program ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length) : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // With no log the length is 0; the one zeroed char kept here still ends the string read below.
    std::vector<char> log(std::max(length, 1));
    program ? glGetProgramInfoLog(object, length, nullptr, log.data())
            : glGetShaderInfoLog(object, length, nullptr, log.data());
    std::string text(log.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

GLuint Compile(GLenum kind, const char* source, std::string& error) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // The log belongs to the shader object, so it is read before the deletion.
        error = InfoLog(s, false);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

GLuint BuildProgram(const std::string& name, const char* vertex, const char* fragment, std::string& error) {
    std::string why;
    GLuint vs = Compile(GL_VERTEX_SHADER, vertex, why);
    if (!vs) {
        error = "shader '" + name + "' failed to compile (vertex stage): " + why;
        return 0;
    }
    GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment, why);
    if (!fs) {
        glDeleteShader(vs);
        error = "shader '" + name + "' failed to compile (fragment stage): " + why;
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    // While attached, the shaders are only marked for deletion; GL frees them together with the
    // program, on the failure path too.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        error = "shader '" + name + "' failed to link: " + InfoLog(p, true);
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

// Calling again with another size keeps the three names and only replaces the storage. The depth
// renderbuffer stays bound to GL_RENDERBUFFER.
void AttachRenderbuffers(GLuint& fbo, GLuint (&renderbuffers)[2], GLenum colourFormat, GLenum depthFormat,
                         GLenum depthAttachment, int width, int height) {
    if (!fbo) glGenFramebuffers(1, &fbo);
    if (!renderbuffers[0]) glGenRenderbuffers(2, renderbuffers);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, colourFormat, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, depthAttachment, GL_RENDERBUFFER, renderbuffers[1]);
}

}  // namespace render
