// The words the field functions cannot give: a one-line summary per class
// and, where a field's name does not say it, its meaning, unit and range.
// The reference page is generated from these and the recorded fields; a test
// fails when a registered class has no summary here.
#include <map>
#include <utility>

#include "tools/scene/catalog.h"

namespace vel::scenetool {

namespace {

// Holds the sentences that ClassSummary hands out, keyed by the class name as a scene stores it.
// There is no alias or base class step: DS_PatternBrushC plays as DS_PatternBrush but still needs
// its own entry, because a lookup tries just the one name it is given. Describing another class
// takes one more line in this table and no change to the lookup code. Helper levels such as
// DS_TimeLineControl or DS_BoundControl have field meanings in the second table but no summary
// here.
const std::map<std::string_view, std::string_view>& Summaries() {
  // A function-local static is built when the function is first called, so a lookup made while
  // other globals are still being initialised finds a complete table, and threads racing on the
  // first call wait for one construction. Keys and texts are views that own nothing. That works
  // because they refer to string literals, which last as long as the program; an entry made from a
  // temporary std::string would dangle. A repeated key is no compile error: the map keeps one
  // entry for it and drops the other.
  static const std::map<std::string_view, std::string_view> table{
      {"DS_SlideShow_Light", "The slide show: the slides in the order they play, and audio files for the playlist."},
      {"DS_DocResManager",
       "The embedded files: pictures (and their frame times), other files, mask pictures by GUID."},
      {"DS_SlideContainer", "One slide: its picture (the canvas), its items and its show and fade times."},
      {"DS_2D_Light", "The slide's picture, fitted to the screen, and a camera that can pan and zoom over it."},
      {"DS_BirdConstructor", "Birds: a flock that keeps flying at least 0.7 of its largest speed."},
      {"DS_DischargeConstructor", "An electric discharge: a placed sprite whose image-strip frames flicker at random."},
      {"DS_FishConstructor", "Fish: a flock swimming about inside the bounds, turning at the edges."},
      {"DS_FlowConstructor", "A directed flow (petals, leaves, snow): sprites drift along an angle with a sideways sway."},
      {"DS_FlowerConstructor", "A flower: a placed sprite that sways about its foot."},
      {"DS_FogConstructor", "Fog banks that drift, bounce at the bounds, turn slowly and twinkle."},
      {"DS_GhostConstructor", "Ghosts: fish that appear and vanish with the time line, each time at a new place."},
      {"DS_GodRayConstructor", "Light shafts across the whole height that drift sideways and twinkle."},
      {"DS_GrassConstructor", "Grass: blades standing on the upper bound, leaning in a wave across the screen."},
      {"DS_MP3_Constructor",
       "An MP3 sound embedded in the item, played from the start while the time line shows the item. Listed in a slide's \"soundItems\", which stop when the slide is left."},
      {"DS_WAV_Constructor",
       "A WAV sound from the document's files: looping while always visible, else once per visible phase. Listed in a slide's \"soundItems\", which stop when the slide is left."},
      {"DS_LightingConstructor",
       "Lightning: bolts flash at random places; the pause between them comes from the time line's hidden range."},
      {"DS_RainConstructor", "Rain: a fast flow of drops that are placed anew by their twinkle, not at the edges."},
      {"DS_SparkleConstructor", "Sparkles: slowly drifting points of light that swell as they twinkle."},
      {"DS_StatObjConstructor", "A static object: one sprite placed in a rectangle and turned by an angle."},
      // Mesh objects.
      {"DS_ButterflyConstructor", "Butterflies: 3D meshes that fly, flap their wings and wander inside the bounds."},
      {"DS_ClockConstructor", "An analogue clock: a dial and three hands that show the local time."},
      {"DS_3D_in_2D_array_Constructor", "Falling leaves: copies of an embedded mesh drifting along an angle and tumbling."},
      // Screen effects.
      {"DS_WavesFX", "Waves: a sine wave travelling across the picture or the scene drawn so far, at an angle."},
      {"DS_BackgroundCopy", "The picture or the scene drawn again with an offset (an offset of a whole picture mirrors it)."},
      {"DS_PatternBrush", "A pattern picture (possibly animated) tiled over the picture, rotated, scaled, mirrored and shifted."},
      {"DS_PatternBrushC", "The pattern brush stored under its second name; it plays as DS_PatternBrush."},
      {"DS_LightFX", "Light: the picture made brighter by a pulsing, on/off or flickering amount."},
      {"DS_LightFX_II", "A light picture (the mask) laid over the scene in a colour, with a blend mode and a pulse."},
      {"DS_WaterFX", "Water: a moving bump-mapped surface with directional waves, a highlight and a colour."},
      {"DS_FireFX", "Fire: flames rising in a region of four corners, drawn on an 8 x 8 grid."},
  };
  // The table must be returned by reference. ClassSummary calls this function separately for find
  // and for end, and the two iterators may be compared only if they belong to the same map. With a
  // return by value each call would make a new copy, and the found iterator would point into one
  // already destroyed.
  return table;
}

using FieldKey = std::pair<std::string_view, std::string_view>;

// Holds the texts for FieldMeaning, keyed by level and field together because a field name alone
// is ambiguous: "speed" is a pan rate under DSM_Camera, a percentage under DS_BaseSpriteProp,
// pixels per second under DS_FlowConstructor and a clock rate under DS_FX_Constructor. The level
// is the part of an object that the field is recorded under, which need not be the concrete class.
// Settings shared by many items are therefore described once: transparency stands under
// DS_BaseSpriteProp and is not repeated for fish, fog or rain.
const std::map<FieldKey, std::string_view>& Meanings() {
  // Units differ between neighbouring entries, so each text has to name its own: time line
  // durations are hundredths of a second (250 is 2.5 s), its intervals are whole seconds of cycle
  // time, and bound fades are milliseconds. Neutral values differ too: speedPercent runs at real
  // time at 50, the sprite speed at 100. Factors apply to the stored number: a camera speed of 25
  // gives 25 x 0.02 = 0.5 segments a second, a wave period of 100 gives 0.001 + 0.05 = 0.051
  // picture heights, and a fire density of 100 gives 1 - 1 = 0 added heat.
  static const std::map<FieldKey, std::string_view> table{
      // The document root and resources.
      {{"DS_SlideShow_Light", "slides"}, "The slides (DS_SlideContainer objects), played in order and then from the first."},
      {{"DS_SlideShow_Light", "audioFiles"}, "Sound files for the playlist: DS_AudioFile objects {name, data}."},
      {{"DS_DocResManager", "pictures"},
       "Embedded pictures: {path, value, files: [{file: {name, path}}]}. A link names a picture by the same "
       "path and value. Several files make a multi-frame picture."},
      {{"DS_DocResManager", "frameTimes"}, "Display times of multi-frame pictures: {path, value, times: [{seconds}]}."},
      {{"DS_DocResManager", "files"}, "Embedded files that are not pictures (effects, meshes), keyed like pictures."},
      {{"DS_DocResManager", "guids"}, "Mask pictures stored under a GUID: {guid, name, flag, data}."},
      // Slides.
      {{"DS_SlideContainer", "fadeInSeconds"}, "Seconds the slide takes to fade in from black."},
      {{"DS_SlideContainer", "fadeOutSeconds"}, "Seconds the slide takes to fade out to black."},
      {{"DS_SlideContainer", "showSeconds"},
       "Seconds the slide shows between its fades."},
      {{"DS_SlideContainer", "reservedValue"}, "Unused; keep 0."},
      {{"DS_SlideContainer", "name"}, "A name for the author; not shown."},
      {{"DS_SlideContainer", "cyclePeriod"}, "Length of the slide's cycle clock, in hundredths of a second."},
      {{"DS_SlideContainer", "canvas"}, "The slide's picture: one DS_2D_Light object."},
      {{"DS_SlideContainer", "items"}, "The items drawn over the picture, first one at the back: scene item objects."},
      {{"DS_SlideContainer", "soundItems"}, "Sound items of the slide (DS_WAV_Constructor, DS_MP3_Constructor): enabled while the slide shows."},
      // Canvas and camera.
      {{"DS_2D_Light", "imageLink"}, "The slide's picture: a link to an entry of resources.pictures (or a module picture)."},
      {{"DS_2D_Light", "camera"}, "The camera over the picture: one DSM_Camera object."},
      {{"DSM_Camera", "enabled"}, "1: the camera pans slowly between random points; 0: still."},
      {{"DSM_Camera", "zoom"}, "Zoom while the camera moves, in percent of the fitted picture (120 = 1.2 times)."},
      {{"DSM_Camera", "speed"}, "Pan speed: 50 is one pan segment a second; the speed is value x 0.02."},
      {{"DSM_Camera", "borderLink"}, "The texture of the letterbox bars in the Fit position (module picture 6)."},
      // Every scene item.
      {{"DS_ABObj_Constructor", "name"}, "A name for the author; not shown."},
      {{"DS_TimeLineControl", "mode"},
       "0: always visible; 1: cycles visible, fade out, hidden, fade in with the durations below; "
       "2: visible in the listed intervals."},
      {{"DS_TimeLineControl", "speedMode"},
       "How the visibility acts: 0 counts only for the particle count; 1 fades the colour; 2 also slows the "
       "item's clock as it fades."},
      {{"DS_TimeLineControl", "hiddenDuration.min"}, "Shortest hidden phase, in hundredths of a second (mode 1)."},
      {{"DS_TimeLineControl", "hiddenDuration.max"}, "Longest hidden phase, in hundredths of a second; the length is drawn at random."},
      {{"DS_TimeLineControl", "visibleDuration.min"}, "Shortest visible phase, in hundredths of a second (mode 1)."},
      {{"DS_TimeLineControl", "visibleDuration.max"}, "Longest visible phase, in hundredths of a second."},
      {{"DS_TimeLineControl", "fadeIn"}, "Fade-in time, in hundredths of a second."},
      {{"DS_TimeLineControl", "fadeOut"}, "Fade-out time, in hundredths of a second."},
      {{"DS_TimeLineControl", "intervals"},
       "Mode 2: visibility intervals {start, end, fadeInEnd, fadeOutStart}, in seconds of cycle time; "
       "an interval that overlaps or touches an earlier one is dropped."},
      {{"DS_ViewObjCtrl", "bounds.left"}, "Left bound in pixels: computed from leftFraction when the scene loads."},
      {{"DS_ViewObjCtrl", "bounds.right"}, "Right bound in pixels, from rightFraction."},
      {{"DS_ViewObjCtrl", "bounds.lower"}, "Lower bound in pixels (smaller y, the top of the picture), from lowerFraction."},
      {{"DS_ViewObjCtrl", "bounds.upper"}, "Upper bound in pixels (larger y, the bottom of the picture), from upperFraction."},
      {{"DS_ViewObjCtrl", "bounds.extraA"}, "Unused by the bounds; keep 0."},
      {{"DS_ViewObjCtrl", "bounds.extraB"}, "Unused by the bounds; keep 0."},
      {{"DS_ViewObjCtrl", "leftFraction"}, "Left edge of the item's bounds as a fraction of the picture's width, 0 to 1."},
      {{"DS_ViewObjCtrl", "rightFraction"}, "Right edge as a fraction of the width, 0 to 1, above leftFraction."},
      {{"DS_ViewObjCtrl", "lowerFraction"},
       "Top edge as a fraction of the picture's height, 0 to 1 (y grows downwards)."},
      {{"DS_ViewObjCtrl", "upperFraction"}, "Bottom edge as a fraction of the height, 0 to 1, above lowerFraction."},
      {{"DS_ViewObjCtrl", "viewFlag"}, "Kept by the item classes that set it; no effect on drawing."},
      {{"DS_ViewObjCtrl", "speedPercent"}, "The item clock's speed: 50 is real time, 100 twice as fast, 0 stopped."},
      // Sprite properties of every particle system.
      {{"DS_BaseSpriteProp", "particleCount"}, "Number of sprites."},
      {{"DS_BaseSpriteProp", "spriteSize"}, "Sprite size in pixels of the picture (the larger side of the sprite). New items start at 0, which draws nothing: set it."},
      {{"DS_BaseSpriteProp", "transparency"}, "Percent, 0 (opaque) to 100 (invisible)."},
      {{"DS_BaseSpriteProp", "additive"}, "1: sprites add their light (glows); 0: ordinary alpha blending."},
      {{"DS_BaseSpriteProp", "colour"},
       "Tint as a COLORREF: red in the low byte, 0x00BBGGRR (white 16777215, pure red 255, pure blue 16711680)."},
      {{"DS_BaseSpriteProp", "twinkleRate"},
       "How fast each sprite's fade runs between alphaMin and alphaMax, per second of item clock (0: no twinkle)."},
      {{"DS_BaseSpriteProp", "alphaMin"}, "Lowest fade of a twinkling sprite, 0 to 1."},
      {{"DS_BaseSpriteProp", "alphaMax"}, "Highest fade of a twinkling sprite, 0 to 1; 0 hides the sprites."},
      {{"DS_BaseSpriteProp", "scaleMin"}, "Smallest random scale of a sprite, times spriteSize."},
      {{"DS_BaseSpriteProp", "scaleMax"}, "Largest random scale of a sprite, times spriteSize."},
      {{"DS_BaseSpriteProp", "texture"}, "The sprite picture: a link to resources.pictures or a module picture."},
      {{"DS_BaseSpriteProp", "secondTextureLink"},
       "An optional second picture drawn as a second pass (lightning's glow); {\"path\": \"\", \"value\": 0} for none."},
      {{"DS_BaseSpriteProp", "spareCount"}, "Kept with the sprite settings; no effect on drawing. Keep 1."},
      {{"DS_BaseSpriteProp", "spareTime"}, "Kept with the sprite settings; no effect on drawing. Keep 0."},
      {{"DS_BaseSpriteProp", "frameCount"}, "Frames side by side in the sprite picture (an image strip); 1 for a still picture."},
      {{"DS_BaseSpriteProp", "framesPerSecond"}, "Frame rate of an image strip."},
      {{"DS_BaseSpriteProp", "animated"}, "true: the image strip's frames play."},
      {{"DS_BaseSpriteProp", "textureMode"}, "0: the texture is a picture or an image strip; 1: a multi-frame module animation."},
      {{"DS_BaseSpriteProp", "flipU"}, "1: sprites mirrored left to right."},
      {{"DS_BaseSpriteProp", "flipV"}, "1: sprites mirrored top to bottom."},
      {{"DS_BaseSpriteProp", "staticLayout"}, "1: the sprite quads are built once (for sprites that never move)."},
      {{"DS_BaseSpriteProp", "speed"}, "Animation speed in percent: 100 plays multi-frame pictures at their own times."},
      // Flows and rain.
      {{"DS_FlowConstructor", "angle"}, "Flow direction in degrees: 0 to the right, 90 upwards, 180 to the left, 270 downwards."},
      {{"DS_FlowConstructor", "spread"}, "Sideways drift: up to value x 3 pixels per second across the flow."},
      {{"DS_FlowConstructor", "swayFrequency"}, "How often a sprite may pick a new sideways drift: value x 0.25 times a second (0: never)."},
      {{"DS_FlowConstructor", "speed"}, "Flow speed in pixels per second."},
      {{"DS_FlowConstructor", "orientation"},
       "Sprite orientation: 0 upright, 1 along the flow, 2 mirrored by x, 3 mirrored by y."},
      {{"DS_FlowConstructor", "lowerBound"}, "What the top edge does with sprites: a DS_BoundControl."},
      {{"DS_FlowConstructor", "upperBound"}, "What the bottom edge does with sprites: a DS_BoundControl."},
      {{"DS_FlowConstructor", "leftBound"}, "What the left edge does with sprites: a DS_BoundControl."},
      {{"DS_FlowConstructor", "rightBound"}, "What the right edge does with sprites: a DS_BoundControl."},
      {{"DS_BoundControl", "mode"}, "0: wrap round to the opposite edge; 1: reflect; 2: wait outside and come back."},
      {{"DS_BoundControl", "fadeOutMs"}, "Fade-out before a wrap, in milliseconds."},
      {{"DS_BoundControl", "fadeInMs"}, "Fade-in after a wrap or a wait, in milliseconds."},
      {{"DS_BoundControl", "minHoldMs"}, "Shortest wait outside (mode 2), in milliseconds."},
      {{"DS_BoundControl", "maxHoldMs"}, "Longest wait outside (mode 2), in milliseconds."},
      // Sounds.
      {{"DS_Sound_Ctrl", "volume"}, "Loudness 0-100; 100 is the file's own level, 0 about -40 dB (MP3) or -50 dB (WAV)."},
      {{"DS_Sound_Ctrl", "pan"}, "Balance 0-100: 0 left, 50 centre, 100 right."},
      {{"DS_Sound_Ctrl", "legacyMode"}, "Versions 1-2 only: the time line's mode."},
      {{"DS_Sound_Ctrl", "legacyHiddenSeconds"}, "Versions 1-2 only: the hidden phase, whole seconds."},
      {{"DS_Sound_Ctrl", "legacyVisibleSeconds"}, "Versions 1-2 only: the visible phase, whole seconds."},
      {{"DS_WAV_Constructor", "wavFile"},
       "The WAV file (8- or 16-bit PCM, mono or stereo) among the document's files. Its length sets the visible phase."},
      {{"DS_MP3_Constructor", "file"}, "The MP3 file's bytes, embedded. Its length in whole seconds sets the visible phase."},
      // Flocks, fog, rays, grass, static objects.
      {{"DS_FishConstructor", "speedX"}, "Largest horizontal speed, pixels per second."},
      {{"DS_FishConstructor", "speedY"}, "Largest vertical speed, pixels per second."},
      {{"DS_FogConstructor", "speedX"}, "Largest horizontal drift, pixels per second."},
      {{"DS_FogConstructor", "speedY"}, "Largest vertical drift, pixels per second."},
      {{"DS_GodRayConstructor", "rayAngle"}, "Lean of the shafts in degrees; 90 and 270 stand upright."},
      {{"DS_GrassConstructor", "sway"}, "Largest lean of a blade, degrees."},
      {{"DS_FlowerConstructor", "sway"}, "Largest lean of the flower, degrees."},
      {{"DS_StatObjConstructor", "placement.left"}, "Computed from the centre and the sprite's size when the scene loads."},
      {{"DS_StatObjConstructor", "placement.right"}, "Computed, as left."},
      {{"DS_StatObjConstructor", "placement.lower"}, "Computed, as left."},
      {{"DS_StatObjConstructor", "placement.upper"}, "Computed, as left."},
      {{"DS_StatObjConstructor", "placement.extraA"}, "The sprite's centre x in picture pixels."},
      {{"DS_StatObjConstructor", "placement.extraB"}, "The sprite's centre y in picture pixels (y grows downwards)."},
      {{"DS_StatObjConstructor", "rotation"}, "Turn of the sprite in degrees, clockwise on the screen."},
      // Mesh objects.
      {{"DS_3D_Obj_Ctrl", "count"}, "Number of instances (butterflies, clocks); at most 1000."},
      {{"DS_3D_Obj_Ctrl", "size"}, "Butterflies: scale in percent (100 = wings 50 pixels across); clock: diameter in pixels."},
      {{"DS_3D_Obj_Ctrl", "imageLink"}, "Texture of the second mesh: the wings (module picture 73), or the clock's dial (71)."},
      {{"DS_3D_Obj_Ctrl", "meshLink"}, "The second mesh: the wing (module mesh 69), or the clock's disc (70)."},
      {{"DS_ButterflyConstructor", "bodyImageLink"}, "Texture of the body (module picture 6)."},
      {{"DS_ButterflyConstructor", "bodyMeshLink"}, "The body mesh (module mesh 68)."},
      {{"DS_ButterflyConstructor", "paramA"}, "Kept for the editor; no effect in playback."},
      {{"DS_ButterflyConstructor", "paramB"}, "Kept for the editor; no effect in playback."},
      {{"DS_ButterflyConstructor", "wingScale"}, "Scale of both wings (1 = as modelled)."},
      {{"DS_ClockConstructor", "placement.left"}, "Computed from the centre and the size when the scene loads."},
      {{"DS_ClockConstructor", "placement.right"}, "Computed, as left."},
      {{"DS_ClockConstructor", "placement.lower"}, "Computed, as left."},
      {{"DS_ClockConstructor", "placement.upper"}, "Computed, as left."},
      {{"DS_ClockConstructor", "placement.extraA"}, "The clock's centre x in picture pixels."},
      {{"DS_ClockConstructor", "placement.extraB"}, "The clock's centre y in picture pixels (y grows downwards)."},
      {{"DS_ClockConstructor", "handsImageLink"}, "Texture of the hands (module picture 72)."},
      {{"DS_3D_in_2D_array_Constructor", "itemName"}, "The item's name, stored twice; keep it equal to the name below."},
      {{"DS_3D_in_2D_array_Constructor", "count"}, "Number of leaves; at most 5000."},
      {{"DS_3D_in_2D_array_Constructor", "meshData"}, "The leaf: an embedded DirectX .x mesh file."},
      {{"DS_3D_in_2D_array_Constructor", "textureData"}, "The leaf's texture: an embedded picture."},
      {{"DS_3D_in_2D_array_Constructor", "itemSize"}, "Diameter of a leaf in pixels."},
      {{"DS_3D_in_2D_array_Constructor", "streamSpeed"}, "Speed along the angle: a leaf moves about 5 times this in pixels per second (3.5 to 6.5 times)."},
      {{"DS_3D_in_2D_array_Constructor", "sway"}, "Sideways drift and the wide tumble; 0 for none."},
      {{"DS_3D_in_2D_array_Constructor", "swayChange"}, "How often a leaf's drift changes; 0 never."},
      {{"DS_3D_in_2D_array_Constructor", "spin"}, "Speed of the tumble; 0 holds the leaves' turn."},
      {{"DS_3D_in_2D_array_Constructor", "angle"}, "Direction of the stream in degrees: 0 right, 90 up, 270 down the picture."},
      // Screen effects: the shared level and the members.
      {{"DS_FX_Constructor", "speed"}, "The effect clock's rate; its accumulated distance is the effect's phase."},
      {{"DS_FX_Constructor", "mode"}, "0: the effect works on the picture (technique Main); nonzero: on the scene drawn so far (MainFX)."},
      {{"DS_FX_Constructor", "mask.guid"}, "The mask picture among the document's pictures by GUID; its alpha weights the effect."},
      {{"DS_FX_Constructor", "effect"}, "The effect file; a new item links the common module's effect of its class."},
      {{"DS_FX_Constructor", "scale"}, "Overall scale S of the effect's coordinates: S = value x 0.02 (50 is 1)."},
      {{"DS_FX_Constructor", "quad"}, "Four corners in picture pixels, for effects that draw a region (the fire)."},
      {{"DS_FX_Constructor", "reservedOption"}, "Kept; no effect in playback."},
      {{"DS_WavesFX", "amplitude"}, "Wave height: value x 0.00025 texture units."},
      {{"DS_WavesFX", "period"}, "Wave length: 0.001 + value x 0.0005 picture heights."},
      {{"DS_WavesFX", "angle"}, "Direction of travel in degrees."},
      {{"DS_WavesFX", "alongDirection"}, "0: the displacement is across the travel direction; nonzero: along it."},
      {{"DS_BackgroundCopy", "area.extraA"}, "The copy's x offset in picture pixels."},
      {{"DS_BackgroundCopy", "area.extraB"}, "The copy's y offset in picture pixels."},
      {{"DS_BackgroundCopy", "shiftX"}, "Nonzero: a whole picture width is added to the x offset (the copy is mirrored)."},
      {{"DS_BackgroundCopy", "shiftY"}, "Nonzero: a whole picture height is added to the y offset (the copy is mirrored)."},
      {{"DS_PatternBrush", "patternScale"}, "Size of one tile relative to the pattern's pixels: value x 0.01."},
      {{"DS_PatternBrush", "offsetX"}, "Pattern shift in x: value x -0.01 tiles."},
      {{"DS_PatternBrush", "offsetY"}, "Pattern shift in y: value x 0.01 tiles."},
      {{"DS_LightFX", "intensity"}, "Strength: value x 0.01."},
      {{"DS_LightFX", "pulseMode"}, "0 smooth pulse, 1 on/off pulse, 2 and above flicker."},
      {{"DS_LightFX_II", "intensity"}, "Strength (the light colour's alpha): value x 0.01."},
      {{"DS_LightFX_II", "pulseMode"}, "0 steady, 1 smooth pulse, 2 on/off pulse, 3 flicker; other values steady."},
      {{"DS_LightFX_II", "blendMode"}, "0 normal, 1 screen, 2 colour dodge, 3 sum; another value keeps the effect's technique."},
      {{"DS_WaterFX", "curveFactor"}, "Shapes the surface (value x 0.0001): smaller waves towards the top of the picture."},
      {{"DS_WaterFX", "bumpStrength"}, "How far the bump map moves the picture: value x 0.001 texture units."},
      {{"DS_WaterFX", "angle"}, "Wave direction in degrees."},
      {{"DS_WaterFX", "shadows"}, "How much the wave troughs darken: value x 0.01."},
      {{"DS_WaterFX", "lightHeight"}, "Height of the light over the surface: value x 0.1."},
      {{"DS_FireFX", "color1"}, "Colour where the fire is hottest."},
      {{"DS_FireFX", "color2"}, "Colour at the fire's edge."},
      {{"DS_FireFX", "density"}, "Added to the heat at full visibility: value x 0.01 - 1 (100 is the pattern's own)."},
      {{"DS_FireFX", "brightness"}, "The flames' strength at full visibility: value x 0.02."},
      {{"DS_FireFX", "patternWidth"}, "The pattern spans 1 / (value x 0.01) times across the region."},
      {{"DS_FireFX", "reservedMode"}, "Kept; no effect in playback."},
  };
  // FieldMeaning relies on getting the same map from both of its calls, as ClassSummary does with
  // the other table. The reference is const, so callers cannot add or alter a meaning at run time,
  // and once the table is built, lookups from several threads only read it.
  return table;
}

}  // namespace

// Looks up one class by its exact, case-sensitive name. The result refers to a literal and not to
// the argument, so the caller may free the name it passed and keep the summary. "DS_FireFX" gives
// its sentence; "FireFX" or "ds_firefx" gives an empty view.
std::string_view ClassSummary(std::string_view className) {
  // The map's key type is string_view, so the search compares characters directly and no
  // std::string is built for the name. The argument needs to stay alive only until find returns.
  const auto it = Summaries().find(className);
  // An unknown name is an ordinary result, not an error. No entry in the table has an empty text,
  // so an empty view means exactly that the class is not listed. A default view also has a null
  // data pointer: test it with empty() or copy it into a std::string, and do not pass data() to
  // code that expects a C string.
  return it == Summaries().end() ? std::string_view() : it->second;
}

// Finds the meaning of a field at exactly the level given; it does not go on to a base or a nested
// level when that fails. For a fish's transparency the caller must ask for {"DS_BaseSpriteProp",
// "transparency"}, since {"DS_FishConstructor", "transparency"} finds nothing, while the fish's
// own "speedX" is found under DS_FishConstructor. Both parameters have the same type, so swapping
// them still compiles and just yields an empty view.
std::string_view FieldMeaning(std::string_view level, std::string_view field) {
  // The braces build a FieldKey from the two views without copying text. Pairs compare by level
  // first and by field second, and both must match in full. A dotted name is one flat key and is
  // not split at the dot: "bounds.left" under DS_ViewObjCtrl is found, but "bounds" alone is not.
  // In the same way the four corners of an effect share the single key "quad", so a longer name
  // for one corner would find nothing.
  const auto it = Meanings().find({level, field});
  // Empty here means that no note is recorded for the pair, which is normal for a field whose name
  // already explains it, so a caller should leave the meaning out and not treat it as a failure. A
  // misspelt level or field looks just the same. When a field is renamed where it is recorded, its
  // key in the table has to change with it, or its meaning silently disappears from the results.
  return it == Meanings().end() ? std::string_view() : it->second;
}

}  // namespace vel::scenetool
