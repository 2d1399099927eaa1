// The authoring tool and the player as programs: JSON built into documents
// and dumped back without a byte changing, damaged input refused with a
// reason, and a bundled player that carries and plays another document.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/gfx/load/image.h"
#include "support/run_program.h"
#include "platform/win/resources.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector and no error. Tests that compare the bytes
// therefore first check that they are not empty, since two missing files would compare equal.
Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const fs::path& path) {
  const Bytes b = ReadBytes(path);
  return std::string(b.begin(), b.end());
}

// Replaces whatever the file held, which the loops below rely on when they reuse one name. The
// stream is closed on return, so a program started next sees the complete file.
void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const fs::path& path, const std::string& text) { WriteBytes(path, Bytes(text.begin(), text.end())); }

// Packs three bytes into 24 bits and emits them as four groups of six. The bytes 'R', 'I', 'F'
// give 0x524946, the groups 20, 36, 37 and 6, and so "UklG".
std::string Base64(const Bytes& in) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{in[i]} << 16) | (i + 1 < in.size() ? std::uint32_t{in[i + 1]} << 8 : 0) |
                            (i + 2 < in.size() ? std::uint32_t{in[i + 2]} : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    // Missing bytes counted as zero above; here their characters become padding. A last group
    // holding the single byte 2 gives "Ag==", and one of two bytes ends in a single '='.
    out += i + 1 < in.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// A w x h 24-bit BMP of one colour.
Bytes SolidBmp(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16,
  // while a width of 16 needs 48 and takes 48.
  const std::uint32_t row = (w * 3 + 3) & ~3u;
  // The pixels follow a 14-byte file header and a 40-byte info header. A 16 x 9 picture has 54 +
  // 48 * 9 = 486 bytes.
  const std::uint32_t size = 54 + row * h;
  Bytes out(size, 0);
  // Writes the low byte first, as BMP wants it, whatever the byte order of the machine.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  out[26] = 1;   // planes
  out[28] = 24;  // bits per pixel
  put32(34, row * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t at = 54 + y * row + x * 3;
      // A 24-bit BMP stores blue first. The rows run from the bottom up because the height is
      // positive, which makes no difference in a picture of one colour.
      out[at] = b;
      out[at + 1] = g;
      out[at + 2] = r;
    }
  }
  return out;
}

