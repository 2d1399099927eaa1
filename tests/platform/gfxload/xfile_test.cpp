/*
 * Checks LoadXMesh against small .x meshes built in memory, in the text form and in the binary
 * form. One textured cube is written in both forms, as a string literal and through a token
 * writer, and both go through the same checks, which also pass the loaded mesh on to
 * PrepareSceneMesh. Two further tests pin down how polygons, short material lists and nested
 * frames are turned into one mesh. The last test feeds damaged input and looks for both the place
 * and the reason in the error text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/load/xfile.h"

namespace vel::gfx {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A cube of side 2 around the origin inside a frame that moves it by (10, 0, 0):
// 8 positions, 6 quads, one normal per face, texture coordinates, two
// materials (one inline with a texture, one referenced by name).
const char* kTextCube = R"(xof 0303txt 0032
template Vector {
 <3D82AB5E-62DA-11cf-AB39-0020AF71E433>
 FLOAT x; FLOAT y; FLOAT z;
}
Header { 1; 0; 1; }
// a material defined before use, referenced below
Material Blue {
  0.0; 0.0; 1.0; 1.0;;
  8.0;
  0.5; 0.5; 0.5;;
  0.0; 0.0; 0.0;;
}
AnimationSet Unused { Animation { { Cube } } }
Frame Root {
  FrameTransformMatrix {
    1.0, 0.0, 0.0, 0.0,
    0.0, 1.0, 0.0, 0.0,
    0.0, 0.0, 1.0, 0.0,
    10.0, 0.0, 0.0, 1.0;;
  }
  Mesh Cube {
    8;
    -1.0; -1.0; -1.0;, 1.0; -1.0; -1.0;, 1.0; 1.0; -1.0;, -1.0; 1.0; -1.0;,
    -1.0; -1.0; 1.0;, 1.0; -1.0; 1.0;, 1.0; 1.0; 1.0;, -1.0; 1.0; 1.0;;
    6;
    4; 0, 3, 2, 1;,
    4; 4, 5, 6, 7;,
    4; 0, 4, 7, 3;,
    4; 1, 2, 6, 5;,
    4; 0, 1, 5, 4;,
    4; 3, 7, 6, 2;;
    MeshNormals {
      6;
      0.0; 0.0; -1.0;, 0.0; 0.0; 1.0;, -1.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; -1.0; 0.0;, 0.0; 1.0; 0.0;;
      6;
      4; 0, 0, 0, 0;, 4; 1, 1, 1, 1;, 4; 2, 2, 2, 2;, 4; 3, 3, 3, 3;, 4; 4, 4, 4, 4;, 4; 5, 5, 5, 5;;
    }
    MeshTextureCoords {
      8;
      0.0; 0.0;, 1.0; 0.0;, 1.0; 1.0;, 0.0; 1.0;, 0.0; 0.0;, 1.0; 0.0;, 1.0; 1.0;, 0.0; 1.0;;
    }
    MeshMaterialList {
      2;
      6;
      0, 0, 0, 1, 1, 1;;
      Material Red {
        1.0; 0.0; 0.0; 0.5;;
        20.0;
        1.0; 1.0; 1.0;;
        0.1; 0.2; 0.3;;
        TextureFilename { "wing.png"; }
      }
      { Blue }
    }
    VertexDuplicationIndices { 8; 8; 0, 1, 2, 3, 4, 5, 6, 7; }
  }
}
)";

// Binary .x writer for the tests.
class BinX {
 public:
  // The header is 12 + 4 = 16 bytes long, so the first token sits at offset 16. The offsets
  // expected for the broken binary inputs count from there.
  explicit BinX(bool doubles) : doubles_(doubles) {
    const std::string head = std::string("xof 0303bin ") + (doubles ? "0064" : "0032");
    b_.assign(head.begin(), head.end());
  }
  // The length goes in front of the characters and no terminator follows, so a wrong length makes
  // a reader run past the name.
  BinX& Name(const std::string& s) { return Tok(1).U32(static_cast<uint32_t>(s.size())).Raw(s); }
  BinX& String(const std::string& s) { return Tok(2).U32(static_cast<uint32_t>(s.size())).Raw(s).Tok(20); }
  // The count is the number of values, not bytes. A list need not match one field: BinaryCube puts
  // the face count and the faces into a single list.
  BinX& Ints(const std::vector<uint32_t>& v) {
    Tok(6).U32(static_cast<uint32_t>(v.size()));
    for (uint32_t x : v) U32(x);
    return *this;
  }
  // The count stays the same for both widths; the header's 0032 or 0064 alone tells the reader
  // whether a value takes 4 or 8 bytes.
  BinX& Floats(const std::vector<double>& v) {
    Tok(7).U32(static_cast<uint32_t>(v.size()));
    for (double x : v) {
      if (doubles_) {
        Put(&x, 8);
      } else {
        const auto f = static_cast<float>(x);
        Put(&f, 4);
      }
    }
    return *this;
  }
  BinX& Open() { return Tok(10); }
  BinX& Close() { return Tok(11); }
  BinX& Tok(uint16_t t) { return Put(&t, 2); }
  BinX& U32(uint32_t v) { return Put(&v, 4); }
  BinX& Raw(const std::string& s) { return Put(s.data(), s.size()); }
  // Copies the bytes as they lie in memory, so numbers come out in the byte order of the machine
  // running the test.
  BinX& Put(const void* p, std::size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b_.insert(b_.end(), c, c + n);
    return *this;
  }
  const Bytes& bytes() const { return b_; }

 private:
  bool doubles_;
  Bytes b_;
};

// The same cube as kTextCube, so that ExpectCube fits both. Here the second material is written
// inline instead of being referenced by name.
Bytes BinaryCube(bool doubles) {
  BinX x(doubles);
  x.Name("Frame").Name("Root").Open();
  x.Name("FrameTransformMatrix").Open().Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1}).Close();
  x.Name("Mesh").Open();
  x.Ints({8}).Floats({-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1});
  // 31 values: the face count 6, then for each quad its corner count 4 and four position indices.
  x.Ints({6, 4, 0, 3, 2, 1, 4, 4, 5, 6, 7, 4, 0, 4, 7, 3, 4, 1, 2, 6, 5, 4, 0, 1, 5, 4, 4, 3, 7, 6, 2});
  x.Name("MeshNormals").Open().Ints({6}).Floats({0, 0, -1, 0, 0, 1, -1, 0, 0, 1, 0, 0, 0, -1, 0, 0, 1, 0});
  x.Ints({6, 4, 0, 0, 0, 0, 4, 1, 1, 1, 1, 4, 2, 2, 2, 2, 4, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5}).Close();
  x.Name("MeshTextureCoords").Open().Ints({8}).Floats({0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1}).Close();
  x.Name("MeshMaterialList").Open().Ints({2, 6, 0, 0, 0, 1, 1, 1});
  // Eleven floats in file order: four for diffuse, one for power, three for specular, three for
  // emissive.
  x.Name("Material").Open().Floats({1, 0, 0, 0.5, 20, 1, 1, 1, 0.1, 0.2, 0.3});
  x.Name("TextureFilename").Open().String("wing.png").Close().Close();
  x.Name("Material").Open().Floats({0, 0, 1, 1, 8, 0.5, 0.5, 0.5, 0, 0, 0}).Close();
  x.Close();  // material list
  x.Close();  // mesh
  x.Close();  // frame
  return x.bytes();
}

// A failed ASSERT leaves only this helper, so a caller goes on with its next statement.
void ExpectCube(const LoadResult<MeshData>& r) {
  ASSERT_TRUE(r.ok()) << r.error;
  const MeshData& m = r.value;
  EXPECT_EQ(m.Fvf(), kFvfXyz | kFvfNormal | kFvfTex1);
  EXPECT_EQ(m.VertexCount(), 24u);  // each corner once per face normal
  // Six quads cut into two triangles each.
  EXPECT_EQ(m.FaceCount(), 12u);
  // Every vertex lies on its face's plane, moved by the frame, and keeps its face normal.
  for (uint32_t f = 0; f < m.FaceCount(); ++f) {
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = m.Indices()[f * 3 + c];
      const Vec3 p = m.Position(v), n = m.Normal(v);
      // The expected normals lie along an axis with length 1, so their absolute components add up
      // to 1, as in (0, -1, 0).
      EXPECT_NEAR(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0f, 1e-6f);
      // Taking off the frame's 10 brings the cube back to the origin, where the distance along an
      // outward normal is 1: corner (11, 1, -1) with normal (1, 0, 0) gives 11 - 10 = 1. An inward
      // normal would give -1.
      EXPECT_NEAR((p.x - 10) * n.x + p.y * n.y + p.z * n.z, 1.0f, 1e-6f) << "vertex " << v;
    }
  }
  EXPECT_EQ(m.TexCoord(m.Indices()[0]), (Vec2{0, 0}));  // face 0 corner 0 is position 0
  ASSERT_EQ(m.materials.size(), 2u);
  EXPECT_EQ(m.materials[0].diffuse, (ColorValue{1, 0, 0, 0.5f}));
  EXPECT_EQ(m.materials[0].power, 20.0f);
  // The file gives three numbers for emissive and specular; the fourth component is expected to be
  // 1.
  EXPECT_EQ(m.materials[0].emissive, (ColorValue{0.1f, 0.2f, 0.3f, 1}));
  EXPECT_EQ(m.materials[0].textureFilename, "wing.png");
  EXPECT_EQ(m.materials[1].diffuse, (ColorValue{0, 0, 1, 1}));
  EXPECT_EQ(m.materials[1].specular, (ColorValue{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(m.materials[1].textureFilename, "");
  const std::vector<uint32_t> attrs(m.Attributes().begin(), m.Attributes().end());
  // The file's indices 0, 0, 0, 1, 1, 1 are per quad, so each one appears twice here, once per
  // triangle.
  EXPECT_EQ(attrs, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));

  const SceneMesh s = PrepareSceneMesh(m);
  EXPECT_EQ(s.mesh.Fvf(), kFvfMeshVertex);
  // Three floats of position, three of normal and two of texture coordinate: 12 + 12 + 8 = 32
  // bytes.
  EXPECT_EQ(s.mesh.Stride(), 32u);
  EXPECT_EQ(s.mesh.VertexCount(), 24u);
  EXPECT_NEAR(s.sphere.centre.x, 10.0f, 1e-5f);
  EXPECT_NEAR(s.sphere.centre.y, 0.0f, 1e-5f);
  // The sphere reaches the corners, which lie sqrt(1 + 1 + 1) from the centre.
  EXPECT_NEAR(s.sphere.radius, std::sqrt(3.0f), 1e-5f);
  // Computed normals of split faces are the face normals again.
  for (uint32_t v = 0; v < s.mesh.VertexCount(); ++v) {
    const Vec3 n = s.mesh.Normal(v), p = s.mesh.Position(v);
    EXPECT_NEAR((p.x - 10) * n.x + p.y * n.y + p.z * n.z, 1.0f, 1e-5f);
  }
  ASSERT_EQ(s.mesh.AttributeTable().size(), 2u);
  // Faces 0 to 5 use material 0, so the range of material 1 starts at face 6.
  EXPECT_EQ(s.mesh.AttributeTable()[1].faceStart, 6u);
  EXPECT_EQ(s.mesh.AttributeTable()[1].faceCount, 6u);
}

TEST(XFile, TextCubeLoadsWithFrameNormalsAndMaterials) { ExpectCube(LoadXMesh(ToBytes(kTextCube))); }

TEST(XFile, BinaryCubeLoadsWith32And64BitFloats) {
  ExpectCube(LoadXMesh(BinaryCube(false)));
  ExpectCube(LoadXMesh(BinaryCube(true)));
}

TEST(XFile, PolygonsAreFannedAndShortMaterialListsRepeatTheLastIndex) {
  const std::string x = R"(xof 0302txt 0032
Mesh {
  6;
  0;0;0;, 1;0;0;, 2;1;0;, 1;2;0;, 0;1;0;, 5;5;5;;
  2;
  5; 0,1,2,3,4;,
  3; 0,4,5;;
  MeshMaterialList { 3; 1; 2;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } }
}
)";
  const auto r = LoadXMesh(ToBytes(x));
  ASSERT_TRUE(r.ok()) << r.error;
  const MeshData& m = r.value;
  EXPECT_EQ(m.Fvf(), kFvfXyz);
  EXPECT_EQ(m.FaceCount(), 4u);
  const std::vector<uint32_t> idx(m.Indices().begin(), m.Indices().end());
  // The pentagon fans out from its first corner into (0,1,2), (0,2,3) and (0,3,4); the triangle 0,
  // 4, 5 follows unchanged, which makes four faces.
  EXPECT_EQ(idx, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5}));
  EXPECT_EQ(m.Position(5), (Vec3{5, 5, 5}));
  // The list names one index, 2, for two polygons. The second polygon takes it over, and so do the
  // triangles cut from both.
  for (uint32_t a : m.Attributes()) EXPECT_EQ(a, 2u);
  ASSERT_EQ(m.materials.size(), 3u);  // missing materials are defaults
  // The list announces three materials and holds one, which takes slot 0, so slot 2 has to equal a
  // default one.
  EXPECT_EQ(m.materials[2], MeshFileMaterial{});
}

TEST(XFile, MeshesOfSeveralFramesAreMergedWithTheirTransforms) {
  const std::string x = R"(xof 0303txt 0032
Frame A {
  FrameTransformMatrix { 2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1;; }
  Frame B {
    Mesh { 3; 1;0;0;, 0;1;0;, 0;0;1;; 1; 3; 0,1,2;; }
    FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,5,1;; }
  }
}
Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; }
)";
  const auto r = LoadXMesh(ToBytes(x));
  ASSERT_TRUE(r.ok()) << r.error;
  // The mesh inside the frames comes first as vertices 0 to 2, the top-level mesh follows as 3 to
  // 5. B's matrix stands after its mesh in the text and must still apply to it.
  ASSERT_EQ(r.value.VertexCount(), 6u);
  // B's translation applies first, then A's scale: (1,0,0) -> (1,0,5) -> (2,0,10).
  EXPECT_EQ(r.value.Position(0), (Vec3{2, 0, 10}));
  EXPECT_EQ(r.value.Position(2), (Vec3{0, 0, 12}));
  // Vertex 4 is the second one of the mesh outside the frames, so no matrix moves it.
  EXPECT_EQ(r.value.Position(4), (Vec3{1, 0, 0}));
  EXPECT_TRUE(r.value.materials.empty());
}

TEST(XFile, HostileInputFailsWithWhereAndWhy) {
  const std::string head = "xof 0303txt 0032\n";
  BinX bigList(false);
  // The name takes 2 + 4 + 4 bytes after the 16 of the header and the brace 2 more, so the list
  // token lies at offset 28. Its count times 4 bytes is 2 to the power 32, which would wrap to 0
  // in 32-bit arithmetic.
  bigList.Name("Mesh").Open().Tok(6).U32(0x40000000);
  BinX shortName(false);
  shortName.Tok(1).U32(1000).Raw("Mesh");
  BinX bigCount(false);
  bigCount.Name("Mesh").Open().Ints({3000000}).Floats({0, 0, 0});
  std::string deep = head;
  for (int i = 0; i < 200; ++i) deep += "Frame {\n";

  // Both where and why are searched for as parts of the error text; name just labels a failing
  // case.
  const struct {
    const char* name;
    Bytes bytes;
    const char* where;
    const char* why;
  } cases[] = {
      {"empty", {}, "offset 0", "too short"},
      {"signature", ToBytes("xyz 0303txt 0032 Mesh {}"), "offset 0", "signature"},
      {"compressed", ToBytes("xof 0303tzip0032...."), "offset 8", "compressed"},
      {"float size", ToBytes("xof 0303txt 0016 "), "offset 12", "float size"},
      {"no mesh", ToBytes(head + "Header { 1; 0; 1; }\n"), "", "no mesh"},
      {"truncated", ToBytes(head + "Mesh {\n 3;\n 0;0;0;, 1;0;"), "line 4", "expected"},
      {"absurd vertex count", ToBytes(head + "Mesh {\n 4000000000;\n 0;0;0;;\n}\n"), "line 3", "larger than the data"},
      {"face index", ToBytes(head + "Mesh {\n 3;\n 0;0;0;, 1;0;0;, 0;1;0;;\n 1;\n 3; 0,1,7;;\n}\n"), "line 6",
       "index 7 out of range"},
      {"material index",
       ToBytes(head + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;\n MeshMaterialList { 1; 1; 4;; } }\n"), "line 3",
       "material index 4"},
      {"unknown reference",
       ToBytes(head + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;\n MeshMaterialList { 1; 1; 0;;\n { Nope } } }\n"),
       "line 4", "unknown material 'Nope'"},
      {"normal faces",
       ToBytes(head + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;\n MeshNormals { 1; 0;0;1;; 2; 3; 0,0,0;, 3; 0,0,0;; } }\n"),
       "line 3", "differs from face count"},
      {"missing brace", ToBytes(head + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;\n"), "line 2", "missing '}'"},
      {"unterminated string", ToBytes(head + "Material M { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"abc"),
       "line 2", "unterminated string"},
      {"nesting", ToBytes(deep), "line 67", "nested too deeply"},
      {"binary list past end", bigList.bytes(), "offset 28", "runs past the end"},
      {"binary name past end", shortName.bytes(), "offset 16", "past the end"},
      {"binary absurd count", bigCount.bytes(), "offset", "larger than the data"},
  };
  for (const auto& c : cases) {
    const auto r = LoadXMesh(c.bytes);
    EXPECT_FALSE(r.ok()) << c.name;
    // A failed load must not hand out the part of the mesh it had read so far.
    EXPECT_TRUE(r.value.empty()) << c.name;
    EXPECT_NE(r.error.find(c.where), std::string::npos) << c.name << ": " << r.error;
    EXPECT_NE(r.error.find(c.why), std::string::npos) << c.name << ": " << r.error;
  }
}

}  // namespace
}  // namespace vel::gfx
