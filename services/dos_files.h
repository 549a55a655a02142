// The DOS file layer: every file and drive operation of both programs, with
// one program-wide 16-bit last error code (0 = success). Owns the error code,
// name resolution and the handles it gave out; the byte I/O itself is
// platform::Files.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "platform/files.h"

namespace quiln::services {

// Codes of the layer, as its callers test them.
namespace dos {
inline constexpr std::int16_t kOk = 0;
inline constexpr std::int16_t kIllegalFunctionCall = 5;  // an argument out of range
inline constexpr std::int16_t kOutOfMemory = 7;
inline constexpr std::int16_t kOutOfStringSpace = 14;
inline constexpr std::int16_t kBadHandle = 52;
inline constexpr std::int16_t kFileNotFound = 53;
inline constexpr std::int16_t kIoError = 57;
inline constexpr std::int16_t kFileExists = 58;
inline constexpr std::int16_t kDiskFull = 61;
inline constexpr std::int16_t kPastEnd = 62;
inline constexpr std::int16_t kBadFileName = 64;
inline constexpr std::int16_t kTooManyFiles = 67;
inline constexpr std::int16_t kWriteProtected = 70;  // "Permission denied"
inline constexpr std::int16_t kDriveNotReady = 71;
inline constexpr std::int16_t kAccessError = 75;  // "Path/File access error"
inline constexpr std::int16_t kPathNotFound = 76;
inline constexpr std::int16_t kZeroLength = 83;
inline constexpr std::int16_t kLockViolation = 85;
inline constexpr std::int16_t kSharingViolation = 86;                 // file busy
inline constexpr std::int16_t kPermissionDenied = kSharingViolation;  // older name
inline constexpr std::int16_t kTooFewElements = 100;
inline constexpr std::int16_t kUnknown = 127;
}  // namespace dos

// The standard text of a code ("Disk full", "Path/File access error", ...).
std::string ErrorText(std::int16_t code);
// The layer's code for a platform failure (design.md's errno table).
std::int16_t CodeFor(platform::OsError error);

class DosFiles {
 public:
  explicit DosFiles(platform::Files& files);
  ~DosFiles();  // closes anything still open
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  std::int16_t last_error() const { return last_error_; }
  bool error_state() const { return last_error_ != 0; }
  void set_error(std::int16_t code) { last_error_ = code; }

  // The existing path a name stands for: as given when it exists, else as
  // the user typed it (`typed`: the same name in its original letter case,
  // before the command tail was put in capitals), else each component
  // matched without regard to a-z case (exact first, then the first in byte
  // order), which is the only step that lists a directory. When only the
  // last component is unmatched, the resolved directories are kept with that
  // component as given; when a directory is unmatched the name comes back
  // unchanged. Does not touch the error code.
  std::string Resolve(const std::string& name, const std::string& typed = "");

  // The path of a file (not a directory) that matches; "?" and "*" may
  // appear in the last component. No match leaves the code at 0; a missing
  // directory is 76.
  std::optional<std::string> FindFile(const std::string& name, const std::string& typed = "");
  std::int16_t Open(const std::string& name);      // read/write; -1 on failure
  std::int16_t OpenRead(const std::string& name);  // read only; -1 on failure
  // A new file; an existing one (of exactly this name) fails with 58.
  std::int16_t CreateNew(const std::string& name);
  std::int32_t FileSize(std::int16_t handle);  // -1 on failure
  // Reads exactly buffer.size() bytes from the current position.
  void Read(std::int16_t handle, std::string& buffer);
  // The whole file (platform::Files::read_all); nullopt with the code set on
  // failure, 7 for a file of more than `limit` bytes.
  std::optional<std::string> ReadAll(std::int16_t handle, std::size_t limit);
  void Close(std::int16_t handle);  // handles 0-4 are refused with 52
  // Removes the file of exactly this name (never a case-folded guess).
  void Delete(const std::string& name);

  std::string CurrentDrive();                              // "" on POSIX
  std::string CurrentDirectory(const std::string& drive);  // absolute; "" on failure
  std::string VolumeLabel(const std::string& drive);       // "" with 53 on POSIX

  // The scrambler's three operations.
  void ReadString(std::int16_t handle, std::string& buffer);         // 83 empty, 62 short
  void WriteString(std::int16_t handle, const std::string& buffer);  // 83 empty, 61 short
  void SetPosition(std::int16_t handle, std::int32_t position);      // 52 for handle 0

  platform::Files& files() { return files_; }

 private:
  bool NameOk(const std::string& name);  // sets 64 when it is not
  // Resolve, with the kind of what it found when it looked at it (kNone
  // when it did not, or found nothing).
  std::string Resolve(const std::string& name, const std::string& typed, platform::EntryKind& kind);
  template <class OpenFn>
  platform::OsResult<platform::Files::Handle> OpenResolved(const std::string& name, OpenFn open);
  std::int16_t Adopt(platform::OsResult<platform::Files::Handle> opened);
  void ReadInto(std::int16_t handle, std::string& buffer);

  platform::Files& files_;
  std::int16_t last_error_ = 0;
  std::set<std::int16_t> handles_;
};

}  // namespace quiln::services
