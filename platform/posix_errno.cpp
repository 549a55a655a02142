// errno to OsError, for every POSIX module of the platform.
#include "platform/posix_errno.h"

#include <sys/stat.h>

#include <cerrno>

namespace quiln::platform {
namespace {

std::string ParentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// ENOENT means "file not found" only when the directory it should be in exists.
OsError OsErrorFromErrno(int err, const std::string& path) {
  switch (err) {
    case 0:
      return OsError::kNone;
    case ENOENT: {
      struct stat st {};
      const std::string parent = ParentOf(path);
      if (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return OsError::kNotFound;
      return OsError::kPathNotFound;
    }
    case ENOTDIR:
      return OsError::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return OsError::kAccessDenied;
    case EROFS:
      return OsError::kReadOnlyFs;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return OsError::kNoSpace;
    case EIO:
      return OsError::kIo;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return OsError::kNoDevice;
    case EMFILE:
    case ENFILE:
      return OsError::kTooManyOpen;
    case ENAMETOOLONG:
      return OsError::kNameTooLong;
    case ETXTBSY:
    case EBUSY:
      return OsError::kBusy;
    case EEXIST:
      return OsError::kExists;
    case EBADF:
      return OsError::kBadHandle;
    default:
      return OsError::kOther;
  }
}

OsError OsErrorFromErrno(int err) {
  // Without a path an ENOENT cannot be told apart; it is the file itself.
  return err == ENOENT ? OsError::kNotFound : OsErrorFromErrno(err, "/");
}

}  // namespace quiln::platform
