// The menu signature. The table is built at compile time from the polynomial.
#include "shell/signature.h"

#include <array>

namespace quiln::shell {
namespace {

constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint16_t>((crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1);
    }
    table[i] = crc;
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0xC0C1 && kTable[2] == 0xC181);

}  // namespace

std::uint16_t Crc16Arc(std::string_view bytes, std::uint16_t crc) {
  for (const char c : bytes) {
    crc = static_cast<std::uint16_t>((crc >> 8) ^
                                     kTable[(crc ^ static_cast<std::uint8_t>(c)) & 0xFFu]);
  }
  return crc;
}

std::uint16_t LinesCrc(const std::vector<std::string>& lines) {
  std::uint16_t crc = 0;
  for (const std::string& line : lines) crc = Crc16Arc(line, crc);
  return crc;
}

std::string SignatureText(std::uint16_t crc) {
  return std::to_string(crc >> 8) + std::to_string(crc & 0xFFu);
}

std::string ComputeMenuSignature(services::FastFile& reader, const std::string& name) {
  const std::int16_t count = reader.CountLines(name);
  std::vector<std::string> lines(static_cast<std::size_t>(count > 0 ? count : 0));
  // After a failed count nothing is loaded; the count's code stays for the caller.
  if (count > 0) reader.ReadLines(lines);
  return SignatureText(LinesCrc(lines));
}

}  // namespace quiln::shell
