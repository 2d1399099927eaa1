/*
 * Keeps mesh vertices as raw bytes laid out by a Direct3D FVF code and readies them for drawing.
 * GetFvfLayout turns the code into byte offsets, and the typed accessors go through Element with
 * them, so an element the format lacks reads as zero and ignores writes. PrepareSceneMesh chains
 * the steps: CloneFvf converts the format, ComputeNormals fills the normals, Optimize reorders
 * faces and vertices, and ComputeBoundingSphere measures the result. Optimize changes vertex and
 * face numbers, so ones held from before it no longer fit.
 */
#include "platform/gfx/load/mesh_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace vel::gfx {

// Adds up element sizes in the fixed order Direct3D stores them, so the order of the blocks below
// is the vertex format itself. Position, normal and one two-float texture set give offsets 0, 12
// and 24 and a stride of 32.
FvfLayout GetFvfLayout(uint32_t fvf) {
  FvfLayout l;
  uint32_t off = 0;
  const uint32_t pos = fvf & kFvfPositionMask;
  if (pos == kFvfXyz) {
    l.positionFloats = 3;
  } else if (pos == kFvfXyzRhw || pos == kFvfXyzW) {
    l.positionFloats = 4;
  } else if (pos >= kFvfXyzB1 && pos <= kFvfXyzB5 && (pos & 1) == 0) {
    l.positionFloats = 3 + (pos - kFvfXyzRhw) / 2;  // XYZ plus 1..5 blend weights
  } else if (pos != 0) {
    // An unknown position code yields a default layout; the constructor and CloneFvf take a zero
    // stride to mean an unusable format.
    return FvfLayout{};
  }
  if (l.positionFloats) {
    l.position = 0;
    off = 4 * l.positionFloats;
  }
  if (fvf & kFvfNormal) {
    l.normal = static_cast<int>(off);
    off += 12;
  }
  if (fvf & kFvfPSize) {
    l.pointSize = static_cast<int>(off);
    off += 4;
  }
  if (fvf & kFvfDiffuse) {
    l.diffuse = static_cast<int>(off);
    off += 4;
  }
  if (fvf & kFvfSpecular) {
    l.specular = static_cast<int>(off);
    off += 4;
  }
  l.texCount = std::min<uint32_t>((fvf & kFvfTexCountMask) >> kFvfTexCountShift, 8);
  for (uint32_t i = 0; i < l.texCount; ++i) {
    // Two bits per set, from bit 16 up, hold a code and not a count: 0 stands for two floats, so a
    // format without size bits has ordinary 2D coordinates.
    static constexpr uint32_t kFloats[4] = {2, 3, 4, 1};
    l.tex[i] = static_cast<int>(off);
    l.texFloats[i] = kFloats[(fvf >> (16 + 2 * i)) & 3];
    off += 4 * l.texFloats[i];
  }
  l.stride = off;
  return l;
}


// A format with stride 0 leaves the mesh as default-constructed. Otherwise all data starts at
// zero, so until indices are filled in every face is three times vertex 0.
MeshData::MeshData(uint32_t fvf, uint32_t vertexCount, uint32_t faceCount) {
  FvfLayout layout = GetFvfLayout(fvf);
  if (layout.stride == 0) return;
  fvf_ = fvf;
  layout_ = layout;
  vertexCount_ = vertexCount;
  vertices_.assign(std::size_t{vertexCount} * layout.stride, 0);
  indices_.assign(std::size_t{faceCount} * 3, 0);
  attributes_.assign(faceCount, 0);
}

// Returns null for an element the layout lacks (negative offset) or a vertex out of range, which
// LoadAt and StoreAt absorb. With stride 32 and a normal at offset 12, the normal of vertex 2 is
// at byte 2 * 32 + 12 = 76.
const uint8_t* MeshData::Element(uint32_t v, int offset) const {
  if (offset < 0 || v >= vertexCount_) return nullptr;
  return vertices_.data() + std::size_t{v} * layout_.stride + static_cast<std::size_t>(offset);
}
uint8_t* MeshData::Element(uint32_t v, int offset) {
  return const_cast<uint8_t*>(static_cast<const MeshData*>(this)->Element(v, offset));
}

