/*
 * Lets a scene author browse the shared resource module and refer to its entries by number. An
 * opened module is walked into plain rows, each combining what the entry's type and bytes reveal
 * with a hand-kept note for its id, and the rows are then laid out as a text table. Rewriting the
 * short links in a scene's JSON is separate from that path: it needs no open module and does not
 * check that an id exists. The only lasting state is the constant table of notes.
 */
#include "tools/scene/module.h"

#include <map>

#include "docres/file_link.h"
#include "platform/gfx/load/image.h"

namespace vel::scenetool {

std::string_view ModulePurpose(std::uint32_t id) {
  // Built on the first call and kept for the rest of the program. The views point at string
  // literals, so a returned purpose stays valid. Entries are grouped by use, not by number,
  // because the map sorts the ids itself.
  static const std::map<std::uint32_t, std::string_view> table{
      {5, "the picture a new canvas shows: a dawn gradient"},
      {6, "letterbox border texture of the camera (borderLink)"},
      {28, "lightning bolt sprite (DS_LightingConstructor)"},
      {30, "lightning flash glow, its second pass (secondTextureLink)"},
      {31, "rain drop streak (DS_RainConstructor)"},
      // Mesh objects.
      {68, "butterfly body mesh (DS_ButterflyConstructor bodyMeshLink)"},
      {69, "butterfly wing mesh (DS_ButterflyConstructor meshLink)"},
      {70, "clock disc mesh, the dial and the hands (DS_ClockConstructor meshLink)"},
      {71, "clock dial with Roman numerals (DS_ClockConstructor imageLink)"},
      {72, "clock hands texture (DS_ClockConstructor handsImageLink)"},
      {73, "butterfly wing texture, for DS_ButterflyConstructor imageLink"},
      {77, "waves effect"},
      {97, "glow effect"},
      {120, "fish facing +x (DS_FishConstructor)"},
      {121, "bird in flight (DS_BirdConstructor)"},
      {122, "ghost wisp (DS_GhostConstructor)"},
      {123, "blossom petal (DS_FlowConstructor)"},
      {124, "light shaft (DS_GodRayConstructor)"},
      {125, "four-point sparkle (DS_SparkleConstructor)"},
      {126, "fog puff (DS_FogConstructor)"},
      {127, "grass blade (DS_GrassConstructor)"},
      {128, "glowing orb (DS_StatObjConstructor)"},
      {129, "flower on its stem (DS_FlowerConstructor)"},
      {130, "electric discharge image strip (DS_DischargeConstructor)"},
      // Screen effects and the pictures they sample.
      {8, "noise that tiles: the fire's flicker (DS_FireFX noiseLink)"},
      {75, "background copy effect (DS_BackgroundCopy)"},
      {76, "light effect: brightness and blended light picture (DS_LightFX, DS_LightFX_II)"},
      {78, "pattern brush effect (DS_PatternBrush)"},
      {88, "underwater effect (DS_UnderwaterFX)"},
      {89, "water bump map: slope of rippled water (DS_WaterFX bumpLink)"},
      {90, "water effect (DS_WaterFX)"},
      {92, "fire effect (DS_FireFX)"},
      {93, "fire pattern: flame tongues over a hot base (DS_FireFX patternLink)"},
      {2016, "sound item icon for editors (DS_WAV_Constructor, DS_MP3_Constructor)"},
  };
  const auto it = table.find(id);
  return it == table.end() ? std::string_view() : it->second;
}

std::shared_ptr<const ResourceModule> OpenCommonModule(const std::optional<std::filesystem::path>& pack,
                                                       std::string* error) {
  // A pack given by the caller is the only one tried: if it cannot be read the result is null,
  // with no fallback to the default module.
  if (pack) {
    std::optional<ResourceModule> module = ReadResourcePack(*pack, error);
    if (!module) return nullptr;
    return std::make_shared<const ResourceModule>(std::move(*module));
  }
  std::shared_ptr<const ResourceModule> module = LoadModule(ToUtf8(ds_string(kCommonModule)));
  // LoadModule is not handed the error string, so the reason is filled in here. On this path the
  // caller may pass a null error.
  if (!module && error) {
    *error = "no common_res.pack beside the tool or in the data directories (give one with --pack FILE)";
  }
  return module;
}

namespace {

// Tells the picture format from the leading bytes. Each length test stands before the indexing, so
// an empty or very short entry is not read past its end. An empty result means that none of the
// three signatures matched.
std::string PictureFormat(std::span<const std::uint8_t> b) {
  if (b.size() >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return "PNG";
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return "JPEG";
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return "BMP";
  return "";
}

}  // namespace

std::vector<ModuleEntry> ListModule(const ResourceModule& module) {
  std::vector<ModuleEntry> out;
  for (const auto& [key, bytes] : module.Entries()) {
    ModuleEntry e;
    e.id = key.id;
    e.bytes = bytes.size();
    e.purpose = std::string(ModulePurpose(key.id));
    // The type is tested before the bytes, so an RCDATA entry is listed as an effect file whatever
    // its data begins with.
    if (key.type == kResTypeRcData) {
      e.kind = "effect file";
    } else if (const std::string format = PictureFormat(bytes); !format.empty()) {
      e.kind = "picture (" + format + ")";
      const auto image = gfx::DecodeImage(bytes);
      // A picture that fails to decode keeps its kind but leaves the width at 0, which
      // ModuleListing prints as "-".
      if (image.ok()) {
        e.width = image.value.width;
        e.height = image.value.height;
      }
    } else if (bytes.size() >= 4 && bytes[0] == 'x' && bytes[1] == 'o' && bytes[2] == 'f' && bytes[3] == ' ') {
      e.kind = "mesh (.x)";
    } else {
      e.kind = "data (" + key.type + ")";
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::string ModuleListing(const std::vector<ModuleEntry>& entries) {
  std::string out = "id    kind             size        bytes    for\n";
  for (const ModuleEntry& e : entries) {
    char line[160];
    const std::string size = e.width ? std::to_string(e.width) + " x " + std::to_string(e.height) : "-";
    // The purpose is appended outside the fixed buffer, so its length does not matter; snprintf
    // cuts the columns before it if they ever exceed 159 characters.
    std::snprintf(line, sizeof line, "%-5u %-16s %-11s %-8zu ", e.id, e.kind.c_str(), size.c_str(), e.bytes);
    out += line;
    out += e.purpose.empty() ? "-" : e.purpose;
    out += "\n";
  }
  out += "\nLink one from a scene with {\"module\": ID} where a link {\"path\", \"value\"} goes;\n"
         "the player reads it from the common module, so the scene need not embed it.\n";
  return out;
}

void ExpandModuleLinks(nlohmann::ordered_json& json) {
  if (json.is_object()) {
    // Only an object with this single key and a non-negative integer is a short link: {"module":
    // 6} becomes the common module's path with value 6. With a second key, a negative number or a
    // string, the object is kept and its members are searched instead.
    if (json.size() == 1 && json.contains("module") && json["module"].is_number_unsigned()) {
      const auto id = json["module"].get<std::uint64_t>();
      json = nlohmann::ordered_json{{"path", ToUtf8(ds_string(kCommonModule))}, {"value", id}};
      return;
    }
    for (auto& item : json.items()) ExpandModuleLinks(item.value());
  } else if (json.is_array()) {
    for (auto& element : json) ExpandModuleLinks(element);
  }
}

}  // namespace vel::scenetool
