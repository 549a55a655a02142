// The file boundary: byte files and directories by path, with failures as
// portable error kinds. The DOS file layer (services/) maps these to its codes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quiln::platform {

enum class OsError : std::uint8_t {
  kNone,
  kNotFound,      // ENOENT on the last component
  kPathNotFound,  // ENOENT/ENOTDIR on a directory on the way
  kAccessDenied,  // EACCES, EPERM, EISDIR, owner-write bit clear
  kReadOnlyFs,    // EROFS
  kNoSpace,       // ENOSPC
  kIo,            // EIO
  kNoDevice,      // ENXIO, ENODEV, ENOMEDIUM
  kTooManyOpen,   // EMFILE, ENFILE
  kNameTooLong,   // ENAMETOOLONG
  kBusy,          // ETXTBSY, EBUSY
  kExists,        // EEXIST
  kBadHandle,     // a handle this Files never gave out
  kTooLarge,      // more bytes than the caller's limit
  kOther,
};

template <class T>
struct OsResult {
  T value{};
  OsError error = OsError::kNone;
  bool ok() const { return error == OsError::kNone; }
};

enum class EntryKind : std::uint8_t { kNone, kFile, kDirectory, kOther };

// Why a file this program wrote for itself is not taken back: someone else
// may have put it there.
enum class OwnFileFault : std::uint8_t {
  kNone,
  kSymlink,         // a symbolic link
  kNotRegular,      // a directory, FIFO, socket or device
  kOtherOwner,      // owned by another user
  kLinked,          // more than one name
  kOthersMayWrite,  // writable by group or others
};

inline const char* OwnFileFaultText(OwnFileFault fault) {
  switch (fault) {
    case OwnFileFault::kNone:
      return "no fault";
    case OwnFileFault::kSymlink:
      return "it is a symbolic link";
    case OwnFileFault::kNotRegular:
      return "it is not a regular file";
    case OwnFileFault::kOtherOwner:
      return "another user owns it";
    case OwnFileFault::kLinked:
      return "it has more than one name";
    case OwnFileFault::kOthersMayWrite:
      return "others may write it";
  }
  return "";
}

// A small file that holds a secret or says who may do what (the settings
// file), read only when no one but its owner, the user or root, may have
// changed it: a regular file, not a symbolic link, of at most the caller's
// limit, owned by the effective user or root and writable by no one else.
struct ProtectedFile {
  bool missing = false;    // nothing of any kind under the name
  std::string refusal;     // why it is not read ("is a symbolic link"); "" when read
  bool users_own = false;  // read, and owned by the user, who is not root
  std::string bytes;
};

class Files {
 public:
  using Handle = int;  // always > 4, so no standard handle is ever given out
  virtual ~Files() = default;
  // Opens an existing file for reading and writing. A file whose owner-write
  // bit is clear, and a directory, fail with kAccessDenied even for root.
  virtual OsResult<Handle> open_read_write(const std::string& path) = 0;
  virtual OsResult<Handle> open_read(const std::string& path) = 0;
  // Creates a new file for writing, readable and writable by its owner
  // only; an existing name (of any kind, a dangling link too) fails with
  // kExists and nothing is followed.
  virtual OsResult<Handle> create_exclusive(const std::string& path) = 0;
  // Opens for reading a file this program wrote for itself, never through a
  // symbolic link: it must be a regular file owned by the effective user,
  // with one name, that no one else may write. One that is not fails with
  // kAccessDenied and `fault` saying why (kNone for other failures).
  virtual OsResult<Handle> open_own_file(const std::string& path, OwnFileFault& fault) = 0;
  // Reads a protected file of at most `limit` bytes whole. Never hangs (a
  // FIFO is refused, not opened for a writer to come) and never reads
  // without bound (a device is refused too; /dev/null reads as empty).
  virtual ProtectedFile read_protected(const std::string& path, std::size_t limit) = 0;
  virtual OsResult<std::size_t> read(Handle h, std::span<char> into) = 0;
  virtual OsResult<std::size_t> write(Handle h, std::span<const char> bytes) = 0;
  virtual OsError seek(Handle h, std::int64_t position) = 0;
  // Size in bytes; the position is left where it was.
  virtual OsResult<std::int64_t> size(Handle h) = 0;
  virtual OsError close(Handle h) = 0;
  // The whole of an opened file, from its start, in one string. One of more
  // than `limit` bytes fails with kTooLarge: at once when its size says so,
  // else once limit + 1 bytes are in, so nothing reads without bound (a
  // device, a file still growing). The first read asks for the size and one
  // byte more, which takes a settled file in one read and sees its end in
  // the same call.
  OsResult<std::string> read_all(Handle h, std::size_t limit);

  virtual EntryKind kind(const std::string& path) = 0;
  // True when anything at all has this name, a symbolic link (dangling or
  // not) named so included: the link itself is looked at, never followed.
  virtual bool entry_exists(const std::string& path) { return kind(path) != EntryKind::kNone; }
  // True when what `path` names (a link followed) belongs to the user this
  // program runs as; false when it belongs to another or cannot be examined.
  virtual bool owned_by_user(const std::string& path) = 0;
  // Names in a directory ("" is the current one), without "." and "..".
  virtual OsResult<std::vector<std::string>> list_directory(const std::string& path) = 0;
  // The same, unsorted, but only for a directory whose entries the system
  // gives in at most `limit` bytes; nullopt for a larger one or one that
  // cannot be read, where a caller asks name by name instead. Costs a few
  // system calls whatever the directory's size.
  virtual std::optional<std::vector<std::string>> small_directory(const std::string&, std::size_t) {
    return std::nullopt;
  }
  virtual OsError remove(const std::string& path) = 0;
  virtual OsResult<std::string> current_directory() = 0;  // absolute
  virtual OsError change_directory(const std::string& path) = 0;
  // The longest path the platform accepts.
  virtual std::size_t max_path() const = 0;
};

inline OsResult<std::string> Files::read_all(Handle h, std::size_t limit) {
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  const std::size_t cap = limit + 1;
  if (const OsError e = seek(h, 0); e != OsError::kNone) return {{}, e};
  const auto sized = size(h);
  if (sized.ok() && static_cast<std::uint64_t>(sized.value) > limit) {
    return {{}, OsError::kTooLarge};
  }
  std::size_t want = sized.ok() && sized.value >= 0
                         ? std::min(cap, static_cast<std::size_t>(sized.value) + 1)
                         : std::min(cap, kChunk);
  std::string bytes;
  for (;;) {
    const std::size_t have = bytes.size();
    bytes.resize(have + want);
    const auto got = read(h, std::span<char>(bytes.data() + have, want));
    bytes.resize(have + got.value);
    if (!got.ok()) return {{}, got.error};
    if (bytes.size() > limit) return {{}, OsError::kTooLarge};
    if (got.value < want) return {std::move(bytes), OsError::kNone};
    want = std::min(cap - bytes.size(), kChunk);
  }
}

}  // namespace quiln::platform
