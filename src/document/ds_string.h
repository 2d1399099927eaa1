#pragma once
// The system's wide string: UTF-16 code units, as stored in scene documents.
#include <string>
#include <string_view>

namespace vel {

using ds_string = std::u16string;

// UTF-8 <-> UTF-16 conversions for text that crosses into the rest of the
// program (file names, JSON, messages). Invalid sequences become U+FFFD.
std::string ToUtf8(std::u16string_view s);
ds_string FromUtf8(std::string_view s);

}  // namespace vel
