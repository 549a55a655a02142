// PosixFiles: descriptors, errno and stat turned into platform::Files. Stops
// at the boundary: no name resolution and no DOS codes here.
#include "platform/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/posix_errno.h"
#include "platform/posix_fd.h"

namespace quiln::platform {
namespace {

// Handles 0-4 are the DOS standard handles, which no caller may ever close:
// a handle is its descriptor's number plus this, so no descriptor need be
// moved above them.
constexpr int kFirstHandle = 5;

bool HasNul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

int Descriptor(Files::Handle h) {
  return h - kFirstHandle;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Blocking reads again, once what was opened is known to be no FIFO. Of
// the flags F_SETFL sets, OpenNoFollow gives only O_NONBLOCK, so setting
// none clears it without a call to read them first. A regular file's reads
// never wait, whatever the flag says: it is left as it is there.
void BlockingAgain(int fd, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, 0);
}

// Opens `path` for reading and never through a symbolic link or into a
// wait (a FIFO), with the fault when what lies there is no file to read.
int OpenNoFollow(const std::string& path, OwnFileFault& fault) {
  fault = OwnFileFault::kNone;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == ELOOP) fault = OwnFileFault::kSymlink;
  if (fd < 0 && errno == ENXIO) fault = OwnFileFault::kNotRegular;  // a socket
  return fd;
}

// The settings file's words for a fault, with what makes it one.
std::string ProtectedRefusal(OwnFileFault fault, const struct stat& st) {
  switch (fault) {
    case OwnFileFault::kSymlink:
      return "is a symbolic link (name the file itself)";
    case OwnFileFault::kNotRegular:
      return S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file";
    case OwnFileFault::kOtherOwner:
      return "is owned by another user (uid " + std::to_string(st.st_uid) +
             "), neither you nor root";
    case OwnFileFault::kOthersMayWrite: {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      return std::string("may be written by others than its owner (mode ") + mode + ")";
    }
    case OwnFileFault::kLinked:
    case OwnFileFault::kNone:
      break;
  }
  return OwnFileFaultText(fault);
}

// Opens a protected file for reading: the descriptor, or -1 with `out`
// saying why (missing, or the refusal).
int OpenProtected(const std::string& path, ProtectedFile& out) {
  if (HasNul(path)) {
    out.refusal = "has a NUL byte in its name";
    return -1;
  }
  OwnFileFault fault = OwnFileFault::kNone;
  const int fd = OpenNoFollow(path, fault);
  if (fd >= 0) return fd;
  const int e = errno;
  if (fault != OwnFileFault::kNone) {
    out.refusal = ProtectedRefusal(fault, {});
  } else if (e == ENOENT) {
    out.missing = true;
  } else {
    out.refusal = std::string("cannot be opened (") + std::strerror(e) + ")";
  }
  return -1;
}

}  // namespace

TrustPolicy OwnFilePolicy() {
  return TrustPolicy{::geteuid(), false, true};
}

TrustPolicy ProtectedFilePolicy() {
  return TrustPolicy{::geteuid(), true, false};
}

OwnFileFault Trust(const struct stat& st, const TrustPolicy& policy) {
  if (S_ISLNK(st.st_mode)) return OwnFileFault::kSymlink;
  if (!S_ISREG(st.st_mode)) return OwnFileFault::kNotRegular;
  if (st.st_uid != policy.user && !(policy.root_too && st.st_uid == 0)) {
    return OwnFileFault::kOtherOwner;
  }
  if (policy.one_name && st.st_nlink != 1) return OwnFileFault::kLinked;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return OwnFileFault::kOthersMayWrite;
  return OwnFileFault::kNone;
}

PosixFiles::~PosixFiles() {
  for (const auto& [h, file] : open_) ::close(Descriptor(h));
}

OsResult<Files::Handle> PosixFiles::open_with(const std::string& path, int flags,
                                              bool need_owner_write, unsigned mode) {
  if (HasNul(path)) return {-1, OsError::kOther};
  int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(mode));
  if (fd < 0) return {-1, OsErrorFromErrno(errno, path)};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const OsError e = OsErrorFromErrno(errno);
    ::close(fd);
    return {-1, e};
  }
  // Root may write anything, so the read-only attribute is the owner-write bit.
  if (S_ISDIR(st.st_mode) || (need_owner_write && (st.st_mode & S_IWUSR) == 0)) {
    ::close(fd);
    return {-1, OsError::kAccessDenied};
  }
  return Register(fd, &st);
}

OsResult<Files::Handle> PosixFiles::Register(int fd, const struct stat* st) {
  const Handle h = fd + kFirstHandle;
  // Only a regular file's size is its length.
  open_[h].untouched_size = st != nullptr && S_ISREG(st->st_mode)
                                ? std::optional<std::int64_t>(st->st_size)
                                : std::nullopt;
  return {h, OsError::kNone};
}

