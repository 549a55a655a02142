// The fast text-file reader. The one buffer lives from a count to ReadLines;
// a failed count leaves none behind.
#include "services/fastfile.h"

#include <utility>

#include "services/strrest.h"
#include "services/textutil.h"

namespace quiln::services {

std::optional<std::string> FastFile::ReadFileBytes(const std::string& name) {
  return Load(dos_.OpenRead(name));
}

// Reads the whole of an opened file and closes it.
std::optional<std::string> FastFile::Load(std::int16_t handle) {
  if (handle < 0) return std::nullopt;
  std::int16_t code = dos::kOk;
  std::string bytes;
  const std::int32_t size = dos_.FileSize(handle);
  if (size < 0) {
    code = dos_.last_error();
  } else if (size > kMaxFileBytes) {
    code = dos::kOutOfMemory;
  } else if (size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    dos_.Read(handle, bytes);
    code = dos_.last_error();
  }
  dos_.Close(handle);
  // A failed close leaves its own code; only a good one makes way for what
  // went wrong before it.
  if (!dos_.error_state()) dos_.set_error(code);
  if (dos_.error_state()) return std::nullopt;
  return bytes;
}

std::int16_t FastFile::CountLines(const std::string& name) {
  buffer_.clear();
  // Read-only: the menu shell never writes a menu file, and a system-wide menu
  // the user may read but not write (root's 0644, a kiosk's 0444) must open.
  std::optional<std::string> bytes = Load(dos_.OpenRead(name));
  if (!bytes) return 0;
  return CountBytes(std::move(*bytes));
}

std::int16_t FastFile::CountBytes(std::string bytes) {
  buffer_.clear();
  std::int16_t code = dos::kOk;
  int count = 0;
  if (bytes.empty()) {
    code = dos::kPastEnd;
  } else if (bytes.size() > static_cast<std::size_t>(kMaxFileBytes)) {
    code = dos::kOutOfMemory;
  } else {
    count = services::CountLines(bytes);
    if (count > kMaxLines || LongestLine(bytes) > kMaxTextLength) code = dos::kOutOfStringSpace;
  }
  dos_.set_error(code);
  if (code != dos::kOk) return 0;
  buffer_ = std::move(bytes);
  return static_cast<std::int16_t>(count);
}

void FastFile::ReadLines(std::vector<std::string>& lines) {
  RestoreStrings(dos_, lines, buffer_);
  std::string().swap(buffer_);
}

}  // namespace quiln::services
