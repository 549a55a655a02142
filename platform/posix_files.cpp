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

#include "platform/posix_errno.h"

namespace quiln::platform {
namespace {

// Handles 0-4 are the DOS standard handles, which no caller may ever close.
constexpr int kFirstHandle = 5;

bool HasNul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

// Moves a descriptor above the standard handles; the original is closed.
int RaiseAboveStandard(int fd) {
  if (fd >= kFirstHandle) return fd;
  const int raised = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstHandle);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return raised;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

ProtectedFile ReadProtectedFile(const std::string& path, std::size_t limit) {
  ProtectedFile out;
  if (HasNul(path)) {
    out.refusal = "has a NUL byte in its name";
    return out;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT) {
      out.missing = true;
    } else if (e == ELOOP) {
      out.refusal = "is a symbolic link (name the file itself)";
    } else if (e == ENXIO) {
      out.refusal = "is not a regular file";
    } else {
      out.refusal = std::string("cannot be opened (") + std::strerror(e) + ")";
    }
    return out;
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.refusal = std::string("cannot be examined (") + std::strerror(errno) + ")";
    return out;
  }
  if (S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3)) {
    return out;  // /dev/null, the usual way to say "no settings": empty
  }
  if (S_ISDIR(st.st_mode)) {
    out.refusal = "is a directory";
  } else if (!S_ISREG(st.st_mode)) {
    out.refusal = "is not a regular file";
  } else if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    out.refusal =
        "is owned by another user (uid " + std::to_string(st.st_uid) + "), neither you nor root";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    out.refusal = std::string("may be written by others than its owner (mode ") + mode + ")";
  } else if (static_cast<std::uint64_t>(st.st_size) > limit) {
    out.refusal = "is larger than " + std::to_string(limit / 1024) + " KiB";
  }
  if (!out.refusal.empty()) return out;
  out.users_own = st.st_uid != 0;  // the owner is the user or root by now
  std::string bytes(limit + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.refusal = std::string("cannot be read (") + std::strerror(errno) + ")";
      return out;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) {
    out.refusal = "is larger than " + std::to_string(limit / 1024) + " KiB";
    return out;
  }
  bytes.resize(got);
  out.bytes = std::move(bytes);
  return out;
}

PosixFiles::~PosixFiles() {
  for (const Handle h : open_) ::close(h);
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
  return Register(fd);
}

OsResult<Files::Handle> PosixFiles::Register(int fd) {
  fd = RaiseAboveStandard(fd);
  if (fd < 0) return {-1, OsErrorFromErrno(errno)};
  open_.insert(fd);
  return {fd, OsError::kNone};
}

OsResult<Files::Handle> PosixFiles::open_read_write(const std::string& path) {
  return open_with(path, O_RDWR, true);
}

OsResult<Files::Handle> PosixFiles::open_read(const std::string& path) {
  return open_with(path, O_RDONLY, false);
}

// Launch files tell what the user runs and where they are: no one else reads
// them. O_EXCL never follows a link, dangling or not.
OsResult<Files::Handle> PosixFiles::create_exclusive(const std::string& path) {
  return open_with(path, O_RDWR | O_CREAT | O_EXCL, false, 0600);
}

OsResult<Files::Handle> PosixFiles::open_own_file(const std::string& path, OwnFileFault& fault) {
  fault = OwnFileFault::kNone;
  if (HasNul(path)) return {-1, OsError::kOther};
  // O_NONBLOCK: a FIFO put in its place must not hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP) {
      fault = OwnFileFault::kSymlink;
      return {-1, OsError::kAccessDenied};
    }
    if (errno == ENXIO) {  // a socket
      fault = OwnFileFault::kNotRegular;
      return {-1, OsError::kAccessDenied};
    }
    return {-1, OsErrorFromErrno(errno, path)};
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const OsError e = OsErrorFromErrno(errno);
    ::close(fd);
    return {-1, e};
  }
  if (!S_ISREG(st.st_mode)) {
    fault = OwnFileFault::kNotRegular;
  } else if (st.st_uid != ::geteuid()) {
    fault = OwnFileFault::kOtherOwner;
  } else if (st.st_nlink != 1) {
    fault = OwnFileFault::kLinked;
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    fault = OwnFileFault::kOthersMayWrite;
  }
  if (fault != OwnFileFault::kNone) {
    ::close(fd);
    return {-1, OsError::kAccessDenied};
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return Register(fd);
}

OsResult<std::size_t> PosixFiles::read(Handle h, std::span<char> into) {
  if (!owns(h)) return {0, OsError::kBadHandle};
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t n = ::read(h, into.data() + done, into.size() - done);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return {done, OsErrorFromErrno(errno)};
    }
    done += static_cast<std::size_t>(n);
  }
  return {done, OsError::kNone};
}

OsResult<std::size_t> PosixFiles::write(Handle h, std::span<const char> bytes) {
  if (!owns(h)) return {0, OsError::kBadHandle};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(h, bytes.data() + done, bytes.size() - done);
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
  if (!owns(h)) return OsError::kBadHandle;
  if (position < 0) return OsError::kOther;
  if (::lseek(h, static_cast<off_t>(position), SEEK_SET) < 0) return OsErrorFromErrno(errno);
  return OsError::kNone;
}

OsResult<std::int64_t> PosixFiles::size(Handle h) {
  if (!owns(h)) return {-1, OsError::kBadHandle};
  struct stat st {};
  if (::fstat(h, &st) != 0) return {-1, OsErrorFromErrno(errno)};
  return {static_cast<std::int64_t>(st.st_size), OsError::kNone};
}

OsError PosixFiles::close(Handle h) {
  if (!owns(h)) return OsError::kBadHandle;
  open_.erase(h);
  // The descriptor is gone even when close reports an error, so never retry.
  if (::close(h) != 0 && errno != EINTR) return OsErrorFromErrno(errno);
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
