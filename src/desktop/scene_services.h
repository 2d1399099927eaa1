#pragma once
// Connects the scene's seams to the real services once the program has them:
// pictures and effects from the current document resource manager, effect
// passes run by the effect object.
namespace vel {

void InstallSceneServices();

}  // namespace vel