struct RunResult {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Every test works in a fresh directory of its own, so fixed file names such as small.dds cannot
// clash between tests, even when several run at once.
class SceneToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs this writable string, and dir_
    // may be set only after the call.
    std::string pattern = (fs::temp_directory_path() / "vellumine-scene-tool-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // With an error code, remove_all reports a failed clean-up there instead of throwing out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs a program with these arguments (no shell), capturing its output.
  RunResult Run(const std::vector<std::string>& args) {
    // Each run overwrites the output files of the one before. The text is read into the result
    // before returning, so earlier results stay valid.
    const fs::path out = dir_ / "stdout.txt";
    const fs::path err = dir_ / "stderr.txt";
    RunResult result;
    // A program that is not there is reported as a failure of its own. Otherwise the status of -1
    // would satisfy the tests that only ask for a non-zero status.
    if (!std::filesystem::exists(args.at(0))) {
      ADD_FAILURE() << "cannot start " << args[0];
      return result;
    }
    result.status = test::RunProgram(args, out, err);
    result.out = ReadText(out);
    result.err = ReadText(err);
    return result;
  }

  RunResult Tool(const std::vector<std::string>& args) {
    std::vector<std::string> command;
    command.reserve(args.size() + 1);
    command.emplace_back(VEL_SCENE_TOOL);
    for (const std::string& a : args) command.push_back(a);
    return Run(command);
  }

  // build JSON -> document; fails the test when the tool does.
  Bytes Build(const fs::path& json, const fs::path& doc) {
    // EXPECT is used because ASSERT cannot appear in a function that returns a value. After a
    // failed build the result may be empty, so callers that need the bytes check for that.
    const RunResult r = Tool({"build", json.string(), "-o", doc.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadBytes(doc);
  }
  // dump document -> JSON file.
  void Dump(const fs::path& doc, const fs::path& json) {
    const RunResult r = Tool({"dump", doc.string(), "-o", json.string()});
    EXPECT_EQ(r.status, 0) << r.err;
  }

  // A small scene: one slide over a picture given by path (relative to the
  // JSON file), a second picture given as base64, an audio file, and fields
  // left out that keep their defaults.
  fs::path WriteSmallScene() {
    fs::create_directories(dir_ / "pictures");
    WriteBytes(dir_ / "pictures" / "green.bmp", SolidBmp(16, 9, 0x20, 0xC0, 0x30));
    red_ = SolidBmp(4, 4, 0xE0, 0x10, 0x10);
    // ordered_json keeps the keys in the order written here, where plain json would sort them.
    // Empty lists are spelled array() because bare braces would not make a JSON array.
    const nlohmann::ordered_json scene = {
        {"header", "DOZ v 4.0.0"},
        {"root",
         {{"DS_SlideShow_Light",
           {{"version", 1},
            {"slides",
             {{{"DS_SlideContainer",
                {{"version", 4},
                 {"name", "Green"},
                 {"showSeconds", 20},
                 {"canvas",
                  {{"DS_2D_Light", {{"version", 3}, {"imageLink", {{"path", "green.bmp"}, {"value", 1}}}}}}},
                 {"items", nlohmann::ordered_json::array()},
                 {"soundItems", nlohmann::ordered_json::array()}}}}}},
            {"audioFiles",
             {{{"DS_AudioFile",
                {{"version", 1},
                 {"name", "chime.wav"},
                 {"data", {{"name", "chime.wav"}, {"base64", Base64({'R', 'I', 'F', 'F', 0, 1, 2})}}}}}}}}}}}},
        {"resources",
         {{"DS_DocResManager",
           {{"version", 3},
            {"pictures",
             {{{"path", "green.bmp"},
               {"value", 1},
               {"files", {{{"file", {{"name", "green.bmp"}, {"path", "pictures/green.bmp"}}}}}}},
              {{"path", "red.bmp"},
               {"value", 2},
               {"files", {{{"file", {{"name", "red.bmp"}, {"base64", Base64(red_)}}}}}}}}},
            {"frameTimes", nlohmann::ordered_json::array()},
            {"files", nlohmann::ordered_json::array()},
            {"guids", nlohmann::ordered_json::array()}}}}}};
    const fs::path path = dir_ / "small.json";
    WriteText(path, scene.dump(2));
    return path;
  }

  fs::path dir_;
  // Filled by WriteSmallScene, so that a test can compare the second picture with what comes back
  // in a dump. Empty until then.
  Bytes red_;
};

TEST_F(SceneToolTest, TheDefaultSceneBuildsDumpsAndRebuildsToTheSameBytes) {
  const Bytes built = Build(VEL_DEFAULT_SCENE_JSON, dir_ / "a.dds");
  ASSERT_FALSE(built.empty());
  // Ties the scene JSON to the stored document: a change to either one, or to the way documents
  // are written, fails here until both agree again.
  EXPECT_EQ(built, ReadBytes(VEL_DEFAULT_DOCUMENT));
  Dump(dir_ / "a.dds", dir_ / "a.json");
  EXPECT_EQ(Build(dir_ / "a.json", dir_ / "b.dds"), built);
  // The dump of the rebuilt document is the same text again, and dump
  // without -o writes it to standard output.
  Dump(dir_ / "b.dds", dir_ / "b.json");
  EXPECT_EQ(ReadText(dir_ / "b.json"), ReadText(dir_ / "a.json"));
  const RunResult toStdout = Tool({"dump", (dir_ / "b.dds").string()});
  EXPECT_EQ(toStdout.status, 0);
  // The texts must match exactly, so the tool may not print anything besides the dump on standard
  // output.
  EXPECT_EQ(toStdout.out, ReadText(dir_ / "a.json"));
}

TEST_F(SceneToolTest, ASmallSceneWithPicturesByPathAndBase64RoundTrips) {
  const Bytes built = Build(WriteSmallScene(), dir_ / "small.dds");
  ASSERT_FALSE(built.empty());
  Dump(dir_ / "small.dds", dir_ / "small-dump.json");
  EXPECT_EQ(Build(dir_ / "small-dump.json", dir_ / "again.dds"), built);

  // The picture given by path is embedded: the dump carries its bytes.
  const auto dump = nlohmann::ordered_json::parse(ReadText(dir_ / "small-dump.json"));
  const auto& pictures = dump["resources"]["DS_DocResManager"]["pictures"];
  // Checked before indexing, because operator[] on a const JSON value does not guard against
  // elements that are not there.
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0]["files"][0]["file"]["base64"], Base64(ReadBytes(dir_ / "pictures" / "green.bmp")));
  EXPECT_EQ(pictures[1]["files"][0]["file"]["base64"], Base64(red_));
  const auto& slide = dump["root"]["DS_SlideShow_Light"]["slides"][0]["DS_SlideContainer"];
  EXPECT_EQ(slide["showSeconds"], 20);
  EXPECT_EQ(slide["fadeInSeconds"], 1);  // left out: the default
  // The scene gives only a name and base64 text for the sound, so the size in the dump has to come
  // from the seven decoded bytes.
  EXPECT_EQ(dump["root"]["DS_SlideShow_Light"]["audioFiles"][0]["DS_AudioFile"]["data"]["size"], 7);
}

TEST_F(SceneToolTest, ADamagedDocumentIsNotDumped) {
  const Bytes doc = ReadBytes(VEL_DEFAULT_DOCUMENT);
  // Keeps the fixed cuts inside the document; a shorter one would put the end iterator below past
  // its last byte.
  ASSERT_GT(doc.size(), 2000u);
  // The cuts leave nothing at all, the header string plus the four-byte length prefix of the
  // root's name (26 + 4), two places further on, and everything but the last byte.
  for (std::size_t cut : {std::size_t{0}, std::size_t{30}, std::size_t{1000}, doc.size() / 2, doc.size() - 1}) {
    SCOPED_TRACE(cut);
    const fs::path file = dir_ / "cut.dds";
    WriteBytes(file, Bytes(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(cut)));
    const fs::path json = dir_ / "cut.json";
    const RunResult r = Tool({"dump", file.string(), "-o", json.string()});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(file.string() + ": the document ends"), std::string::npos) << r.err;
    // The same output name serves every cut, so a file left behind by one of them would also fail
    // those after it.
    EXPECT_FALSE(fs::exists(json));
    const RunResult toStdout = Tool({"dump", file.string()});
    EXPECT_NE(toStdout.status, 0);
    EXPECT_EQ(toStdout.out, "") << "half a dump on standard output";
  }
  // A string length of four gigabytes.
  Bytes absurd = {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF};
  // Skips the valid header string, which takes 4 + 2 * 11 = 26 bytes, so that the length put in
  // its place is the only damage.
  absurd.insert(absurd.end(), doc.begin() + 26, doc.end());
  WriteBytes(dir_ / "absurd.dds", absurd);
  const RunResult r = Tool({"dump", (dir_ / "absurd.dds").string()});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("absurd"), std::string::npos) << r.err;
  // A file that is not there.
  const RunResult missing = Tool({"dump", (dir_ / "nothing.dds").string()});
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.err.find("nothing.dds"), std::string::npos) << missing.err;
}

