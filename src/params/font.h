#pragma once
// The font of a text item: what the text object turns into a font.
#include <cstdint>

#include "document/ds_string.h"
#include "params/media_param.h"

namespace vel {

class FontMediaParam : public MediaParam {
 public:
  std::int32_t height = 32;
  std::int32_t weight = 700;  // 700 is bold
  std::int32_t italic = 0;    // non-zero for italic
  ds_string faceName = u"Arial";
};

}  // namespace vel
