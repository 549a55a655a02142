// The POSIX file boundary: platform::Files over file descriptors. Owns every
// descriptor it hands out and closes them all when it goes; knows nothing of
// the DOS layer's codes, which services/dos_files maps from OsError.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"

namespace quiln::platform {

// Whose files are taken on trust, and how they may lie. One table of rules
// for every file read back on trust, the policy choosing among them.
struct TrustPolicy {
  uid_t user = 0;         // the owner trusted
  bool root_too = false;  // root's files too (one set up for every user)
  bool one_name = false;  // no second hard link (a name someone else made)
};
// The program's own files read back (the launch files): the effective
// user's alone, under one name.
TrustPolicy OwnFilePolicy();
// A file that holds a secret or says who may do what (the settings file):
// the effective user's or root's.
TrustPolicy ProtectedFilePolicy();
// Why a file of this status (from fstat, or lstat for a link) is not to be
// trusted under `policy`; kNone when it is. Others must not be able to
// write it, whoever owns it.
OwnFileFault Trust(const struct stat& st, const TrustPolicy& policy);

class PosixFiles final : public Files {
 public:
  PosixFiles() = default;
  ~PosixFiles() override;  // closes every handle still open
  PosixFiles(const PosixFiles&) = delete;
  PosixFiles& operator=(const PosixFiles&) = delete;

  // Read and write without creating or truncating; a clear owner-write bit or
  // a directory gives kAccessDenied.
  OsResult<Handle> open_read_write(const std::string& path) override;
  // Read only; a directory gives kAccessDenied.
  OsResult<Handle> open_read(const std::string& path) override;
  // A new file, mode 0600; an existing name gives kExists.
  OsResult<Handle> create_exclusive(const std::string& path) override;
  OsResult<Handle> open_own_file(const std::string& path, OwnFileFault& fault) override;
  ProtectedFile read_protected(const std::string& path, std::size_t limit) override;
  // Fills `into` unless the file ends first; the count says how far it got.
  OsResult<std::size_t> read(Handle h, std::span<char> into) override;
  // Writes all of `bytes` or reports why not, with the count written so far.
  OsResult<std::size_t> write(Handle h, std::span<const char> bytes) override;
  OsError seek(Handle h, std::int64_t position) override;  // from the start
  OsResult<std::int64_t> size(Handle h) override;          // position unchanged
  OsError close(Handle h) override;

  EntryKind kind(const std::string& path) override;  // follows symbolic links
  bool owned_by_user(const std::string& path) override;
  bool entry_exists(const std::string& path) override;  // lstat: links are not followed
  OsResult<std::vector<std::string>> list_directory(const std::string& path) override;
  std::optional<std::vector<std::string>> small_directory(const std::string& path,
                                                          std::size_t limit) override;
  OsError remove(const std::string& path) override;  // files only
  OsResult<std::string> current_directory() override;
  OsError change_directory(const std::string& path) override;
  std::size_t max_path() const override;  // PATH_MAX

  std::size_t open_count() const { return open_.size(); }

 private:
  OsResult<Handle> open_with(const std::string& path, int flags, bool need_owner_write,
                             unsigned mode = 0644);
  // `st`: the descriptor as it was looked at on opening (none: not looked at).
  OsResult<Handle> Register(int fd, const struct stat* st);
  bool owns(Handle h) const { return open_.count(h) != 0; }

  struct OpenFile {
    // A regular file's size as it was opened, while nothing has been read,
    // written or moved through the handle since.
    std::optional<std::int64_t> untouched_size;
  };
  std::map<Handle, OpenFile> open_;
};

}  // namespace quiln::platform
