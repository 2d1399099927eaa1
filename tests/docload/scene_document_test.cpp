// Whole scene documents: the byte layout of a document like the one the
// player ships, family reads inside a document (versions, empty lists,
// unknown classes), cut and hostile documents, and loading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "canvas/canvas.h"
#include "docload/scene_document.h"
#include "document/archive.h"
#include "document/class_registry.h"
#include "docres/doc_res_manager.h"
#include "document/persist.h"
#include "particles/family.h"
#include "particles/flocks.h"
#include "particles/flow.h"
#include "scene/scene_item.h"
#include "slides/slide_show.h"

namespace vel {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Prefix(const Bytes& bytes, std::size_t n) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

std::uint32_t DwordAt(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Checks that a string with a one-byte length stands at `at` (FF FE FF n,
// then n UTF-16 code units) and returns the offset after it.
std::size_t ExpectStringAt(const Bytes& b, std::size_t at, const std::u16string& s) {
  const std::size_t end = at + 4 + 2 * s.size();
  EXPECT_LE(end, b.size()) << "no room for \"" << ToUtf8(s) << "\" at " << at;
  if (end > b.size()) return end;
  EXPECT_EQ(b[at], 0xFF);
  EXPECT_EQ(b[at + 1], 0xFE);
  EXPECT_EQ(b[at + 2], 0xFF);
  EXPECT_EQ(b[at + 3], s.size()) << "length of \"" << ToUtf8(s) << "\" at " << at;
  std::u16string stored(s.size(), u'\0');
  for (std::size_t i = 0; i < s.size(); ++i) {
    stored[i] = static_cast<char16_t>(b[at + 4 + 2 * i] | (b[at + 5 + 2 * i] << 8));
  }
  EXPECT_EQ(ToUtf8(stored), ToUtf8(s)) << "at " << at;
  return end;
}

Bytes WriteItem(DS_ABObj_Constructor& item) {
  MemoryWriter out;
  ArchiveWriter writer(out);
  item.Persist(writer);
  return out.TakeBytes();
}

// ---- documents written by hand ---------------------------------------------------

void Level(MemoryWriter& w, const char16_t* name, std::uint32_t version) {
  w.WriteString(name);
  w.WriteDword(version);
}

// The resource manager (version 3) with one picture entry, so that a reader
// out of step before it cannot come out right by chance.
void WriteManager(MemoryWriter& w) {
  Level(w, u"DS_DocResManager", 3);
  w.WriteDword(1);  // pictures
  w.WriteString(u"lake.jpg");
  w.WriteInt64(38);
  w.WriteDword(1);
  FileData file;
  file.name = u"lake.jpg";
  file.data = {1, 2, 3};
  file.size = 3;
  w.WriteFileData(file);
  w.WriteDword(0);  // frame times
  w.WriteDword(0);  // files
  w.WriteDword(0);  // GUID pictures
}

const FileLinkKey kLakeKey{u"lake.jpg", 38};

struct HandSlide {
  std::uint32_t version = 4;
  std::uint32_t period = 100000;  // only stored from version 3 on
  std::u16string className = u"DS_SlideContainer";
  std::u16string canvasClass = u"DS_2D_Light";
  std::vector<std::u16string> items;       // default items of these classes
  std::vector<std::u16string> soundItems;  // only stored from version 2 on

  HandSlide& Version(std::uint32_t v) {
    version = v;
    return *this;
  }
  HandSlide& Period(std::uint32_t p) {
    period = p;
    return *this;
  }
  HandSlide& Named(std::u16string name) {
    className = std::move(name);
    return *this;
  }
  HandSlide& Canvas(std::u16string name) {
    canvasClass = std::move(name);
    return *this;
  }
  HandSlide& Items(std::vector<std::u16string> names) {
    items = std::move(names);
    return *this;
  }
  HandSlide& Sounds(std::vector<std::u16string> names) {
    soundItems = std::move(names);
    return *this;
  }
};

struct HandDocument {
  Bytes bytes;
  std::size_t unknownEnd = 0;  // just after the header of the class named "DS_Unknown"
};

// Header, root, the slides, no audio files (or `audio` of them), the manager.
HandDocument WriteDocument(const std::vector<HandSlide>& slides, std::uint32_t audio = 0) {
  MemoryWriter w;
  HandDocument doc;
  ArchiveWriter writer(w);
  auto header = [&](const std::u16string& name, std::uint32_t version) {
    Level(w, name.c_str(), version);
    if (name == u"DS_Unknown") doc.unknownEnd = w.Bytes().size();
  };
  auto items = [&](const std::vector<std::u16string>& names) {
    w.WriteDword(static_cast<std::uint32_t>(names.size()));
    for (const std::u16string& name : names) {
      if (auto item = CreateByName<DS_ABObj_Constructor>(name)) {
        item->Persist(writer);
      } else {
        header(name, 1);
      }
    }
  };
  w.WriteString(u"DOZ v 4.0.0");
  Level(w, u"DS_SlideShow_Light", 1);
  w.WriteDword(static_cast<std::uint32_t>(slides.size()));
  for (const HandSlide& s : slides) {
    header(s.className, s.version);
    w.WriteUInt(1);
    w.WriteUInt(1);
    w.WriteUInt(10);
    w.WriteInt(0);
    w.WriteString(u"Slide");
    if (s.version > 2) w.WriteUInt(s.period);
    header(s.canvasClass, 1);
    items(s.items);
    if (s.version > 1) items(s.soundItems);
  }
  w.WriteDword(audio);
  for (std::uint32_t i = 0; i < audio; ++i) {
    Level(w, u"DS_AudioFile", 1);
    w.WriteString(u"rain.wav");
    FileData blob;
    blob.data = {9, 8, 7};
    blob.size = 3;
    blob.name = u"rain.wav";
    w.WriteBlob(blob);
  }
  WriteManager(w);
  doc.bytes = w.TakeBytes();
  return doc;
}

class SceneDocumentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LinkSceneClasses(); }
};

// ---- the layout ----------------------------------------------------------------

// A path of the length the shipped document's picture link has, which puts
// the canvas's end, and so the item count, at the same offset.
const std::u16string kPicturePath =
    u"C:\\Documents and Settings\\Orvellan\\My Documents\\My Pictures\\Wallpapers\\storm_001.jpg";

// One slide as the player's own wallpaper has it: two lightning bolts and two
// downpours over a picture, no sounds, no audio files.
SceneDocument StormDocument() {
  SceneDocument doc;
  auto slide = std::make_shared<DS_SlideContainer>();
  slide->name.SetValue(u"Slide 0");
  slide->cyclePeriod.SetValue(100000);
  slide->canvas->imageLink.SetValue({kPicturePath, 38});
  const char16_t* names[][2] = {{u"DS_LightingConstructor", u"Lighting bolt 3"},
                                {u"DS_RainConstructor", u"Downpour"},
                                {u"DS_RainConstructor", u"Downpour"},
                                {u"DS_LightingConstructor", u"Lighting bolt 1"}};
  for (const auto& [cls, name] : names) {
    auto item = CreateByName<DS_ABObj_Constructor>(cls);
    item->name = name;
    slide->constructors.push_back(std::move(item));
  }
  doc.root->slides.push_back(slide);
  FileData picture;
  picture.name = kPicturePath;
  picture.data.assign(64, 0xAB);
  picture.size = 64;
  doc.resources->AddImage({picture}, {});
  return doc;
}

TEST_F(SceneDocumentTest, TheDocumentLaysOutAsTheShippedOne) {
  ASSERT_EQ(kPicturePath.size(), 84u);
  SceneDocument doc = StormDocument();
  const Bytes b = WriteSceneDocument(doc);

  EXPECT_EQ(ExpectStringAt(b, 0, u"DOZ v 4.0.0"), 26u);
  EXPECT_EQ(ExpectStringAt(b, 26, u"DS_SlideShow_Light"), 66u);
  EXPECT_EQ(DwordAt(b, 66), 1u);  // root version
  EXPECT_EQ(DwordAt(b, 70), 1u);  // slide count
  EXPECT_EQ(ExpectStringAt(b, 74, u"DS_SlideContainer"), 112u);
  EXPECT_EQ(DwordAt(b, 112), 4u);  // slide version
  EXPECT_EQ(DwordAt(b, 116), 1u);  // fade in
  EXPECT_EQ(DwordAt(b, 120), 1u);  // fade out
  EXPECT_EQ(DwordAt(b, 124), 10u);  // show
  EXPECT_EQ(DwordAt(b, 128), 0u);  // reserved
  EXPECT_EQ(ExpectStringAt(b, 132, u"Slide 0"), 150u);
  EXPECT_EQ(DwordAt(b, 150), 100000u);  // cycle period
  EXPECT_EQ(ExpectStringAt(b, 154, u"DS_2D_Light"), 180u);
  EXPECT_EQ(DwordAt(b, 180), 3u);
  EXPECT_EQ(DwordAt(b, 444), 4u);  // the item count after the canvas
  EXPECT_EQ(ExpectStringAt(b, 448, u"DS_LightingConstructor"), 496u);
  EXPECT_EQ(DwordAt(b, 496), 1u);
  EXPECT_EQ(ExpectStringAt(b, 500, u"DS_BaseSpriteProp"), 538u);
  EXPECT_EQ(DwordAt(b, 538), 7u);

  // The items stand back to back; then the sound count, the audio count and
  // the manager, whose tables end at the document's last byte.
  std::size_t at = 448;
  for (const auto& item : doc.root->slides[0]->constructors) at += WriteItem(*item).size();
  EXPECT_EQ(DwordAt(b, at), 0u);      // sound items
  EXPECT_EQ(DwordAt(b, at + 4), 0u);  // audio files
  EXPECT_EQ(ExpectStringAt(b, at + 8, u"DS_DocResManager"), at + 8 + 36);
  EXPECT_EQ(DwordAt(b, at + 44), 3u);
  ResourceBuffer buffer;
  buffer.SetMemory(b.data() + at + 8, b.data() + b.size());
  DS_IOF_R<ResourceBuffer> archive(buffer);
  ArchiveReader reader(archive);
  DS_DocResManager manager;
  manager.Persist(reader);
  EXPECT_FALSE(reader.Failed());
  EXPECT_EQ(buffer.Remaining(), 0u);
  EXPECT_NE(manager.Files({kPicturePath, 1}), nullptr);
}

TEST_F(SceneDocumentTest, AWrittenDocumentReadsBackAndWritesTheSameBytes) {
  SceneDocument doc = StormDocument();
  const Bytes bytes = WriteSceneDocument(doc);
  SceneDocument read = ReadSceneDocument(bytes);
  EXPECT_EQ(read.header, u"DOZ v 4.0.0");
  ASSERT_EQ(read.root->slides.size(), 1u);
  const DS_SlideContainer& slide = *read.root->slides[0];
  EXPECT_EQ(slide.name.Value(), u"Slide 0");
  EXPECT_EQ(slide.canvas->imageLink.Key(), (FileLinkKey{kPicturePath, 38}));
  ASSERT_EQ(slide.constructors.size(), 4u);
  EXPECT_NE(dynamic_cast<DS_LightingConstructor*>(slide.constructors[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<DS_RainConstructor*>(slide.constructors[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<DS_RainConstructor*>(slide.constructors[2].get()), nullptr);
  EXPECT_NE(dynamic_cast<DS_LightingConstructor*>(slide.constructors[3].get()), nullptr);
  EXPECT_EQ(slide.constructors[3]->name, u"Lighting bolt 1");
  EXPECT_TRUE(slide.soundConstructors.empty());
  EXPECT_TRUE(read.root->audioFiles.empty());
  EXPECT_EQ(WriteSceneDocument(read), bytes);
}

TEST_F(SceneDocumentTest, TheDefaultWallpaperReadsAndWritesBackUnchanged) {
  const Bytes bytes = ReadFileBytes(VEL_DEFAULT_DOCUMENT);
  ASSERT_FALSE(bytes.empty()) << VEL_DEFAULT_DOCUMENT;
  SceneDocument doc = ReadSceneDocument(bytes);
  ASSERT_EQ(doc.root->slides.size(), 1u);
  EXPECT_FALSE(doc.root->slides[0]->constructors.empty());
  EXPECT_FALSE(doc.resources->Keys().empty());
  EXPECT_EQ(WriteSceneDocument(doc), bytes);
}

// ---- family reads inside a document -------------------------------------------------

TEST_F(SceneDocumentTest, EmptyListsGiveEmptyObjects) {
  struct Case {
    const char* what;
    std::vector<HandSlide> slides;
    std::uint32_t audio;
  };
  const Case cases[] = {
      {"no slides, no audio files", {}, 0},
      {"a slide without items or sounds", {HandSlide{}}, 0},
      {"a version 1 slide without items (no sound list stored)", {HandSlide().Version(1)}, 0},
      {"sounds but no visual items", {HandSlide().Sounds({u"DS_FogConstructor"})}, 0},
      {"no slides, two audio files", {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = WriteDocument(c.slides, c.audio).bytes;
    SceneDocument doc = ReadSceneDocument(bytes);
    ASSERT_EQ(doc.root->slides.size(), c.slides.size());
    for (std::size_t i = 0; i < c.slides.size(); ++i) {
      EXPECT_EQ(doc.root->slides[i]->constructors.size(), c.slides[i].items.size());
      EXPECT_EQ(doc.root->slides[i]->soundConstructors.size(), c.slides[i].soundItems.size());
    }
    ASSERT_EQ(doc.root->audioFiles.size(), c.audio);
    for (const auto& file : doc.root->audioFiles) EXPECT_EQ(file->data.data, (Bytes{9, 8, 7}));
    EXPECT_NE(doc.resources->Files(kLakeKey), nullptr) << "the manager was read out of step";
    if (c.slides.empty() || c.slides[0].version == 4) {
      EXPECT_EQ(WriteSceneDocument(doc), bytes);
    }
  }
}

TEST_F(SceneDocumentTest, EachSlideIsReadWithTheVersionItWasWrittenWith) {
  // One document, four slides of versions 1 to 4, each with one item and
  // (where the version stores them) one sound item.
  std::vector<HandSlide> slides;
  for (std::uint32_t version = 1; version <= 4; ++version) {
    slides.push_back(
        HandSlide().Version(version).Period(10 * version).Items({u"DS_FishConstructor"}).Sounds({u"DS_FogConstructor"}));
  }
  const Bytes bytes = WriteDocument(slides).bytes;
  SceneDocument doc = ReadSceneDocument(bytes);
  ASSERT_EQ(doc.root->slides.size(), 4u);
  const std::uint32_t periods[] = {100000, 100000, 3000, 40};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(testing::Message() << "version " << i + 1);
    const DS_SlideContainer& slide = *doc.root->slides[i];
    EXPECT_EQ(slide.cyclePeriod.Value(), periods[i]);
    ASSERT_EQ(slide.constructors.size(), 1u);
    EXPECT_NE(dynamic_cast<DS_FishConstructor*>(slide.constructors[0].get()), nullptr);
    EXPECT_EQ(slide.soundConstructors.size(), i == 0 ? 0u : 1u);
  }
  EXPECT_NE(doc.resources->Files(kLakeKey), nullptr) << "the manager was read out of step";

  // Written in the newest form, the document reads back the same.
  const Bytes written = WriteSceneDocument(doc);
  SceneDocument again = ReadSceneDocument(written);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(again.root->slides[i]->cyclePeriod.Value(), periods[i]);
  EXPECT_EQ(WriteSceneDocument(again), written);
}

TEST_F(SceneDocumentTest, AnUnknownClassStopsLoadingWhereItsNameEnds) {
  struct Case {
    const char* where;
    HandSlide slide;
  };
  const Case cases[] = {
      {"slide", HandSlide().Named(u"DS_Unknown")},
      {"canvas", HandSlide().Canvas(u"DS_Unknown")},
      {"item", HandSlide().Items({u"DS_FogConstructor", u"DS_Unknown", u"DS_FishConstructor"})},
      {"sound item", HandSlide().Sounds({u"DS_Unknown"})},
      {"item named by another family", HandSlide().Items({u"DS_2D_Light"})},
      {"canvas named by another family", HandSlide().Canvas(u"DS_SlideContainer")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const HandDocument doc = WriteDocument({c.slide});
    EXPECT_THROW(ReadSceneDocument(doc.bytes), FormatError);

    ResourceBuffer buffer;
    buffer.SetMemory(doc.bytes.data(), doc.bytes.data() + doc.bytes.size());
    DS_IOF_R<ResourceBuffer> archive(buffer);
    ArchiveReader reader(archive);
    SceneDocument read;
    std::string message;
    try {
      VisitSceneDocument(reader, read);
    } catch (const FormatError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find("unknown class"), std::string::npos) << message;
    if (doc.unknownEnd != 0) {
      EXPECT_NE(message.find("DS_Unknown"), std::string::npos) << message;
      EXPECT_EQ(buffer.Position(), doc.unknownEnd) << "reading went on past the unknown object";
    }
  }
}

// ---- cut and hostile documents -------------------------------------------------------

// Reading a prefix must fail with FormatError (or bad_alloc), never succeed.
void ExpectEveryCutRefused(const Bytes& bytes, const std::vector<std::size_t>& cuts) {
  for (std::size_t cut : cuts) {
    try {
      ReadSceneDocument(Prefix(bytes, cut));
      ADD_FAILURE() << "a document cut at " << cut << " of " << bytes.size() << " bytes was read";
    } catch (const FormatError&) {
    } catch (const std::bad_alloc&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << "cut at " << cut << ": " << e.what();
    }
  }
}

TEST_F(SceneDocumentTest, ACutDocumentIsRefused) {
  SceneDocument storm = StormDocument();
  const Bytes small = WriteSceneDocument(storm);
  std::vector<std::size_t> everyCut;
  for (std::size_t n = 0; n < small.size(); ++n) everyCut.push_back(n);
  ExpectEveryCutRefused(small, everyCut);

  // The default wallpaper: every cut through the slide show and the start of
  // the manager, cuts across its pictures, and every cut near the end.
  const Bytes shipped = ReadFileBytes(VEL_DEFAULT_DOCUMENT);
  ASSERT_GT(shipped.size(), 8192u);
  std::vector<std::size_t> cuts;
  for (std::size_t n = 0; n < 4096; ++n) cuts.push_back(n);
  for (std::size_t n = 4096; n < shipped.size() - 1024; n += 997) cuts.push_back(n);
  for (std::size_t n = shipped.size() - 1024; n < shipped.size(); ++n) cuts.push_back(n);
  ExpectEveryCutRefused(shipped, cuts);
}

TEST_F(SceneDocumentTest, HostileLengthsAndCountsAreRefused) {
  const Bytes good = WriteDocument({HandSlide().Items({u"DS_FogConstructor"})}, 1).bytes;
  auto patched = [&](std::size_t at, std::uint32_t value) {
    Bytes b = good;
    std::memcpy(b.data() + at, &value, 4);
    return b;
  };
  // The slide count follows the header (26 bytes) and the root level (40).
  EXPECT_EQ(DwordAt(good, 66), 1u);
  EXPECT_EQ(DwordAt(good, 70), 1u);
  EXPECT_THROW(ReadSceneDocument(patched(70, 0xFFFFFFFFu)), FormatError);
  EXPECT_THROW(ReadSceneDocument(patched(70, 2)), FormatError);

  // The header's length in its 32-bit form, absurdly large: no allocation of
  // gigabytes, a clean refusal.
  Bytes absurd = {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF};
  absurd.insert(absurd.end(), good.begin() + 26, good.end());
  EXPECT_THROW(ReadSceneDocument(absurd), std::bad_alloc);
  // Large but plausible: more than the document holds.
  Bytes tooLong = {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x10, 0x00};
  tooLong.insert(tooLong.end(), good.begin() + 26, good.end());
  EXPECT_THROW(ReadSceneDocument(tooLong), FormatError);
}

TEST_F(SceneDocumentTest, TheHeaderAndTheRootAndManagerNamesAreNotCompared) {
  SceneDocument doc;
  doc.root->slides.push_back(std::make_shared<DS_SlideContainer>());
  doc.header = u"Some other editor 9";
  Bytes bytes = WriteSceneDocument(doc);
  // Same-length names in place of the root's and the manager's.
  auto rename = [&](const std::u16string& from, const std::u16string& to) {
    ASSERT_EQ(from.size(), to.size());
    Bytes pattern, replacement;
    for (std::size_t i = 0; i < from.size(); ++i) {
      pattern.insert(pattern.end(), {static_cast<std::uint8_t>(from[i]), 0});
      replacement.insert(replacement.end(), {static_cast<std::uint8_t>(to[i]), 0});
    }
    auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    ASSERT_NE(at, bytes.end());
    std::copy(replacement.begin(), replacement.end(), at);
  };
  rename(u"DS_SlideShow_Light", u"XX_SomethingElse__");
  rename(u"DS_DocResManager", u"XX_Elsewhere_Mgr");
  SceneDocument read = ReadSceneDocument(bytes);
  EXPECT_EQ(read.header, u"Some other editor 9");
  EXPECT_EQ(read.root->slides.size(), 1u);
}

// ---- loading -----------------------------------------------------------------------

TEST_F(SceneDocumentTest, NoDocumentRaisesTheNoDocumentValue) {
  bool raised = false;
  try {
    LoadSceneDocument({});
  } catch (std::uint32_t value) {
    raised = true;
    EXPECT_EQ(value, kNoSceneDocument);
    EXPECT_EQ(value, 0x8200000Bu);
  }
  EXPECT_TRUE(raised);
  // A document of one byte is there but unreadable: a format error.
  const Bytes one = {0xFF};
  EXPECT_THROW(LoadSceneDocument(one), FormatError);
}

TEST_F(SceneDocumentTest, LoadingYieldsTheRootAndItsResourcesOrThrows) {
  const Bytes bytes = WriteDocument({HandSlide().Items({u"DS_RainConstructor"})}).bytes;
  SceneDocument doc = LoadSceneDocument(bytes);
  ASSERT_NE(doc.root, nullptr);
  ASSERT_EQ(doc.root->slides.size(), 1u);
  EXPECT_EQ(doc.root->slides[0]->constructors.size(), 1u);
  ASSERT_NE(doc.resources, nullptr);
  EXPECT_NE(doc.resources->Files(kLakeKey), nullptr);

  EXPECT_THROW(LoadSceneDocument(Prefix(bytes, bytes.size() - 1)), FormatError);
  EXPECT_THROW(LoadSceneDocument(WriteDocument({HandSlide().Items({u"DS_Unknown"})}).bytes), FormatError);
}

}  // namespace
}  // namespace vel
