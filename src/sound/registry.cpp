// The sound items' readers in the scene-item family.
#include "document/class_registry.h"
#include "sound/sound_items.h"

namespace vel {

VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_WAV_Constructor);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_MP3_Constructor);

void LinkSoundClasses() {}

}  // namespace vel