namespace {
template <class T>
T LoadAt(const uint8_t* p) {
  T t{};
  if (p) std::memcpy(&t, p, sizeof t);
  return t;
}
template <class T>
void StoreAt(uint8_t* p, const T& t) {
  if (p) std::memcpy(p, &t, sizeof t);
}

Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
}  // namespace

Vec3 MeshData::Position(uint32_t v) const { return LoadAt<Vec3>(Element(v, layout_.position)); }
void MeshData::SetPosition(uint32_t v, Vec3 p) { StoreAt(Element(v, layout_.position), p); }
Vec3 MeshData::Normal(uint32_t v) const { return LoadAt<Vec3>(Element(v, layout_.normal)); }
void MeshData::SetNormal(uint32_t v, Vec3 n) { StoreAt(Element(v, layout_.normal), n); }
Vec2 MeshData::TexCoord(uint32_t v, uint32_t set) const {
  if (set >= layout_.texCount) return {};
  if (layout_.texFloats[set] == 1) return {LoadAt<float>(Element(v, layout_.tex[set])), 0};
  return LoadAt<Vec2>(Element(v, layout_.tex[set]));
}
void MeshData::SetTexCoord(uint32_t v, Vec2 uv, uint32_t set) {
  if (set >= layout_.texCount) return;
  if (layout_.texFloats[set] == 1) {
    StoreAt(Element(v, layout_.tex[set]), uv.x);
  } else {
    StoreAt(Element(v, layout_.tex[set]), uv);
  }
}
uint32_t MeshData::Diffuse(uint32_t v) const { return LoadAt<uint32_t>(Element(v, layout_.diffuse)); }
void MeshData::SetDiffuse(uint32_t v, uint32_t argb) { StoreAt(Element(v, layout_.diffuse), argb); }

// Elements the source lacks stay zero, and ones the target lacks are dropped. Vertices and faces
// keep their numbers, which is why indices, attributes and the attribute table can be copied
// unchanged.
MeshData MeshData::CloneFvf(uint32_t fvf) const {
  MeshData out(fvf, vertexCount_, FaceCount());
  if (out.layout_.stride == 0) return MeshData{};
  out.indices_ = indices_;
  out.attributes_ = attributes_;
  out.materials = materials;
  out.attributeTable_ = attributeTable_;
  const FvfLayout& a = layout_;
  const FvfLayout& b = out.layout_;
  struct Copy {
    int from, to;
    uint32_t bytes;
  };
  std::vector<Copy> copies;
  const auto add = [&](int from, int to, uint32_t bytes) {
    if (from >= 0 && to >= 0 && bytes) copies.push_back({from, to, bytes});
  };
  add(a.position, b.position, 4 * std::min(a.positionFloats, b.positionFloats));
  add(a.normal, b.normal, 12);
  add(a.pointSize, b.pointSize, 4);
  add(a.diffuse, b.diffuse, 4);
  add(a.specular, b.specular, 4);
  for (uint32_t i = 0; i < std::min(a.texCount, b.texCount); ++i) {
    add(a.tex[i], b.tex[i], 4 * std::min(a.texFloats[i], b.texFloats[i]));
  }
  for (uint32_t v = 0; v < vertexCount_; ++v) {
    const uint8_t* src = vertices_.data() + std::size_t{v} * a.stride;
    uint8_t* dst = out.vertices_.data() + std::size_t{v} * b.stride;
    for (const Copy& c : copies) std::memcpy(dst + c.to, src + c.from, c.bytes);
  }
  return out;
}

