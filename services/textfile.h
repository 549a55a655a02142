// DOS text files the shell writes and reads for itself: one value per line,
// CR LF line ends, one byte 26 at the end; integers with a sign position and
// a trailing blank. Errors go to the DOS file layer's last error code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "services/dosfile.h"

namespace quiln::services {

class TextFileWriter {
 public:
  // Creates `name` exclusively (an existing file is never replaced).
  TextFileWriter(DosFiles& dos, const std::string& name);
  ~TextFileWriter();  // closes without the end byte if Close() was not called
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;

  bool ok() const;  // no error so far
  void WriteLine(const std::string& text, bool line_end = true);
  void WriteInteger(std::int16_t value);  // " 2 " or "-2 ", then CR LF
  // Writes the byte 26 and closes; returns the first error code met (0 if none).
  std::int16_t Close();

 private:
  DosFiles& dos_;
  std::int16_t handle_ = -1;
  std::int16_t error_ = 0;
  std::string pending_;
};

class TextFileReader {
 public:
  // Reads the whole file; check ok().
  TextFileReader(DosFiles& dos, const std::string& name);
  bool ok() const { return ok_; }
  // nullopt when the file ends first ("Input past end of file").
  std::optional<std::int16_t> ReadInteger();
  std::optional<std::string> ReadLine();

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
  bool ok_ = false;
};

// Removes a file if it exists.
void DeleteFile(DosFiles& dos, const std::string& name);

}  // namespace quiln::services
