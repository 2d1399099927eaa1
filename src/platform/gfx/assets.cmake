# Document assets on the device: pictures into textures, .x files into mesh
# records ready to draw.
vellumine_library(vellumine_gfx_assets
  SOURCES texture_loader.cpp mesh_record.cpp mesh_record_x.cpp
  DEPS vellumine_gfx vellumine_gfx_load
)