OsResult<Files::Handle> PosixFiles::open_read_write(const std::string& path) {
  return open_with(path, O_RDWR, true);
}

OsResult<Files::Handle> PosixFiles::open_read(const std::string& path) {
  return open_with(path, O_RDONLY, false);
}

// Launch files tell what the user runs and where they are: no one else reads
// them. O_EXCL never follows a link, dangling or not.
// What the create made is a new file, so there is nothing to examine.
OsResult<Files::Handle> PosixFiles::create_exclusive(const std::string& path) {
  if (HasNul(path)) return {-1, OsError::kOther};
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return {-1, OsErrorFromErrno(errno, path)};
  struct stat made {};  // what O_EXCL made: a regular file, empty
  made.st_mode = S_IFREG | 0600;
  return Register(fd, &made);
}

OsResult<Files::Handle> PosixFiles::open_own_file(const std::string& path, OwnFileFault& fault) {
  fault = OwnFileFault::kNone;
  if (HasNul(path)) return {-1, OsError::kOther};
  const int fd = OpenNoFollow(path, fault);
  if (fd < 0) {
    if (fault != OwnFileFault::kNone) return {-1, OsError::kAccessDenied};
    return {-1, OsErrorFromErrno(errno, path)};
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const OsError e = OsErrorFromErrno(errno);
    ::close(fd);
    return {-1, e};
  }
  fault = Trust(st, OwnFilePolicy());
  if (fault != OwnFileFault::kNone) {
    ::close(fd);
    return {-1, OsError::kAccessDenied};
  }
  BlockingAgain(fd, st);
  return Register(fd, &st);
}

ProtectedFile PosixFiles::read_protected(const std::string& path, std::size_t limit) {
  ProtectedFile out;
  const int fd = OpenProtected(path, out);
  if (fd < 0) return out;
  struct stat st {};
  const bool examined = ::fstat(fd, &st) == 0;
  const int examine_error = errno;
  const OsResult<Handle> h = Register(fd, examined ? &st : nullptr);
  struct Closer {
    PosixFiles& files;
    Handle h;
    ~Closer() { files.close(h); }
  } closer{*this, h.value};
  if (!examined) {
    errno = examine_error;
    out.refusal = std::string("cannot be examined (") + std::strerror(errno) + ")";
    return out;
  }
  if (S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3)) {
    return out;  // /dev/null, the usual way to say "no settings": empty
  }
  const std::string too_large = "is larger than " + std::to_string(limit / 1024) + " KiB";
  const OwnFileFault fault = Trust(st, ProtectedFilePolicy());
  if (fault != OwnFileFault::kNone) {
    out.refusal = ProtectedRefusal(fault, st);
    return out;
  }
  BlockingAgain(fd, st);
  auto all = read_all(h.value, limit);
  if (!all.ok()) {
    out.refusal = all.error == OsError::kTooLarge
                      ? too_large
                      : std::string("cannot be read (") + std::strerror(errno) + ")";
    return out;
  }
  out.users_own = st.st_uid != 0;  // the owner is the user or root by now
  out.bytes = std::move(all.value);
  return out;
}

OsResult<std::size_t> PosixFiles::read(Handle h, std::span<char> into) {
  const auto it = open_.find(h);
  if (it == open_.end()) return {0, OsError::kBadHandle};
  // Read from the start of a file whose size was seen at the open, what
  // reaches that size is all there was: no further call to hear so.
  const std::optional<std::int64_t> seen = std::exchange(it->second.untouched_size, std::nullopt);
  const std::size_t whole = seen && *seen > 0 ? static_cast<std::size_t>(*seen) : SIZE_MAX;
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t n = ::read(Descriptor(h), into.data() + done, into.size() - done);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return {done, OsErrorFromErrno(errno)};
    }
    done += static_cast<std::size_t>(n);
    if (done >= whole) break;
  }
  return {done, OsError::kNone};
}

OsResult<std::size_t> PosixFiles::write(Handle h, std::span<const char> bytes) {
  const auto it = open_.find(h);
  if (it == open_.end()) return {0, OsError::kBadHandle};
  it->second.untouched_size.reset();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(Descriptor(h), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {done, OsErrorFromErrno(errno)};
    }
    if (n == 0) return {done, OsError::kNoSpace};
    done += static_cast<std::size_t>(n);
  }
  return {done, OsError::kNone};
}