// Sums each face's unit normal at its corners, weighted by the corner's angle, then normalises.
// The weighting makes the split of a flat area irrelevant: a square's corner counts 90 degrees
// whether one triangle covers it or two of 45. Vertices are not merged by position, so duplicates
// along a seam keep separate normals. Without a position or normal element it changes nothing and
// returns false.
bool MeshData::ComputeNormals() {
  if (layout_.normal < 0 || layout_.position < 0) return false;
  std::vector<Vec3> sum(vertexCount_);
  for (std::size_t f = 0; f + 2 < indices_.size(); f += 3) {
    const uint32_t idx[3] = {indices_[f], indices_[f + 1], indices_[f + 2]};
    if (idx[0] >= vertexCount_ || idx[1] >= vertexCount_ || idx[2] >= vertexCount_) continue;
    const Vec3 p[3] = {Position(idx[0]), Position(idx[1]), Position(idx[2])};
    const Vec3 n = Cross(Sub(p[1], p[0]), Sub(p[2], p[0]));
    const float len = Length(n);
    // Skips degenerate faces; the negated test also catches NaN.
    if (!(len > 0) || !std::isfinite(len)) continue;
    const Vec3 unit{n.x / len, n.y / len, n.z / len};
    for (int c = 0; c < 3; ++c) {
      const Vec3 e1 = Sub(p[(c + 1) % 3], p[c]);
      const Vec3 e2 = Sub(p[(c + 2) % 3], p[c]);
      const float l1 = Length(e1), l2 = Length(e2);
      if (!(l1 > 0) || !(l2 > 0)) continue;
      // Rounding can push the cosine just past 1, where acos would return NaN.
      const float angle = std::acos(std::clamp(Dot(e1, e2) / (l1 * l2), -1.0f, 1.0f));
      Vec3& s = sum[idx[c]];
      s = {s.x + unit.x * angle, s.y + unit.y * angle, s.z + unit.z * angle};
    }
  }
  for (uint32_t v = 0; v < vertexCount_; ++v) {
    const float len = Length(sum[v]);
    // A vertex with no usable face, or whose contributions cancel, gets a zero normal in place of
    // its old one.
    SetNormal(v, len > 0 ? Vec3{sum[v].x / len, sum[v].y / len, sum[v].z / len} : Vec3{});
  }
  return true;
}

namespace {

// Tom Forsyth's linear-speed vertex cache optimisation of `count` triangles
// whose indices are < vertexCount; returns their new order.
std::vector<uint32_t> CacheOrder(std::span<const uint32_t> indices, uint32_t count, uint32_t vertexCount) {
  constexpr uint32_t first = 0;
  constexpr int kCacheSize = 32;
  // Positions 0 to 2, the triangle just drawn, get a flat 0.75; position 3 gets 1.0, falling to
  // almost 0 at position 31. Few remaining triangles add a bonus, 2.0 for one left and 1.0 for
  // four, so nearly finished vertices are used up first. A vertex with none left scores -1.
  const auto score = [](int cachePos, uint32_t valence) -> float {
    if (valence == 0) return -1.0f;
    float s = 0;
    if (cachePos >= 0) {
      s = cachePos < 3 ? 0.75f
                       : std::pow(1.0f - static_cast<float>(cachePos - 3) / static_cast<float>(kCacheSize - 3), 1.5f);
    }
    return s + 2.0f / std::sqrt(static_cast<float>(valence));
  };

  // Vertex -> triangles (local numbers) that use it.
  std::vector<uint32_t> valence(vertexCount, 0);
  for (uint32_t t = 0; t < count; ++t) {
    for (int c = 0; c < 3; ++c) ++valence[indices[std::size_t{first + t} * 3 + c]];
  }
  std::vector<uint32_t> start(std::size_t{vertexCount} + 1, 0);
  for (uint32_t v = 0; v < vertexCount; ++v) start[v + 1] = start[v] + valence[v];
  std::vector<uint32_t> tris(start.back());
  {
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (uint32_t t = 0; t < count; ++t) {
      for (int c = 0; c < 3; ++c) tris[fill[indices[std::size_t{first + t} * 3 + c]]++] = t;
    }
  }
  std::vector<uint32_t> remaining = valence;  // triangles not yet emitted, per vertex
  std::vector<int> cachePos(vertexCount, -1);
  std::vector<float> vscore(vertexCount, 0);
  for (uint32_t v = 0; v < vertexCount; ++v) vscore[v] = score(-1, remaining[v]);
  std::vector<char> emitted(count, 0);
  const auto triScore = [&](uint32_t t) {
    const uint32_t* i = &indices[std::size_t{first + t} * 3];
    return vscore[i[0]] + vscore[i[1]] + vscore[i[2]];
  };

  std::vector<uint32_t> order;
  order.reserve(count);
  std::vector<uint32_t> cache;
  uint32_t scan = 0;
  int64_t best = -1;
  while (order.size() < count) {
    if (best < 0) {  // nothing in the cache helps: take the next unemitted triangle
      while (emitted[scan]) ++scan;
      best = scan;
    }
    const auto t = static_cast<uint32_t>(best);
    emitted[t] = 1;
    order.push_back(t);
    const uint32_t* tv = &indices[std::size_t{first + t} * 3];
    // Move the triangle's vertices to the front of the cache.
    std::vector<uint32_t> next(tv, tv + 3);
    for (uint32_t v : cache) {
      if (v != tv[0] && v != tv[1] && v != tv[2]) next.push_back(v);
    }
    for (int c = 0; c < 3; ++c) {
      uint32_t* list = &tris[start[tv[c]]];
      const uint32_t n = remaining[tv[c]];
      // Swaps the emitted triangle to the end of the live part before the count shrinks, so the
      // first remaining[v] entries stay the unemitted ones, which the candidate search relies on.
      for (uint32_t k = 0; k < n; ++k) {
        if (list[k] == t) {
          std::swap(list[k], list[n - 1]);
          break;
        }
      }
      --remaining[tv[c]];
    }
    // The list can reach 35 entries here; those past 32 must be marked as evicted before resize
    // drops them, or the rescoring below would miss them.
    for (std::size_t k = kCacheSize; k < next.size(); ++k) cachePos[next[k]] = -1;
    if (next.size() > kCacheSize) next.resize(kCacheSize);
    for (std::size_t k = 0; k < next.size(); ++k) {
      cachePos[next[k]] = static_cast<int>(k);
      vscore[next[k]] = score(static_cast<int>(k), remaining[next[k]]);
    }
    // Leaving vertices fall back to their uncached score.
    for (uint32_t v : cache) {
      if (cachePos[v] < 0) vscore[v] = score(-1, remaining[v]);
    }
    cache = std::move(next);
    best = -1;
    float bestScore = -1;
    for (uint32_t v : cache) {
      // A few candidates per vertex are enough, and keep a hub vertex shared
      // by thousands of triangles from making this quadratic.
      for (uint32_t k = 0; k < std::min(remaining[v], 32u); ++k) {
        const uint32_t cand = tris[start[v] + k];
        const float s = triScore(cand);
        if (s > bestScore) {
          bestScore = s;
          best = cand;
        }
      }
    }
  }
  return order;
}

}  // namespace

