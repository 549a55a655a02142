// errno to the platform's portable error kinds: the one table every POSIX
// module of the platform uses.
#pragma once

#include <string>

#include "platform/files.h"

namespace quiln::platform {

// The kind of failure `err` stands for. With the path that failed, ENOENT is
// told apart: the file is missing (kNotFound) or a directory on the way is
// (kPathNotFound).
OsError OsErrorFromErrno(int err, const std::string& path);
// Without a path an ENOENT is taken as the file itself missing.
OsError OsErrorFromErrno(int err);

}  // namespace quiln::platform
