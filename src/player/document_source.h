#pragma once
// Where the player's scene document comes from: a file named on the command
// line, or the document the executable carries (resource "DDS" 107).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vel {

// False (with a reason) when the named file cannot be read. A player without
// an embedded document gives an empty vector: loading then reports the format
// error the start-up chain shows.
bool LoadPlayerDocument(const std::optional<std::string>& file, std::vector<std::uint8_t>& out,
                        std::string* error);

}  // namespace vel
