// The file scrambler: one XOR pass, in place, that both scrambles and
// unscrambles. Owns the block layout of the scrambled form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/dosfile.h"

namespace quiln::scrambler {

// XORs buffer byte j with key byte (j mod key length), from key byte 0.
void XorString(std::string& buffer, std::string_view key);
// The effective key: key XOR the built-in mixing constant.
std::string EffectiveKey(std::string_view key);
// First block length for a file of `size` bytes and a key of `key_length`.
std::int16_t FirstBlockLength(std::int32_t size, int key_length);
struct Block {
  std::int32_t offset;
  std::int32_t length;
};
std::vector<Block> BlockLayout(std::int32_t size, int key_length);

// One pass over a file; the outcome is the layer's last error code, which a
// failed read, seek or write keeps past the close.
void ScrambleFile(services::DosFiles& dos, const std::string& name, std::string_view key);
// The same pass over bytes in memory.
void ScrambleBytes(std::string& bytes, std::string_view key);

}  // namespace quiln::scrambler