// Works on copies and moves them in at the end, so an early return leaves vertices and faces
// untouched. Triangles keep their corner order and thus their winding.
void MeshData::Optimize() {
  const uint32_t faces = FaceCount();
  if (faces == 0 || layout_.stride == 0 || indices_.size() != std::size_t{faces} * 3) {
    attributeTable_.clear();
    return;
  }
  // An out-of-range index would overrun the per-vertex arrays below; the mesh, including any
  // earlier attribute table, stays as it was.
  if (std::any_of(indices_.begin(), indices_.end(), [&](uint32_t i) { return i >= vertexCount_; })) return;
  // Attribute sort.
  std::vector<uint32_t> faceOrder(faces);
  std::iota(faceOrder.begin(), faceOrder.end(), 0u);
  // Attributes 2, 0, 2, 1 give the face order 1, 3, 0, 2; equal attributes keep their original
  // order.
  std::stable_sort(faceOrder.begin(), faceOrder.end(),
                   [&](uint32_t a, uint32_t b) { return attributes_[a] < attributes_[b]; });
  std::vector<uint32_t> idx(indices_.size()), attr(faces);
  for (uint32_t f = 0; f < faces; ++f) {
    std::copy_n(&indices_[std::size_t{faceOrder[f]} * 3], 3, &idx[std::size_t{f} * 3]);
    attr[f] = attributes_[faceOrder[f]];
  }

  // Vertex cache order within each attribute run.
  std::vector<AttributeRange> table;
  // UINT32_MAX marks a vertex not yet numbered in the current run; entries are reset after each
  // run, as runs may share vertices.
  std::vector<uint32_t> local(vertexCount_, UINT32_MAX);
  for (uint32_t f = 0; f < faces;) {
    uint32_t end = f;
    while (end < faces && attr[end] == attr[f]) ++end;
    table.push_back({attr[f], f, end - f, 0, 0});
    // Number the run's vertices locally, so the work is proportional to the
    // run and not to the whole mesh.
    std::vector<uint32_t> runIdx(std::size_t{end - f} * 3), globals;
    for (std::size_t k = 0; k < runIdx.size(); ++k) {
      const uint32_t g = idx[std::size_t{f} * 3 + k];
      if (local[g] == UINT32_MAX) {
        local[g] = static_cast<uint32_t>(globals.size());
        globals.push_back(g);
      }
      runIdx[k] = local[g];
    }
    for (uint32_t g : globals) local[g] = UINT32_MAX;
    const std::vector<uint32_t> order = CacheOrder(runIdx, end - f, static_cast<uint32_t>(globals.size()));
    std::vector<uint32_t> run(std::size_t{end - f} * 3);
    for (uint32_t k = 0; k < order.size(); ++k) {
      std::copy_n(&idx[std::size_t{f + order[k]} * 3], 3, &run[std::size_t{k} * 3]);
    }
    std::copy(run.begin(), run.end(), idx.begin() + std::ptrdiff_t{f} * 3);
    f = end;
  }

  // Renumber vertices in order of first use; unused ones go away.
  constexpr uint32_t kUnused = UINT32_MAX;
  std::vector<uint32_t> remap(vertexCount_, kUnused);
  uint32_t used = 0;
  for (uint32_t& i : idx) {
    // Indices 7, 2, 7 become 0, 1, 0.
    if (remap[i] == kUnused) remap[i] = used++;
    i = remap[i];
  }
  std::vector<uint8_t> verts(std::size_t{used} * layout_.stride);
  for (uint32_t v = 0; v < vertexCount_; ++v) {
    if (remap[v] != kUnused) {
      std::memcpy(&verts[std::size_t{remap[v]} * layout_.stride], &vertices_[std::size_t{v} * layout_.stride],
                  layout_.stride);
    }
  }
  // A range spans the lowest to the highest index used, so ranges of runs that share vertices may
  // overlap and can include vertices the run itself skips.
  for (AttributeRange& r : table) {
    uint32_t lo = UINT32_MAX, hi = 0;
    for (std::size_t k = std::size_t{r.faceStart} * 3; k < std::size_t{r.faceStart + r.faceCount} * 3; ++k) {
      lo = std::min(lo, idx[k]);
      hi = std::max(hi, idx[k]);
    }
    r.vertexStart = lo;
    r.vertexCount = hi - lo + 1;
  }
  vertices_ = std::move(verts);
  vertexCount_ = used;
  indices_ = std::move(idx);
  attributes_ = std::move(attr);
  attributeTable_ = std::move(table);
}

