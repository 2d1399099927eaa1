#pragma once
// Binds the canvas's resource source to the current document resource
// manager. Include it only where the manager is linked (the render host);
// the canvas library itself never refers to the manager.
#include "canvas/resource_source.h"
#include "docres/doc_res_manager.h"

namespace vel {

inline void UseDocumentResources() {
  CanvasResourceSource source;
  source.textureSet = [](const DS_ImageFileLink& link) -> const TextureSet* {
    DS_DocResManager* manager = DS_DocResManager::Current();
    return manager ? &manager->GetTextureSet(link) : nullptr;
  };
  source.resetDevice = [] {
    if (DS_DocResManager* manager = DS_DocResManager::Current()) manager->OnResetDevice();
  };
  SetCanvasResourceSource(std::move(source));
}

}  // namespace vel
