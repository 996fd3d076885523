#pragma once
// Batched 2-D quads (interface drawing): solid rectangles, texture rectangles and glyphs
// from the text atlas, in one dynamic vertex buffer, one draw call per texture change.
#include "engine/math.h"

#include <epoxy/gl.h>

#include <string>
#include <vector>

namespace render {

struct Box {
    float x = 0, y = 0, w = 0, h = 0;
    bool Contains(float px, float py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    Box Intersect(const Box& o) const;
};

class QuadBatch {
public:
    // One corner of a quad as the interface program reads it (attribute locations 0 to 3:
    // position, uv, colour, mode: 0 solid, 1 texture times colour, 2 glyph coverage).
    struct Vertex {
        float x, y, u, v, r, g, b, a, mode;
    };
    // With a VAO and a buffer of Vertex bound: the attributes read from that buffer.
    static void SetVertexLayout();
    // The interface program (uniforms "uTransform", and "uTex" on unit 0); 0 with `error` set.
    static GLuint BuildProgram(std::string& error);

    bool Init(std::string& error);
    ~QuadBatch();
    // Quads are in a space that `transform` maps to clip space (y down for the interface).
    void Begin(const glm::mat4& transform);
    void Solid(const Box& r, engine::Color c, const Box& clip);
    // uv: u0, v0, u1, v1 over the texture (v from the top row).
    void Textured(const Box& r, glm::vec4 uv, GLuint texture, engine::Color c, const Box& clip);
    void Glyph(const Box& r, glm::vec4 uv, GLuint atlas, engine::Color c, const Box& clip);
    // Draws what is pending and leaves no vertex arrays bound; between a Begin and its Flush
    // the batch's program and vertex arrays stay bound, so nothing else may draw there.
    void Flush();
    int drawCalls() const { return drawCalls_; }
    int vertices() const { return vertexCount_; }
    void ResetCounters() { drawCalls_ = vertexCount_ = 0; }

private:
    void Push(const Box& r, glm::vec4 uv, GLuint texture, engine::Color c, const Box& clip, float mode);
    void Draw();

    GLuint program_ = 0, vao_ = 0, vbo_ = 0;
    GLint uTransform_ = -1;
    GLuint texture_ = 0;
    bool bound_ = false;  // program, transform and vertex arrays set since the last Flush
    glm::mat4 transform_{1};
    std::vector<Vertex> vertices_;
    int drawCalls_ = 0, vertexCount_ = 0;
};

}  // namespace render
