// .x files from elsewhere embedded in a leaf array: the sample files of a
// general mesh library (Debian's assimp-testmodels, when installed) and
// hand-written files in the text format's common variants load into leaves
// with their bounding sphere, or refuse with a message and draw nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "mesh_test_support.h"

namespace vel {
namespace {

using namespace test;

// A leaf array of one leaf over the given file's bytes, on no device: the
// record keeps its CPU copy.
std::unique_ptr<DS_ABObj> LeafArray(std::vector<std::uint8_t> bytes, SceneContext& context) {
  DS_3D_in_2D_array_Constructor item;
  item.count.SetRaw(1);
  item.stream.itemSize.SetRaw(50);
  item.meshData.data = std::move(bytes);
  item.meshData.size = static_cast<std::uint32_t>(item.meshData.data.size());
  item.sceneSize = {640, 480};
  return item.CreateObject(context);
}

const MeshRecord* RecordOf(const DS_ABObj& object) {
  return dynamic_cast<const DS_3D_in_2D_array&>(object).Mesh().mesh.get();
}

TEST(OutsideMeshTest, HandWrittenVariantsOfTheTextFormatLoad) {
  struct Case {
    const char* what;
    std::string text;
    std::uint32_t faces;
    float radius;
  } cases[] = {
      {"a bare mesh", SquareX(1), 2, std::sqrt(2.0f)},
      {"CRLF line ends and a quad face",
       "xof 0303txt 0032\r\nMesh {\r\n 4;\r\n 0;0;0;, 2;0;0;, 2;2;0;, 0;2;0;;\r\n 1;\r\n 4;0,1,2,3;;\r\n}\r\n", 2,
       std::sqrt(2.0f)},
      {"normals, texture coordinates and a named material referenced",
       "xof 0302txt 0064\ntemplate Dummy { <3D82AB43-62DA-11cf-AB39-0020AF71E433> DWORD x; }\n"
       "Material red { 1.0;0.0;0.0;1.0;; 10.0; 1.0;1.0;1.0;; 0.0;0.0;0.0;; }\n"
       "Mesh tri { 3; 0.0;0.0;0.0;, 4.0;0.0;0.0;, 0.0;3.0;0.0;; 1; 3;0,1,2;;\n"
       " MeshNormals { 1; 0.0;0.0;1.0;; 1; 3;0,0,0;; }\n"
       " MeshTextureCoords { 3; 0.0;0.0;, 1.0;0.0;, 0.0;1.0;; }\n"
       " MeshMaterialList { 1; 1; 0;; { red } }\n}\n",
       // The sphere is centred on the vertices' mean (4/3, 1): (4, 0) is the farthest.
       1, std::sqrt(73.0f) / 3.0f},
      {"a mesh inside a scaled frame",
       "xof 0303txt 0032\nFrame root {\n FrameTransformMatrix { 3,0,0,0, 0,3,0,0, 0,0,3,0, 0,0,0,1;; }\n" +
           SquareX(1).substr(17) + "}\n",
       2, 3.0f * std::sqrt(2.0f)},
  };
  SceneContext context;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto object = LeafArray(Bytes(c.text), context);
    const MeshRecord* record = RecordOf(*object);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->FaceCount(), c.faces);
    EXPECT_NEAR(record->radius, c.radius, 1e-3f);
    object->Advance(0.5f);  // the leaf is placed and scaled by the radius
  }
}

TEST(OutsideMeshTest, BrokenFilesGiveNoMeshAndNoCrash) {
  const std::string cases[] = {
      "",
      "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;; }",        // cut short
      "xof 0303txt 0032\nMesh { 1; 0;0;0;; 1; 3;0,1,2;; }",   // indices past the vertices
      "xof 0303txt 0032\nMesh { 99999999; 0;0;0;; }",         // a count the data cannot hold
      "not a mesh file at all",
  };
  SceneContext context;
  for (const std::string& text : cases) {
    auto object = LeafArray(Bytes(text), context);
    EXPECT_EQ(RecordOf(*object), nullptr) << text;
    object->Advance(0.5f);
  }
}

TEST(OutsideMeshTest, TheSampleFilesOfAMeshLibraryLoad) {
  const std::filesystem::path dir = "/usr/share/assimp/models/X";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "assimp-testmodels is not installed";
  // The text, binary and 32-bit float files; the compressed one is refused.
  const char* const loads[] = {"test.x", "test_cube_text.x", "test_cube_binary.x", "kwxport_test_cubewithvcolors.x",
                               "fromtruespace_bin32.x", "anim_test.x", "Testwuson.X", "BCN_Epileptic.X"};
  SceneContext context;
  for (const char* name : loads) {
    std::ifstream in(dir / name, std::ios::binary);
    if (!in) continue;
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto object = LeafArray(std::move(bytes), context);
    const MeshRecord* record = RecordOf(*object);
    ASSERT_NE(record, nullptr) << name;
    EXPECT_GT(record->FaceCount(), 0u) << name;
    EXPECT_GT(record->radius, 0.0f) << name;
    object->Advance(0.5f);
  }
  std::ifstream in(dir / "test_cube_compressed.x", std::ios::binary);
  if (in) {
    auto object = LeafArray({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, context);
    EXPECT_EQ(RecordOf(*object), nullptr);
  }
}

}  // namespace
}  // namespace vel
