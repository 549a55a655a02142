// Test doubles for the file boundary: a Files that forwards to a real one,
// counts every call and fails chosen calls; and a temporary directory.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/test_doubles.h"

namespace quiln::testing_files {

namespace fs = std::filesystem;

// A fresh directory under the system temporary directory, removed at the end.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("seal_" + std::to_string(std::random_device{}()) + "_" +
                                         std::to_string(std::random_device{}()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string Path(const std::string& name) const { return (path_ / name).string(); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Bytes 0, 1, 2, ... 250, 0, ... : no two neighbouring blocks look alike.
inline std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

class FaultyFiles : public tests::ForwardingFiles {
 public:
  explicit FaultyFiles(platform::Files& inner) : ForwardingFiles(inner) {}

  // The nth call (from 1) of a kind fails with `error`; 0 means never.
  int fail_read_at = 0, fail_write_at = 0, fail_seek_at = 0;
  OsError error = OsError::kIo;
  // The nth close still closes (as POSIX close does) but reports `close_error`.
  int fail_close_at = 0;
  OsError close_error = OsError::kIo;
  // The nth write stores only half its bytes and reports that count.
  int short_write_at = 0;

  int opens = 0, reads = 0, writes = 0, seeks = 0, closes = 0, kinds = 0, lists = 0;
  std::vector<std::size_t> write_sizes;

  OsResult<Handle> open_read_write(const std::string& p) override {
    ++opens;
    return ForwardingFiles::open_read_write(p);
  }
  OsResult<Handle> open_read(const std::string& p) override {
    ++opens;
    return ForwardingFiles::open_read(p);
  }
  OsResult<Handle> create_exclusive(const std::string& p) override {
    ++opens;
    return ForwardingFiles::create_exclusive(p);
  }
  OsResult<std::size_t> read(Handle h, std::span<char> into) override {
    if (++reads == fail_read_at) return {0, error};
    return ForwardingFiles::read(h, into);
  }
  OsResult<std::size_t> write(Handle h, std::span<const char> bytes) override {
    ++writes;
    if (writes == fail_write_at) return {0, error};
    write_sizes.push_back(bytes.size());
    if (writes == short_write_at) return ForwardingFiles::write(h, bytes.first(bytes.size() / 2));
    return ForwardingFiles::write(h, bytes);
  }
  OsError seek(Handle h, std::int64_t position) override {
    if (++seeks == fail_seek_at) return error;
    return ForwardingFiles::seek(h, position);
  }
  OsError close(Handle h) override {
    const OsError closed = ForwardingFiles::close(h);
    if (++closes == fail_close_at) return close_error;
    return closed;
  }
  platform::EntryKind kind(const std::string& p) override {
    ++kinds;
    return ForwardingFiles::kind(p);
  }
  bool entry_exists(const std::string& p) override {
    ++kinds;
    return ForwardingFiles::entry_exists(p);
  }
  OsResult<std::vector<std::string>> list_directory(const std::string& p) override {
    ++lists;
    return ForwardingFiles::list_directory(p);
  }

  // Any call at all that asks the platform about a name.
  int name_calls() const { return opens + kinds + lists; }
};

}  // namespace quiln::testing_files
