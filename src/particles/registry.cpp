// The particle systems' readers in the scene-item family.
#include "document/class_registry.h"
#include "particles/family.h"
#include "particles/flocks.h"
#include "particles/flow.h"
#include "particles/particle_system.h"

namespace vel {

// Each line enters one class in the DS_ABObj_Constructor family, so a new particle system needs a
// line of its own here.
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FishConstructor);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_BirdConstructor);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_GhostConstructor);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FlowConstructor);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_RainConstructor);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_GodRayConstructor);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_SparkleConstructor);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FogConstructor);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_LightingConstructor);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_GrassConstructor);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_StatObjConstructor);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FlowerConstructor);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_DischargeConstructor);

// The empty body is enough: a call from elsewhere makes the linker take this object file out of a
// static library, and the registrations above come in with it.
void LinkParticleSystems() {}

}  // namespace vel
