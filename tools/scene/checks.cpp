/*
 * Writes a loaded scene document out as JSON and reads that tree for settings that would show
 * wrongly or not at all. CheckScene builds a Checker, whose Run first gathers the keys of the
 * document's resources and then goes through the slides, so that links have something to be looked
 * up in. For a slide, Walk applies the rules that need one value at a time, and CheckItem those
 * that weigh several fields or the picture size. Findings pile up in one list, which
 * FormatFindings turns into text and HasErrors into a verdict.
 */
#include "tools/scene/checks.h"

#include <cmath>
#include <optional>
#include <set>
#include <span>
#include <utility>

#include <nlohmann/json.hpp>

#include "document/json_visitor.h"
#include "docres/file_link.h"
#include "platform/gfx/load/image.h"

namespace vel::scenetool {

namespace {

using json = nlohmann::ordered_json;
using Severity = Finding::Severity;

// The sprite arrays draw at most this many sprites of one item.
constexpr std::uint64_t kMaxSprites = 16384;

// A class level in the JSON form: an object with its "version".
bool IsLevel(const json& value) { return value.is_object() && value.contains("version"); }

// Matches exactly two members, a string path and an unsigned value; an object with a third member
// is walked as an ordinary group. The type tests let callers fetch both without a throw.
bool IsLink(const json& j) {
  return j.is_object() && j.size() == 2 && j.contains("path") && j["path"].is_string() && j.contains("value") &&
         j["value"].is_number_unsigned();
}

std::string Join(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

// A float field as JSON writes it: a number, or a string for inf and NaN.
std::optional<double> Number(const json& level, const char* key) {
  // A missing field and one written as a string both give nullopt, so the comparisons in CheckItem
  // pass over them; Walk reports the non-finite strings.
  const auto it = level.find(key);
  if (it == level.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Besides the three words, a ten-character string that begins with 0x counts, such as 0x7fc00001;
// its digits are not looked at. Walk exempts the key "name", since an item may be called nan.
bool IsNonFinite(const json& j) {
  if (!j.is_string()) return false;
  const auto& s = j.get_ref<const std::string&>();
  return s == "inf" || s == "-inf" || s == "nan" || (s.size() == 10 && s.rfind("0x", 0) == 0);
}

// Settings that take one of a few codes, or an angle: a value outside the
// range means nothing to the player, which then does its fallback.
struct RangeRule {
  std::string_view level;
  std::string_view field;
  std::int64_t min, max;
  std::string_view means;
};
constexpr RangeRule kRanges[] = {
    {"DS_TimeLineControl", "mode", 0, 2, "0 always, 1 cycle, 2 intervals"},
    {"DS_TimeLineControl", "speedMode", 0, 2, "0, 1 or 2"},
    {"DS_BoundControl", "mode", 0, 2, "0 wrap, 1 reflect, 2 wait"},
    {"DS_FlowConstructor", "orientation", 0, 3, "0 upright, 1 along the flow, 2 and 3 mirrored"},
    {"DS_BaseSpriteProp", "additive", 0, 1, "0 or 1"},
    {"DS_BaseSpriteProp", "textureMode", 0, 1, "0 picture, 1 module animation"},
    {"DSM_Camera", "enabled", 0, 1, "0 or 1"},
    {"DS_FlowConstructor", "angle", 0, 359, "degrees"},
    {"DS_GodRayConstructor", "rayAngle", 0, 359, "degrees"},
    {"DS_StatObjConstructor", "rotation", 0, 359, "degrees"},
};

// Level and field must both match, because field names repeat: "mode" has one meaning in
// DS_TimeLineControl and another in DS_BoundControl. The result points into the constant table, or
// is null when no rule exists.
const RangeRule* RangeOf(std::string_view level, std::string_view field) {
  for (const RangeRule& r : kRanges) {
    if (r.level == level && r.field == field) return &r;
  }
  return nullptr;
}

class Checker {
 public:
  // The JSON is a snapshot, while picture bytes are later read from doc itself, so doc must
  // outlive the Checker and stay unchanged until Run returns.
  Checker(SceneDocument& doc, const ResourceModule* module) : doc_(doc), module_(module) {
    JsonWriter writer;
    VisitSceneDocument(writer, doc);
    json_ = writer.Take();
  }

  // Good for one call, as the findings are moved out at the end. CheckResources must come first:
  // against an empty keys_, CheckLink would report links to the document's own pictures as
  // missing.
  std::vector<Finding> Run() {
    CheckResources();
    // json_ is not const here, so operator[] turns a missing key into null. Null counts as empty
    // and has size 0, so an absent list is reported like an empty one and the loop is skipped.
    const json& slides = json_["root"]["DS_SlideShow_Light"]["slides"];
    if (slides.empty()) {
      Add(Severity::Error, "slides", "the document has no slide: the player would show a black desktop");
    }
    for (std::size_t i = 0; i < slides.size(); ++i) CheckSlide(slides[i], "slides[" + std::to_string(i) + "]", slides.size());
    return std::move(out_);
  }

 private:
  void Add(Severity s, std::string path, std::string message) {
    out_.push_back({s, std::move(path), std::move(message)});
  }

  void CheckResources() {
    const json& res = json_["resources"]["DS_DocResManager"];
    for (const char* table : {"pictures", "files"}) {
      if (!res.contains(table)) continue;
      const json& entries = res[table];
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const json& e = entries[i];
        // IsLink wants exactly two members, so path and value are copied into an object of their
        // own to reuse its type tests whatever else the entry holds.
        if (!IsLink(json{{"path", e["path"]}, {"value", e["value"]}})) continue;
        keys_.emplace(e["path"].get<std::string>(), e["value"].get<std::uint64_t>());
        if (std::string(table) == "pictures") CheckPicture(e, "resources.pictures[" + std::to_string(i) + "]");
      }
    }
  }

  // A picture whose bytes do not decode shows as magenta.
  void CheckPicture(const json& entry, const std::string& path) {
    const FileLinkKey key{FromUtf8(entry["path"].get<std::string>()), entry["value"].get<std::uint64_t>()};
    const std::vector<FileData>* files = doc_.resources->Files(key);
    if (!files) return;
    for (std::size_t f = 0; f < files->size(); ++f) {
      const FileData& file = (*files)[f];
      if (file.data.empty()) continue;  // a module picture named without its bytes
      const auto image = gfx::DecodeImage(file.data);
      if (!image.ok()) {
        Add(Severity::Error, path + ".files[" + std::to_string(f) + "]", "not a picture the player can decode: " + image.error);
      }
    }
  }

  // Every link in the subtree must name a resource; floats must be finite;
  // coded settings must hold one of their codes. `level` is the class level
  // the node belongs to.
  void Walk(const json& node, const std::string& path, const std::string& level = "") {
    if (IsLink(node)) {
      CheckLink(node, path);
      return;
    }
    if (node.is_object()) {
      for (const auto& item : node.items()) {
        const bool isLevel = IsLevel(item.value());
        // A level key is dropped from the path but passed down as the level. Below
        // slides[0].items[2], DS_BaseSpriteProp leaves the path as it is, and twinkleRate inside
        // it becomes slides[0].items[2].twinkleRate.
        const std::string child = isLevel ? path : Join(path, item.key());
        if (!isLevel && item.key() != "name" && IsNonFinite(item.value())) {
          Add(Severity::Error, child, "not a finite number (" + item.value().get<std::string>() + ")");
        }
        if (const RangeRule* rule = RangeOf(level, item.key()); rule && item.value().is_number_integer()) {
          const auto v = item.value().get<std::int64_t>();
          if (v < rule->min || v > rule->max) {
            Add(Severity::Warning, child,
                "is " + std::to_string(v) + ", outside " + std::to_string(rule->min) + " to " +
                    std::to_string(rule->max) + " (" + std::string(rule->means) + ")");
          }
        }
        // A group or array keeps the level of its parent, so a field inside a group is still
        // matched against the rules of the class around it.
        Walk(item.value(), child, isLevel ? item.key() : level);
      }
    } else if (node.is_array()) {
      for (std::size_t i = 0; i < node.size(); ++i) Walk(node[i], path + "[" + std::to_string(i) + "]", level);
    }
  }

  void CheckLink(const json& link, const std::string& path) {
    const std::string linkPath = link["path"].get<std::string>();
    const std::uint64_t value = link["value"].get<std::uint64_t>();
    if (linkPath.empty() && value == 0) return;  // no picture: allowed where optional
    if (keys_.count({linkPath, value})) return;
    const FileLinkKey key{FromUtf8(linkPath), value};
    if (key.IsModuleLink()) {
      if (!module_) {
        // The flag limits this to one warning for the whole document, placed at the first such
        // link.
        if (!moduleWarned_) {
          Add(Severity::Warning, path, "module links are not checked: no common module was found");
          moduleWarned_ = true;
        }
        return;
      }
      const auto id = static_cast<std::uint32_t>(value);
      // The range test stands before the lookups because the cast drops the upper 32 bits:
      // 0x10000006B would become 0x6B and could match an unrelated resource. Either resource type
      // satisfies the link.
      if (value <= 0xFFFFFFFFu && (module_->Find(kResTypeDds, id) || module_->Find(kResTypeRcData, id))) return;
      Add(Severity::Error, path,
          "the common module has no resource " + std::to_string(value) + " (see `vellumine-scene module`)");
      return;
    }
    std::string hint;
    // A matching path is the preferred hint: for a.jpg with value 5, when resources holds a.jpg
    // with value 7, the hint names 7. A matching value under another path is tried only if that
    // finds nothing. Of several matches, the last in set order is shown.
    for (const auto& [p, v] : keys_) {
      if (p == linkPath) hint = "; resources has \"" + p + "\" with value " + std::to_string(v);
    }
    if (hint.empty()) {
      for (const auto& [p, v] : keys_) {
        if (v == value) hint = "; resources has value " + std::to_string(v) + " with path \"" + p + "\"";
      }
    }
    Add(Severity::Error, path,
        "no resource with path \"" + linkPath + "\" and value " + std::to_string(value) +
            " (it would show magenta)" + hint);
  }

  void CheckSlide(const json& element, const std::string& path, std::size_t slideCount) {
    const json& slide = element["DS_SlideContainer"];
    // The fallbacks of 1 keep an absent time from counting as 0. A lone slide is exempt.
    if (slideCount > 1 && slide.value("fadeInSeconds", 1u) + slide.value("showSeconds", 1u) +
                                  slide.value("fadeOutSeconds", 1u) == 0) {
      Add(Severity::Warning, path + ".showSeconds",
          "the slide's fade and show times are all 0: among several slides it is gone in one frame");
    }
    const json& canvas = slide["canvas"];
    if (!canvas.empty()) {
      const json& level = canvas.begin().value();
      // contains() and IsLink() must run first, since operator[] on a const object needs the key
      // to exist. The empty link is reported here because CheckLink accepts it as optional; for
      // the same reason Walk does not report it again.
      if (level.contains("imageLink") && IsLink(level["imageLink"]) && level["imageLink"]["path"] == "" &&
          level["imageLink"]["value"] == 0) {
        Add(Severity::Error, path + ".canvas.imageLink", "the slide has no picture: it would show magenta");
      }
    }
    Walk(canvas, path + ".canvas");
    const Size picture = PictureSize(canvas);
    const json& items = slide["items"];
    for (std::size_t j = 0; j < items.size(); ++j) {
      const std::string itemPath = path + ".items[" + std::to_string(j) + "]";
      Walk(items[j], itemPath);
      CheckItem(items[j], itemPath, picture);
    }
  }

  struct Size {
    std::int64_t width = 0, height = 0;
  };

  // The size of the canvas's picture, which is the scene size its items lay
  // out in; 0 x 0 when it cannot be known here.
  Size PictureSize(const json& canvas) {
    if (canvas.empty()) return {};
    const json& level = canvas.begin().value();
    if (!level.contains("imageLink") || !IsLink(level["imageLink"])) return {};
    const json& link = level["imageLink"];
    const FileLinkKey key{FromUtf8(link["path"].get<std::string>()), link["value"].get<std::uint64_t>()};
    std::span<const std::uint8_t> bytes;
    // The document's own bytes come first, and of several files the front one gives the size. The
    // module is asked only when that yields no bytes.
    if (const std::vector<FileData>* files = doc_.resources->Files(key); files && !files->empty()) {
      bytes = files->front().data;
    }
    if (bytes.empty() && key.IsModuleLink() && module_ && key.value <= 0xFFFFFFFFu) {
      if (const auto found = module_->Find(kResTypeDds, static_cast<std::uint32_t>(key.value))) bytes = *found;
    }
    if (bytes.empty()) return {};
    const auto image = gfx::DecodeImage(bytes);
    if (!image.ok()) return {};
    return {image.value.width, image.value.height};
  }

  void CheckItem(const json& item, const std::string& path, Size picture) {
    // ordered_json keeps the order of insertion, so this is the level written first; it names the
    // item in messages and selects the rain test below. The item must have at least one member.
    const std::string cls = item.begin().key();
    const auto spriteIt = item.find("DS_BaseSpriteProp");
    if (spriteIt == item.end()) return;
    const json& sp = *spriteIt;
    const json& view = sp["DS_ViewObjCtrl"];
    std::string name;
    if (sp.contains("DS_ABObj_Constructor")) name = sp["DS_ABObj_Constructor"].value("name", "");
    const std::string who = " (" + cls + (name.empty() ? "" : " \"" + name + "\"") + ")";
    // Levels are left out here too, so a field of the nested view is named directly below the
    // item, as in slides[0].items[2].speedPercent.
    const auto at = [&](const char* field) { return path + "." + field; };
    const auto warn = [&](const char* field, const std::string& m) { Add(Severity::Warning, at(field), m + who); };
    const auto error = [&](const char* field, const std::string& m) { Add(Severity::Error, at(field), m + who); };

    // Ranges the player does not survive gracefully.
    const std::uint64_t transparency = sp.value("transparency", 0u);
    // 100 is still a valid percent and only gets the invisibility warning further down; 101 is an
    // error.
    if (transparency > 100) {
      error("transparency", "is " + std::to_string(transparency) + "; it is a percent from 0 to 100 (the alpha would wrap)");
    }
    const std::optional<double> alphaMin = Number(sp, "alphaMin"), alphaMax = Number(sp, "alphaMax");
    if (alphaMin && (*alphaMin < 0.0 || *alphaMin > 1.0)) error("alphaMin", "must lie in 0 to 1 (the alpha would wrap)");
    if (alphaMax && (*alphaMax < 0.0 || *alphaMax > 1.0)) error("alphaMax", "must lie in 0 to 1 (the alpha would wrap)");
    if (alphaMin && alphaMax && *alphaMin > *alphaMax) warn("alphaMin", "is above alphaMax: the twinkle jumps between the two");
    const std::optional<double> scaleMin = Number(sp, "scaleMin"), scaleMax = Number(sp, "scaleMax");
    if (scaleMin && scaleMax && *scaleMin > *scaleMax) warn("scaleMin", "is above scaleMax");
    const std::uint64_t count = sp.value("particleCount", 0u);
    if (count > kMaxSprites) {
      warn("particleCount", "is " + std::to_string(count) + "; only " + std::to_string(kMaxSprites) + " sprites are drawn");
    }

    // Settings that leave the item invisible or still.
    if (count == 0) warn("particleCount", "is 0: the item draws nothing");
    if (sp.value("spriteSize", 1u) == 0) warn("spriteSize", "is 0: the sprites have no size and are invisible");
    if (scaleMax && *scaleMax == 0.0) warn("scaleMax", "is 0: the sprites have no size and are invisible");
    if (alphaMax && *alphaMax == 0.0) warn("alphaMax", "is 0: the sprites are invisible");
    if (transparency == 100) warn("transparency", "is 100 %: the sprites are invisible");
    // With fallbacks of 0 for additive and 1 for colour, an absent field raises no warning.
    if (sp.value("additive", 0) == 1 && sp.value("colour", 1u) == 0) {
      warn("colour", "is black on an additive item: adding black changes nothing, the sprites are invisible");
    }
    // An optional without a value does not equal 0.0, so an absent rate is not reported.
    if (cls == "DS_RainConstructor" && Number(sp, "twinkleRate") == 0.0) {
      warn("twinkleRate",
           "is 0: rain drops are placed anew only by their twinkle, so they fall out of the bounds once and "
           "never come back (try 1)");
    }
    if (view.value("speedPercent", 1u) == 0) warn("speedPercent", "is 0: the item's clock stands still, nothing moves");

    const std::optional<double> l = Number(view, "leftFraction"), r = Number(view, "rightFraction");
    const std::optional<double> lo = Number(view, "lowerFraction"), up = Number(view, "upperFraction");
    // The first pair is spelt out to fix the element type, and the braced ones after it convert to
    // that. The limits 0 and 1 themselves pass.
    for (const auto& [field, f] : {std::pair{"leftFraction", l}, {"rightFraction", r}, {"lowerFraction", lo},
                                   {"upperFraction", up}}) {
      if (f && (*f < 0.0 || *f > 1.0)) warn(field, "lies outside 0 to 1: the bounds reach outside the scene");
    }
    if (l && r && *l >= *r) warn("rightFraction", "is not right of leftFraction: the bounds have no width");
    // Fractions grow downward, so the upper edge must have the smaller one: upper 0.2 with lower
    // 0.8 passes, while 0.5 for both leaves no height.
    if (lo && up && *lo >= *up) warn("upperFraction", "is not below lowerFraction: the bounds have no height");

    if (const auto st = item.find("DS_StatObjConstructor"); st != item.end() && (*st).contains("placement")) {
      const json& p = (*st)["placement"];
      const std::int64_t x = p.value("extraA", 0), y = p.value("extraB", 0);
      // The far edges can be tested only when the picture size is known; negative coordinates are
      // reported either way. On a picture 1920 wide, x = 1920 passes and x = 1921 is reported.
      const bool beyond = picture.width > 0 && (x > picture.width || y > picture.height);
      if (x < 0 || y < 0 || beyond) {
        std::string where = "centre (" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside the scene";
        if (picture.width > 0) {
          where += " (the picture is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) + ")";
        }
        warn("placement", where);
      }
    }
  }

  SceneDocument& doc_;
  const ResourceModule* module_;
  json json_;
  std::set<std::pair<std::string, std::uint64_t>> keys_;
  std::vector<Finding> out_;
  bool moduleWarned_ = false;
};

}  // namespace

// module may be null. Findings come in the order of the checks: resources first, then slide by
// slide.
std::vector<Finding> CheckScene(SceneDocument& doc, const ResourceModule* module) {
  return Checker(doc, module).Run();
}

// No findings give an empty string; otherwise each line ends in a newline, the last one included.
std::string FormatFindings(const std::vector<Finding>& findings, const std::string& file) {
  std::string out;
  for (const Finding& f : findings) {
    out += file + ": " + (f.severity == Severity::Error ? "error: " : "warning: ") + f.path + ": " + f.message + "\n";
  }
  return out;
}

// With strict, a single warning is enough; an empty list gives false in either mode.
bool HasErrors(const std::vector<Finding>& findings, bool strict) {
  for (const Finding& f : findings) {
    if (f.severity == Severity::Error || strict) return true;
  }
  return false;
}

}  // namespace vel::scenetool
