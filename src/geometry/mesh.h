#pragma once
// Geometry over the device's vertex and index buffers: a mesh with a vertex
// buffer, a mesh with 16-bit indices as well, and an array of independent quads.
// All of them are frames (their world matrix is what they are drawn with) and
// are templated on the vertex type, whose kFvf names the format. A mesh makes
// its buffers on the device it was given (Create(device, ...), or `bufferDevice`
// set before); without one it has no buffers and draws nothing.
#include <cstdint>
#include <memory>

#include "geometry/frame.h"
#include "geometry/vertex_types.h"
#include "platform/gfx/device.h"

namespace vel {

template <class V>
class DS_SimpleMesh : public DS_Frame {
 public:
  using Vertex = V;

  gfx::Device* bufferDevice = nullptr;  // where the buffers are made
  std::shared_ptr<gfx::VertexBuffer> vertexBuffer;
  V* vertices = nullptr;  // the locked data while locked, else null
  std::uint32_t vertexCount = 0;
  gfx::PrimitiveType primitiveType = gfx::PrimitiveType::TriangleStrip;
  std::uint32_t primitiveCount = 0;

  // Releases the old buffer and creates one for `count` vertices on bufferDevice.
  // Without a device (or when creation fails) the mesh stays without a
  // buffer and draws nothing.
  bool Create(std::uint32_t count, std::uint32_t usage = gfx::Usage::WriteOnly,
              gfx::Pool pool = gfx::Pool::Managed) {
    vertexBuffer.reset();
    vertices = nullptr;
    vertexCount = count;
    if (!bufferDevice || count == 0) return false;
    std::shared_ptr<gfx::VertexBuffer> vb;
    if (gfx::Failed(bufferDevice->CreateVertexBuffer(count * sizeof(V), usage, V::kFvf, pool, &vb))) return false;
    vertexBuffer = std::move(vb);
    return true;
  }

  // Locks the whole buffer; false when there is none or the lock fails.
  bool Create(gfx::Device* on, std::uint32_t count) {
    bufferDevice = on;
    return Create(count);
  }

  bool Lock() {
    if (!vertexBuffer) return false;
    void* data = nullptr;
    if (gfx::Failed(vertexBuffer->Lock(0, 0, &data, 0))) return false;
    vertices = static_cast<V*>(data);
    return true;
  }
  void Unlock() {
    if (!vertexBuffer || !vertices) return;
    vertices = nullptr;
    vertexBuffer->Unlock();
  }

  // Fixed-function vertex processing, V's format, the buffer as stream 0.
  void Bind(gfx::Device& device) const {
    device.SetPixelStage(nullptr);
    device.SetFVF(V::kFvf);
    device.SetStreamSource(0, vertexBuffer.get(), 0, sizeof(V));
  }
  void Draw(gfx::Device& device) const {
    if (vertexBuffer && primitiveCount) device.DrawPrimitive(primitiveType, 0, primitiveCount);
  }
};

template <class V>
class DS_IndexedMesh : public DS_SimpleMesh<V> {
 public:
  std::shared_ptr<gfx::IndexBuffer> indexBuffer;
  std::uint32_t trianglesInIndexBuffer = 0;
  std::uint16_t* indices = nullptr;  // the locked data while locked, else null

  // Creates a 16-bit index buffer for `count` indices; the caller fills it.
  bool CreateIndices(std::uint32_t count) {
    indexBuffer.reset();
    indices = nullptr;
    trianglesInIndexBuffer = count / 3;
    gfx::Device* device = this->bufferDevice;
    if (!device || count == 0) return false;
    std::shared_ptr<gfx::IndexBuffer> ib;
    if (gfx::Failed(device->CreateIndexBuffer(count * 2, gfx::Usage::WriteOnly, gfx::Format::Index16,
                                              gfx::Pool::Managed, &ib)))
      return false;
    indexBuffer = std::move(ib);
    return true;
  }
  bool LockIndices() {
    if (!indexBuffer) return false;
    void* data = nullptr;
    if (gfx::Failed(indexBuffer->Lock(0, 0, &data, 0))) return false;
    indices = static_cast<std::uint16_t*>(data);
    return true;
  }
  void UnlockIndices() {
    if (!indexBuffer || !indices) return;
    indices = nullptr;
    indexBuffer->Unlock();
  }

  void Bind(gfx::Device& device) const {
    DS_SimpleMesh<V>::Bind(device);
    device.SetIndices(indexBuffer.get());
  }
  // DrawIndexedPrimitive from `startIndex` with `primitives` primitives.
  void DrawRange(gfx::Device& device, std::uint32_t startIndex, std::uint32_t primitives) const {
    if (!this->vertexBuffer || !indexBuffer || primitives == 0) return;
    device.DrawIndexedPrimitive(this->primitiveType, 0, 0, this->vertexCount, startIndex, primitives);
  }
};

// n independent quads: 4n vertices, 6n indices (quad k: 4k, 4k+1, 4k+2, 4k+2, 4k+1, 4k+3).
template <class V>
class DS_SpriteArrayT : public DS_IndexedMesh<V> {
 public:
  // Creates both buffers for n quads and fills the indices; a triangle list.
  bool Resize(std::uint32_t n) {
    // 16-bit indices reach 65536 vertices: at most 16384 quads.
    if (n > 16384) n = 16384;
    const bool ok = this->Create(4 * n);
    this->primitiveType = gfx::PrimitiveType::TriangleList;
    this->primitiveCount = 0;
    if (!this->CreateIndices(6 * n) || !this->LockIndices()) return false;
    for (std::uint32_t k = 0; k < n; ++k) {
      std::uint16_t* q = this->indices + 6 * k;
      const auto b = static_cast<std::uint16_t>(4 * k);
      q[0] = b;
      q[1] = static_cast<std::uint16_t>(b + 1);
      q[2] = static_cast<std::uint16_t>(b + 2);
      q[3] = static_cast<std::uint16_t>(b + 2);
      q[4] = static_cast<std::uint16_t>(b + 1);
      q[5] = static_cast<std::uint16_t>(b + 3);
    }
    this->UnlockIndices();
    return ok;
  }
  bool Resize(gfx::Device* on, std::uint32_t n) {
    this->bufferDevice = on;
    return Resize(n);
  }
  std::uint32_t QuadCount() const { return this->vertexCount / 4; }

  // Colour of the four vertices of quad k (the vertices must be locked).
  void SetQuadColour(std::uint32_t k, std::uint32_t colour) {
    for (std::uint32_t i = 0; i < 4; ++i) this->vertices[4 * k + i].colour = colour;
  }
  // Vertex 0 (uA, vB), 1 (uA, vA), 2 (uB, vB), 3 (uB, vA) (the vertices must be locked).
  void SetQuadTexCoords(std::uint32_t k, float uA, float vA, float uB, float vB) {
    V* q = this->vertices + 4 * k;
    q[0].u = uA;
    q[0].v = vB;
    q[1].u = uA;
    q[1].v = vA;
    q[2].u = uB;
    q[2].v = vB;
    q[3].u = uB;
    q[3].v = vA;
  }
  // Draws the first n quads.
  void DrawQuads(gfx::Device& device, std::uint32_t n) const { this->DrawRange(device, 0, 2 * n); }
};

// A mesh together with the texture it is drawn with (picture quads, border quads).
template <class V>
class TexturedMesh : public DS_SimpleMesh<V> {
 public:
  std::shared_ptr<gfx::Texture> texture;
};

}  // namespace vel
