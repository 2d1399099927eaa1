// The screen effects' readers in the scene-item family. DS_UnderwaterFX is
// no item of its own in documents: backgrounds embed it.
#include "document/class_registry.h"
#include "effects/screen_effects.h"

namespace vel {

VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_WavesFX);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_BackgroundCopy);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_PatternBrush);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_PatternBrushC);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_LightFX);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_LightFX_II);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_WaterFX);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FireFX);

void LinkEffectClasses() { (void)&vel_class_reader_DS_WavesFX; }

}  // namespace vel
