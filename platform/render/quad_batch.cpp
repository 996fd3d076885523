/*
 * Collects 2-D quads as triangles on the CPU and draws them in as few calls as the texture changes
 * allow. Begin sets the transform, the three quad methods clip and append through Push, and Draw
 * sends what is pending whenever the texture changes or Flush is called. Program, transform and
 * vertex array are bound by the first draw and stay so until Flush.
 */
#include "render/quad_batch.h"

#include "render/gl_util.h"
#include "render/shaders.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cstddef>

namespace render {
namespace {



}  // namespace

Box Box::Intersect(const Box& o) const {
    const float x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    const float x1 = std::min(x + w, o.x + o.w), y1 = std::min(y + h, o.y + o.h);
    // Boxes that do not meet give a zero width or height instead of a negative one, which Push
    // reads as nothing to draw.
    return {x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
}

void QuadBatch::SetVertexLayout() {
    const GLsizei stride = sizeof(Vertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, u)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, r)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, mode)));
}

GLuint QuadBatch::BuildProgram(std::string& error) {
    const GLuint p = render::BuildProgram("interface", shaders::kInterfaceVertex, shaders::kInterfaceFragment, error);
    if (!p) return 0;
    glUseProgram(p);
    glUniform1i(glGetUniformLocation(p, "uTex"), 0);  // the unit never changes
    glUseProgram(0);
    return p;
}

bool QuadBatch::Init(std::string& error) {
    program_ = BuildProgram(error);
    if (!program_) return false;
    uTransform_ = glGetUniformLocation(program_, "uTransform");
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    SetVertexLayout();
    glBindVertexArray(0);
    vertices_.reserve(6 * 4096);
    return true;
}

QuadBatch::~QuadBatch() {
    if (program_) glDeleteProgram(program_);
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
}

void QuadBatch::Begin(const glm::mat4& transform) {
    // Pending quads were placed for the old transform, so they are drawn before it is replaced.
    // Flush also clears bound_, which makes the next draw upload the new matrix.
    Flush();
    transform_ = transform;
}

void QuadBatch::Solid(const Box& r, engine::Color c, const Box& clip) { Push(r, {0, 0, 0, 0}, 0, c, clip, 0); }
void QuadBatch::Textured(const Box& r, glm::vec4 uv, GLuint texture, engine::Color c, const Box& clip) {
    Push(r, uv, texture, c, clip, 1);
}
void QuadBatch::Glyph(const Box& r, glm::vec4 uv, GLuint atlas, engine::Color c, const Box& clip) {
    Push(r, uv, atlas, c, clip, 2);
}

void QuadBatch::Push(const Box& r, glm::vec4 uv, GLuint texture, engine::Color c, const Box& clip, float mode) {
    const Box v = r.Intersect(clip);
    if (v.w <= 0 || v.h <= 0 || c.a <= 0) return;
    // A solid quad ignores the texture, so it joins whatever batch is open. Another texture first
    // draws the quads that were queued for the previous one.
    if (mode != 0 && texture != texture_) {
        Draw();
        texture_ = texture;
    }
    // Clipping cuts the texture coordinates in proportion.
    const float su = r.w > 0 ? (uv.z - uv.x) / r.w : 0, sv = r.h > 0 ? (uv.w - uv.y) / r.h : 0;
    // A box at x 0 and 100 wide with u from 0 to 1, clipped to x 25 to 75, has su 0.01 and keeps u
    // 0.25 to 0.75.
    const float u0 = uv.x + (v.x - r.x) * su, u1 = uv.x + (v.x + v.w - r.x) * su;
    const float v0 = uv.y + (v.y - r.y) * sv, v1 = uv.y + (v.y + v.h - r.y) * sv;
    const Vertex a{v.x, v.y, u0, v0, c.r, c.g, c.b, c.a, mode}, b{v.x + v.w, v.y, u1, v0, c.r, c.g, c.b, c.a, mode},
        cc{v.x + v.w, v.y + v.h, u1, v1, c.r, c.g, c.b, c.a, mode}, d{v.x, v.y + v.h, u0, v1, c.r, c.g, c.b, c.a, mode};
    vertices_.push_back(a);
    vertices_.push_back(b);
    vertices_.push_back(cc);
    vertices_.push_back(a);
    vertices_.push_back(cc);
    vertices_.push_back(d);
}

void QuadBatch::Flush() {
    Draw();
    if (!bound_) return;
    glBindVertexArray(0);
    bound_ = false;
}

void QuadBatch::Draw() {
    if (vertices_.empty()) return;
    // The program, its transform and the vertex arrays stay bound from one texture's draw to
    // the next: between them only textures are made (glyphs, pictures), which bind nothing
    // else.
    if (!bound_) {
        glUseProgram(program_);
        glUniformMatrix4fv(uTransform_, 1, GL_FALSE, glm::value_ptr(transform_));
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        bound_ = true;
    }
    glBindTexture(GL_TEXTURE_2D, texture_);
    // Replacing the whole store lets the driver keep the old contents for draws still under way
    // instead of waiting for them.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices_.size() * sizeof(Vertex)), vertices_.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices_.size()));
    ++drawCalls_;
    vertexCount_ += int(vertices_.size());
    vertices_.clear();
}

}  // namespace render
