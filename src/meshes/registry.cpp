// The mesh objects' readers in the scene-item family.
#include "document/class_registry.h"
#include "meshes/mesh_objects.h"

namespace vel {

VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_ButterflyConstructor);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_ClockConstructor);
VEL_REGISTER_CLASS(DS_ABObj_Constructor, DS_3D_in_2D_array_Constructor);

void LinkMeshClasses() {}

}  // namespace vel