TEST_F(SceneToolTest, ABadSceneIsNotBuilt) {
  // The good scene is parsed once and copied for each case, so every copy differs from a buildable
  // scene by a single mistake.
  auto scene = nlohmann::ordered_json::parse(ReadText(WriteSmallScene()));
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  auto withItem = scene;
  withItem["root"]["DS_SlideShow_Light"]["slides"][0]["DS_SlideContainer"]["items"].push_back(
      {{"DS_NoSuchConstructor", {{"version", 1}}}});
  auto missingPicture = scene;
  missingPicture["resources"]["DS_DocResManager"]["pictures"][0]["files"][0]["file"]["path"] = "pictures/gone.bmp";
  auto unknownField = scene;
  // Fields that are left out keep their defaults, so without a refusal this typing error would
  // quietly give a slide with the default time.
  unknownField["root"]["DS_SlideShow_Light"]["slides"][0]["DS_SlideContainer"]["shwoSeconds"] = 3;
  const Case cases[] = {
      {"unknown class", withItem.dump(), "unknown class DS_NoSuchConstructor"},
      {"missing picture", missingPicture.dump(), "gone.bmp"},
      {"misspelt field", unknownField.dump(), "shwoSeconds"},
      {"not JSON", "{\"header\": ", "is not JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lies in the same directory as small.json, so the relative picture paths still resolve and
    // only the intended mistake can stop the build.
    const fs::path json = dir_ / "bad.json";
    WriteText(json, c.text);
    const fs::path doc = dir_ / "bad.dds";
    const RunResult r = Tool({"build", json.string(), "-o", doc.string()});
    // Asks for exactly 1 rather than any non-zero status: a crash is reported as -1 and must not
    // pass for a refusal.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(doc));
  }
}

TEST_F(SceneToolTest, ABundledPlayerCarriesAndPlaysItsOwnDocument) {
  const fs::path player = VEL_PLAYER;
  const Bytes playerBefore = ReadBytes(player);
  ASSERT_FALSE(playerBefore.empty());
  const Bytes small = Build(WriteSmallScene(), dir_ / "small.dds");

  const fs::path bundled = dir_ / "green-player";
  RunResult r = Tool({"bundle", player.string(), (dir_ / "small.dds").string(), "-o", bundled.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(player), playerBefore) << "bundling changed the player itself";
  // The bundled file is started as a program further down, so it needs the owner's execute
  // permission.
  EXPECT_TRUE((fs::status(bundled).permissions() & fs::perms::owner_exec) != fs::perms::none);

  std::string warning;
  const ResourceModule resources = LoadExecutableResources(bundled, &warning);
  EXPECT_EQ(warning, "");
  const auto document = resources.Find(kResTypeDds, 107);
  ASSERT_TRUE(document.has_value());
  // The document must sit in the bundle byte for byte as the tool built it.
  EXPECT_EQ(Bytes(document->begin(), document->end()), small);
  EXPECT_FALSE(LoadExecutableResources(player, &warning).Find(kResTypeDds, 107).has_value())
      << "the player carries its wallpaper embedded, not as a bundle";

  // Bundling a bundled player replaces its document rather than stacking a second one.
  const fs::path fromPlayer = dir_ / "default-player";
  const fs::path fromBundle = dir_ / "default-again";
  ASSERT_EQ(Tool({"bundle", player.string(), VEL_DEFAULT_DOCUMENT, "-o", fromPlayer.string()}).status, 0);
  ASSERT_EQ(Tool({"bundle", bundled.string(), VEL_DEFAULT_DOCUMENT, "-o", fromBundle.string()}).status, 0);
  // Both bundles carry the same document, one made from the plain player and one from a bundle.
  // Equal files show that nothing of the earlier document remains.
  EXPECT_EQ(ReadBytes(fromBundle), ReadBytes(fromPlayer));

  // The bundled player plays its own document; the default wallpaper bundled
  // plays as the player does with its embedded one.
  auto render = [&](const fs::path& program, const std::string& name) {
    const fs::path frames = dir_ / name;
    const RunResult run =
        Run({program.string(), "--render", frames.string(), "--frames", "2", "--size", "160x90"});
    EXPECT_EQ(run.status, 0) << program << ": " << run.err;
    // A frame that was not written comes back as an empty vector, which the assertions after the
    // three renders rule out before any comparison.
    return ReadBytes(frames / "frame_00001.png");
  };
  const Bytes original = render(player, "original");
  const Bytes green = render(bundled, "green");
  const Bytes defaultAgain = render(fromBundle, "default");
  ASSERT_FALSE(original.empty());
  ASSERT_FALSE(green.empty());
  EXPECT_NE(green, original);
  // Compares the PNG files byte for byte, so it also relies on the player rendering the same
  // document identically in two separate runs.
  EXPECT_EQ(defaultAgain, original);
  // The green player shows its green picture over the whole frame.
  const gfx::LoadResult<gfx::Image> frame = gfx::DecodeImage(green);
  ASSERT_TRUE(frame.ok()) << frame.error;
  ASSERT_EQ(frame.value.width, 160u);
  // First pixel, middle and last pixel of the 160 x 90 frame. The picture is 16 x 9, the same
  // shape, so it can fill the frame without borders.
  for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{80u, 45u}, std::pair{159u, 89u}}) {
    // The mask drops the top eight bits and leaves red, green and blue: 0x20, 0xC0 and 0x30 are
    // the values WriteSmallScene gave to SolidBmp.
    EXPECT_EQ(frame.value.At(x, y) & 0xFFFFFFu, 0x20C030u) << x << ", " << y;
  }
}

TEST_F(SceneToolTest, BundlingRefusesAnUnreadableDocument) {
  const Bytes doc = ReadBytes(VEL_DEFAULT_DOCUMENT);
  WriteBytes(dir_ / "cut.dds", Bytes(doc.begin(), doc.begin() + 500));
  const fs::path out = dir_ / "player";
  const RunResult r = Tool({"bundle", VEL_PLAYER, (dir_ / "cut.dds").string(), "-o", out.string()});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("is not a readable document"), std::string::npos) << r.err;
  // A refused document must not leave a player behind that looks finished.
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace vel
