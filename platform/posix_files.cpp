// PosixFiles: descriptors, errno and stat turned into platform::Files. Stops
// at the boundary: no name resolution and no DOS codes here.
#include "platform/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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

PosixFiles::~PosixFiles() {
  for (const Handle h : open_) ::close(h);
}

OsResult<Files::Handle> PosixFiles::open_with(const std::string& path, int flags,
                                              bool need_owner_write) {
  if (HasNul(path)) return {-1, OsError::kOther};
  int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0644);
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

OsResult<Files::Handle> PosixFiles::create_exclusive(const std::string& path) {
  return open_with(path, O_RDWR | O_CREAT | O_EXCL, false);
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