// Centres on the mean point, so the sphere need not be the smallest: x values 0, 0, 3 give centre
// 1 and radius 2, where 1.5 would do.
BoundingSphere ComputeBoundingSphere(std::span<const Vec3> positions) {
  BoundingSphere s;
  if (positions.empty()) return s;
  double cx = 0, cy = 0, cz = 0;
  for (const Vec3& p : positions) {
    cx += static_cast<double>(p.x);
    cy += static_cast<double>(p.y);
    cz += static_cast<double>(p.z);
  }
  const double n = static_cast<double>(positions.size());
  s.centre = {static_cast<float>(cx / n), static_cast<float>(cy / n), static_cast<float>(cz / n)};
  float r2 = 0;
  for (const Vec3& p : positions) r2 = std::max(r2, Dot(Sub(p, s.centre), Sub(p, s.centre)));
  s.radius = std::sqrt(r2);
  return s;
}

BoundingSphere ComputeBoundingSphere(const MeshData& mesh) {
  std::vector<Vec3> positions(mesh.VertexCount());
  for (uint32_t v = 0; v < mesh.VertexCount(); ++v) positions[v] = mesh.Position(v);
  return ComputeBoundingSphere(positions);
}

// Converts first, so that normals are written into the new layout, and measures last, because
// dropping unused vertices can shift the mean that centres the sphere.
SceneMesh PrepareSceneMesh(const MeshData& loaded) {
  SceneMesh out;
  out.mesh = loaded.CloneFvf(kFvfMeshVertex);
  out.mesh.ComputeNormals();
  out.mesh.Optimize();
  out.sphere = ComputeBoundingSphere(out.mesh);
  return out;
}

}  // namespace vel::gfx
