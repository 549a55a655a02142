// DOS text files the shell writes and reads for itself: one value per line,
// CR LF line ends, one byte 26 at the end; integers with a sign position and
// a trailing blank. Each object owns its one open file (writer) or the bytes
// read (reader); errors go to the DOS file layer's last error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/dos_files.h"

namespace quiln::services {

class TextFileWriter {
 public:
  // Creates `name` exclusively: an existing file is never replaced (58).
  TextFileWriter(DosFiles& dos, const std::string& name);
  // Closes without the end byte if Close() was not called; keeps the layer's
  // last error code as it was.
  ~TextFileWriter();
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;

  bool ok() const { return error_ == 0; }  // no error so far
  std::int16_t error() const { return error_; }
  // The text, then CR LF unless `line_end` is false. Nothing after an error.
  void WriteLine(std::string_view text, bool line_end = true);
  // " 2 " or "-2 ", then CR LF.
  void WriteInteger(std::int16_t value);
  // Writes the byte 26 and closes; returns the first error code met (0 if
  // none) and leaves it as the layer's last error code.
  std::int16_t Close();
  // WriteLine(text, false) and Close() with the text and the end byte in one
  // write, for a file whose every byte is known at once.
  std::int16_t CloseAfter(std::string_view text);
  // Every byte written so far, in order.
  const std::string& written() const { return written_; }

 private:
  void Put(const std::string& bytes);

  DosFiles& dos_;
  std::string written_;
  std::int16_t handle_ = -1;
  std::int16_t error_ = 0;
};

class TextFileReader {
 public:
  // Reads the whole file (opened for reading only) up to its first byte 26;
  // check ok(), the layer's code says why not.
  TextFileReader(DosFiles& dos, const std::string& name);
  // The same over bytes already read (through a descriptor that was checked).
  explicit TextFileReader(std::string bytes);
  bool ok() const { return ok_; }
  // The next number, skipping blanks and line ends before it, and the
  // blanks and one line end after it; only its low 16 bits are kept. nullopt
  // when the file ends first ("Input past end of file").
  std::optional<std::int16_t> ReadInteger();
  // The rest of the current line without its line end; nullopt at the end.
  std::optional<std::string> ReadLine();

 private:
  void SkipLineEnd();

  std::string bytes_;
  std::size_t pos_ = 0;
  bool ok_ = false;
};

// One integer's line as WriteInteger writes it, for a file built whole
// before its one write.
std::string IntegerLine(std::int16_t value);

// Removes the file of exactly this name; the code is 0 when none exists.
void DeleteFile(DosFiles& dos, const std::string& name);

}  // namespace quiln::services