OsError PosixFiles::seek(Handle h, std::int64_t position) {
  const auto it = open_.find(h);
  if (it == open_.end()) return OsError::kBadHandle;
  if (position < 0) return OsError::kOther;
  // Nothing has moved a descriptor just opened from its start.
  if (position == 0 && it->second.untouched_size) return OsError::kNone;
  it->second.untouched_size.reset();
  if (::lseek(Descriptor(h), static_cast<off_t>(position), SEEK_SET) < 0)
    return OsErrorFromErrno(errno);
  return OsError::kNone;
}

OsResult<std::int64_t> PosixFiles::size(Handle h) {
  const auto it = open_.find(h);
  if (it == open_.end()) return {-1, OsError::kBadHandle};
  // Looked at as it was opened, with nothing done to it since.
  if (it->second.untouched_size) return {*it->second.untouched_size, OsError::kNone};
  struct stat st {};
  if (::fstat(Descriptor(h), &st) != 0) return {-1, OsErrorFromErrno(errno)};
  return {static_cast<std::int64_t>(st.st_size), OsError::kNone};
}

OsError PosixFiles::close(Handle h) {
  if (!owns(h)) return OsError::kBadHandle;
  open_.erase(h);
  // The descriptor is gone even when close reports an error, so never retry.
  if (::close(Descriptor(h)) != 0 && errno != EINTR) return OsErrorFromErrno(errno);
  return OsError::kNone;
}

EntryKind PosixFiles::kind(const std::string& path) {
  if (path.empty() || HasNul(path)) return EntryKind::kNone;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return EntryKind::kNone;
  if (S_ISREG(st.st_mode)) return EntryKind::kFile;
  if (S_ISDIR(st.st_mode)) return EntryKind::kDirectory;
  return EntryKind::kOther;
}

bool PosixFiles::owned_by_user(const std::string& path) {
  if (path.empty() || HasNul(path)) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

bool PosixFiles::entry_exists(const std::string& path) {
  if (path.empty() || HasNul(path)) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The directory's size (what its entries take on disk) says first whether
// reading it could cost more than a few calls; the read buffer bounds it
// where that size says little.
std::optional<std::vector<std::string>> PosixFiles::small_directory(const std::string& path,
                                                                    std::size_t limit) {
  const std::string dir = path.empty() ? "." : path;
  // The look at the directory's size stays: a large hashed directory's
  // first read costs as much as the entries it gives, a stat nothing.
  struct stat st {};
  if (HasNul(dir) || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_size < 0 ||
      static_cast<std::size_t>(st.st_size) > limit) {
    return std::nullopt;
  }
  const Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  // Twice the limit: one read takes a small directory whole, and a second
  // must find the end; a read over the limit (a file system whose size
  // says little) ends it too.
  const std::size_t room = 2 * limit;
  const auto buffer = std::make_unique_for_overwrite<char[]>(room);
  std::vector<std::string> names;
  for (int reads = 0; reads < 2; ++reads) {
    const ssize_t n = ::getdents64(fd.get(), buffer.get(), room);
    if (n < 0) return std::nullopt;
    if (n == 0) return names;
    if (static_cast<std::size_t>(n) > limit) return std::nullopt;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
      at += entry->d_reclen;
    }
  }
  return std::nullopt;  // more than one read's worth after all
}

OsResult<std::vector<std::string>> PosixFiles::list_directory(const std::string& path) {
  const std::string dir = path.empty() ? "." : path;
  if (HasNul(dir)) return {{}, OsError::kOther};
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOTDIR) return {{}, OsError::kPathNotFound};
    // A missing directory is a missing path, whatever lies above it.
    return {{}, errno == ENOENT ? OsError::kPathNotFound : OsErrorFromErrno(errno, dir)};
  }
  std::unique_ptr<DIR, DirCloser> stream(::fdopendir(fd));
  if (!stream) {
    const OsError e = OsErrorFromErrno(errno);
    ::close(fd);
    return {{}, e};
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(stream.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  if (errno != 0) return {{}, OsErrorFromErrno(errno)};
  std::sort(names.begin(), names.end());
  return {std::move(names), OsError::kNone};
}

OsError PosixFiles::remove(const std::string& path) {
  if (HasNul(path)) return OsError::kOther;
  if (::unlink(path.c_str()) != 0) return OsErrorFromErrno(errno, path);
  return OsError::kNone;
}

OsResult<std::string> PosixFiles::current_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(buffer.find('\0'));
      return {buffer, OsError::kNone};
    }
    if (errno != ERANGE) return {"", OsErrorFromErrno(errno)};
    buffer.assign(buffer.size() * 2, '\0');
  }
}

OsError PosixFiles::change_directory(const std::string& path) {
  if (HasNul(path)) return OsError::kOther;
  if (::chdir(path.c_str()) != 0) return OsErrorFromErrno(errno, path);
  return OsError::kNone;
}

std::size_t PosixFiles::max_path() const {
  return PATH_MAX;
}

}  // namespace quiln::platform
