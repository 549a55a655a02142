// The fast text-file reader: a whole file in one read, cut into lines in
// memory. Owns the file buffer between CountLines and ReadLines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/dosfile.h"

namespace quiln::services {

class FastFile {
 public:
  explicit FastFile(DosFiles& dos) : dos_(dos) {}
  // Loads the file and returns its line count; 0 with the last error code set
  // on failure.
  std::int16_t CountLines(const std::string& name);
  // Cuts the loaded file into `lines` (index 0 is line 1) and releases the
  // buffer. Sets code 100 and leaves `lines` alone when it is too short.
  void ReadLines(std::vector<std::string>& lines);

 private:
  DosFiles& dos_;
  std::string buffer_;
};

}  // namespace quiln::services
