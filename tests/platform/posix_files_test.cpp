// PosixFiles against a real temporary directory: handles, the read-only
// attribute, errno mapping and descriptor ownership.
#include "platform/posix_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace quiln::platform {
namespace {

namespace fs = std::filesystem;
using Handle = Files::Handle;

class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("posix_files_test_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Make(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }

  fs::path dir_;
  PosixFiles files_;
};

TEST_F(PosixFilesTest, HandlesAreAboveStandardAndReadWriteSeekSize) {
  const std::string path = Make("a.txt", "hello world");
  auto h = files_.open_read_write(path);
  ASSERT_TRUE(h.ok());
  EXPECT_GT(h.value, 4);

  std::string buf(5, ' ');
  auto r = files_.read(h.value, buf);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value, 5u);
  EXPECT_EQ(buf, "hello");

  auto size = files_.size(h.value);
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(size.value, 11);
  // size() must not have moved the position.
  r = files_.read(h.value, buf);
  EXPECT_EQ(buf, " worl");

  ASSERT_EQ(files_.seek(h.value, 0), OsError::kNone);
  const std::string up = "HELLO";
  auto w = files_.write(h.value, up);
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(w.value, 5u);

  // A short read at the end of the file is not an error; the count says so.
  ASSERT_EQ(files_.seek(h.value, 9), OsError::kNone);
  r = files_.read(h.value, buf);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value, 2u);
  EXPECT_EQ(files_.close(h.value), OsError::kNone);

  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "HELLO world");
}

// The cap is exact: a file of `limit` bytes is read whole, one byte more is
// refused; the read starts at the start wherever the handle stood; a device
// with no end (/dev/zero) stops at the cap instead of reading forever.
TEST_F(PosixFilesTest, ReadAllTakesTheWholeFileUpToItsLimit) {
  const std::string big(200000, 'x');
  struct Case {
    std::string bytes;
    std::int64_t from;
    std::size_t limit;
    OsError error;
    std::string got;
  } cases[] = {
      {"", 0, 10, OsError::kNone, ""},
      {"0123456789", 0, 10, OsError::kNone, "0123456789"},
      {"0123456789", 0, 9, OsError::kTooLarge, ""},
      {"0123456789", 4, 10, OsError::kNone, "0123456789"},
      {big, 0, big.size(), OsError::kNone, big},
      {big, 0, big.size() - 1, OsError::kTooLarge, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes, limit " << c.limit);
    auto h = files_.open_read(Make("all", c.bytes));
    ASSERT_TRUE(h.ok());
    ASSERT_EQ(files_.seek(h.value, c.from), OsError::kNone);
    const auto all = files_.read_all(h.value, c.limit);
    EXPECT_EQ(all.error, c.error);
    EXPECT_EQ(all.value, c.got);
    files_.close(h.value);
  }
  auto zero = files_.open_read("/dev/zero");
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(files_.read_all(zero.value, 1000).error, OsError::kTooLarge);
  EXPECT_EQ(files_.read_all(-7, 10).error, OsError::kBadHandle);
}

// A handle just opened answers from what the open saw; what changed on disk
// since is still read whole, and a write through the handle is its size.
TEST_F(PosixFilesTest, AFileChangedAfterItsOpenIsReadAsItIsNow) {
  const struct {
    std::string now;  // the file's bytes when it is read, after an open of "0123456789"
  } cases[] = {{"0123456789 and more written since"}, {"0123"}, {""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    const std::string path = Make("changing", "0123456789");
    auto h = files_.open_read(path);
    ASSERT_TRUE(h.ok());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.now;
    const auto all = files_.read_all(h.value, 1000);
    EXPECT_TRUE(all.ok());
    EXPECT_EQ(all.value, c.now);
    files_.close(h.value);
  }
  auto made = files_.create_exclusive(Path("new"));
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(files_.size(made.value).value, 0);
  ASSERT_TRUE(files_.write(made.value, std::string_view("abc")).ok());
  EXPECT_EQ(files_.size(made.value).value, 3);
  const auto back = files_.read_all(made.value, 10);
  EXPECT_EQ(back.value, "abc");
  files_.close(made.value);
}

TEST_F(PosixFilesTest, HandlesItNeverGaveOutAreRefused) {
  std::string buf(1, ' ');
  for (const Handle h : {0, 1, 2, 4, 99, -1}) {
    EXPECT_EQ(files_.read(h, buf).error, OsError::kBadHandle) << h;
    EXPECT_EQ(files_.write(h, buf).error, OsError::kBadHandle) << h;
    EXPECT_EQ(files_.seek(h, 0), OsError::kBadHandle) << h;
    EXPECT_EQ(files_.close(h), OsError::kBadHandle) << h;
  }
  auto h = files_.open_read(Make("b", "x"));
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(files_.close(h.value), OsError::kNone);
  EXPECT_EQ(files_.close(h.value), OsError::kBadHandle);  // no double close
}

TEST_F(PosixFilesTest, OwnerWriteBitClearIsReadOnlyEvenForRoot) {
  const std::string path = Make("ro.txt", "keep");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(files_.open_read_write(path).error, OsError::kAccessDenied);
  auto h = files_.open_read(path);
  EXPECT_TRUE(h.ok());
  EXPECT_EQ(files_.open_count(), 1u);  // the refused open left nothing behind
}

TEST_F(PosixFilesTest, DirectoriesAreAccessDenied) {
  fs::create_directory(Path("sub"));
  EXPECT_EQ(files_.open_read_write(Path("sub")).error, OsError::kAccessDenied);
  EXPECT_EQ(files_.open_read(Path("sub")).error, OsError::kAccessDenied);
  EXPECT_EQ(files_.open_count(), 0u);
}

TEST_F(PosixFilesTest, ErrorKindsOfOpen) {
  Make("file", "x");
  struct Case {
    std::string path;
    OsError want;
  };
  const Case cases[] = {
      {Path("missing"), OsError::kNotFound},
      {Path("nodir/missing"), OsError::kPathNotFound},
      {Path("file/under-a-file"), OsError::kPathNotFound},
      {Path(std::string(300, 'n')), OsError::kNameTooLong},
      {std::string("/nul\0name", 9), OsError::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(files_.open_read_write(c.path).error, c.want) << c.path;
  EXPECT_EQ(files_.create_exclusive(Path("file")).error, OsError::kExists);
  EXPECT_FALSE(fs::exists(Path("missing")));
}

TEST_F(PosixFilesTest, CreateExclusiveMakesANewEmptyFile) {
  auto h = files_.create_exclusive(Path("new"));
  ASSERT_TRUE(h.ok());
  EXPECT_GT(h.value, 4);
  EXPECT_EQ(files_.size(h.value).value, 0);
  EXPECT_EQ(files_.close(h.value), OsError::kNone);
  EXPECT_EQ(files_.kind(Path("new")), EntryKind::kFile);
}

// Launch files say what the user runs: no one else may read them, whatever
// the umask, and the exclusive create never follows a dangling link.
TEST_F(PosixFilesTest, CreateExclusiveIsOwnerOnlyAndFollowsNoLink) {
  auto h = files_.create_exclusive(Path("launch"));
  ASSERT_TRUE(h.ok());
  files_.close(h.value);
  EXPECT_EQ(fs::status(Path("launch")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(Path("elsewhere"), Path("dangling"));
  EXPECT_EQ(files_.create_exclusive(Path("dangling")).error, OsError::kExists);
  EXPECT_FALSE(fs::exists(Path("elsewhere")));
}

// Every rule of trust under both policies, for a user who is not root and
// for root: the owner, root's files, a second name, who may write.
TEST(Trust, OneTableForBothPolicies) {
  constexpr uid_t kUser = 1000;
  const auto status = [](mode_t mode, uid_t owner, nlink_t links = 1) {
    struct stat st {};
    st.st_mode = mode;
    st.st_uid = owner;
    st.st_nlink = links;
    return st;
  };
  const TrustPolicy own{kUser, false, true};
  const TrustPolicy guarded{kUser, true, false};
  const TrustPolicy roots_own{0, false, true};
  const struct {
    const char* what;
    struct stat st;
    OwnFileFault own, guarded;
  } cases[] = {
      {"the user's", status(S_IFREG | 0600, kUser), OwnFileFault::kNone, OwnFileFault::kNone},
      {"readable by all", status(S_IFREG | 0644, kUser), OwnFileFault::kNone, OwnFileFault::kNone},
      {"root's", status(S_IFREG | 0644, 0), OwnFileFault::kOtherOwner, OwnFileFault::kNone},
      {"another's", status(S_IFREG | 0600, 2000), OwnFileFault::kOtherOwner,
       OwnFileFault::kOtherOwner},
      {"two names", status(S_IFREG | 0600, kUser, 2), OwnFileFault::kLinked, OwnFileFault::kNone},
      {"group may write", status(S_IFREG | 0620, kUser), OwnFileFault::kOthersMayWrite,
       OwnFileFault::kOthersMayWrite},
      {"others may write", status(S_IFREG | 0602, kUser), OwnFileFault::kOthersMayWrite,
       OwnFileFault::kOthersMayWrite},
      {"root's, others may write", status(S_IFREG | 0666, 0), OwnFileFault::kOtherOwner,
       OwnFileFault::kOthersMayWrite},
      {"a directory", status(S_IFDIR | 0700, kUser), OwnFileFault::kNotRegular,
       OwnFileFault::kNotRegular},
      {"a FIFO", status(S_IFIFO | 0600, kUser), OwnFileFault::kNotRegular,
       OwnFileFault::kNotRegular},
      {"a device", status(S_IFCHR | 0600, kUser), OwnFileFault::kNotRegular,
       OwnFileFault::kNotRegular},
      {"a link", status(S_IFLNK | 0777, kUser), OwnFileFault::kSymlink, OwnFileFault::kSymlink},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trust(c.st, own), c.own) << c.what;
    EXPECT_EQ(Trust(c.st, guarded), c.guarded) << c.what;
  }
  // Root's own files are root's when root runs; a user's are not.
  EXPECT_EQ(Trust(status(S_IFREG | 0600, 0), roots_own), OwnFileFault::kNone);
  EXPECT_EQ(Trust(status(S_IFREG | 0600, kUser), roots_own), OwnFileFault::kOtherOwner);
  EXPECT_EQ(OwnFilePolicy().user, ::geteuid());
  EXPECT_FALSE(OwnFilePolicy().root_too);
  EXPECT_TRUE(ProtectedFilePolicy().root_too);
}

// A file of someone else's: as root one made here and given to nobody; run
// as another user (through setpriv), a file of root's, which a run as root
// cannot show refused.
std::string OthersFile(const std::string& made) {
  if (::geteuid() != 0) return "/etc/passwd";
  EXPECT_EQ(::chown(made.c_str(), 65534, 65534), 0);
  return made;
}

TEST_F(PosixFilesTest, OwnFileOpensOnlyWhatThisUserAloneCanHaveWritten) {
  const std::string own = Make("own", "mine");
  const std::string shared = Make("shared", "x");
  fs::permissions(shared, fs::perms::group_write, fs::perm_options::add);
  const std::string theirs = OthersFile(Make("theirs", "x"));
  const std::string linked = Make("linked", "x");
  fs::create_hard_link(linked, Path("second-name"));
  fs::create_symlink(own, Path("symlink"));
  fs::create_symlink(Path("nowhere"), Path("dangling"));
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directory(Path("dir"));
  const struct {
    std::string path;
    OsError error;
    OwnFileFault fault;
  } cases[] = {
      {own, OsError::kNone, OwnFileFault::kNone},
      {shared, OsError::kAccessDenied, OwnFileFault::kOthersMayWrite},
      {theirs, OsError::kAccessDenied, OwnFileFault::kOtherOwner},
      {linked, OsError::kAccessDenied, OwnFileFault::kLinked},
      {Path("symlink"), OsError::kAccessDenied, OwnFileFault::kSymlink},
      {Path("dangling"), OsError::kAccessDenied, OwnFileFault::kSymlink},
      {Path("fifo"), OsError::kAccessDenied, OwnFileFault::kNotRegular},  // and no hang
      {Path("dir"), OsError::kAccessDenied, OwnFileFault::kNotRegular},
      {Path("missing"), OsError::kNotFound, OwnFileFault::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    OwnFileFault fault = OwnFileFault::kOtherOwner;
    auto h = files_.open_own_file(c.path, fault);
    EXPECT_EQ(h.error, c.error);
    EXPECT_EQ(fault, c.fault);
    if (h.ok()) {
      std::string bytes(8, '\0');
      EXPECT_EQ(files_.read(h.value, bytes).value, 4u);
      files_.close(h.value);
    }
  }
  EXPECT_EQ(files_.open_count(), 0u);
}

// The settings file's reading: the user's own or root's, whole, with the
// reason for any other.
TEST_F(PosixFilesTest, ProtectedFileIsTheUsersOrRoots) {
  const bool root = ::geteuid() == 0;
  const ProtectedFile mine = files_.read_protected(Make("mine", "key = 1\n"), 64);
  EXPECT_EQ(mine.refusal, "");
  EXPECT_EQ(mine.bytes, "key = 1\n");
  EXPECT_EQ(mine.users_own, !root);
  // Root's file, read by another user, is root's and not the user's own.
  const std::string roots = root ? Make("roots", "x") : "/etc/passwd";
  const ProtectedFile theirs = files_.read_protected(roots, 1 << 20);
  EXPECT_EQ(theirs.refusal, "");
  EXPECT_FALSE(theirs.users_own);
  if (root) {
    const std::string nobodys = OthersFile(Make("nobodys", "x"));
    EXPECT_EQ(files_.read_protected(nobodys, 64).refusal,
              "is owned by another user (uid 65534), neither you nor root");
  }
  EXPECT_EQ(files_.read_protected(Make("big", std::string(65, 'x')), 64).refusal,
            "is larger than 0 KiB");
  EXPECT_TRUE(files_.read_protected(Path("missing"), 64).missing);
  EXPECT_EQ(files_.open_count(), 0u);
}

TEST_F(PosixFilesTest, DestructorClosesEverything) {
  const std::string path = Make("c", "x");
  Handle h = -1;
  {
    PosixFiles local;
    h = local.open_read(path).value;
    ASSERT_GT(h, 4);
  }
  // The descriptor number is free again: the next open is given it back.
  PosixFiles again;
  EXPECT_EQ(again.open_read(path).value, h);
}

TEST_F(PosixFilesTest, KindsListingRemoveAndDirectories) {
  Make("b", "");
  Make(".hidden", "");
  fs::create_directory(Path("A"));
  EXPECT_EQ(files_.kind(Path("b")), EntryKind::kFile);
  EXPECT_EQ(files_.kind(Path(".hidden")), EntryKind::kFile);
  EXPECT_EQ(files_.kind(Path("A")), EntryKind::kDirectory);
  EXPECT_EQ(files_.kind(Path("none")), EntryKind::kNone);
  EXPECT_EQ(files_.kind(""), EntryKind::kNone);

  auto list = files_.list_directory(dir_.string());
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list.value, (std::vector<std::string>{".hidden", "A", "b"}));
  EXPECT_EQ(files_.list_directory(Path("none")).error, OsError::kPathNotFound);

  EXPECT_EQ(files_.remove(Path("b")), OsError::kNone);
  EXPECT_EQ(files_.remove(Path("b")), OsError::kNotFound);

  const auto before = files_.current_directory();
  ASSERT_TRUE(before.ok());
  ASSERT_EQ(files_.change_directory(Path("A")), OsError::kNone);
  EXPECT_EQ(files_.current_directory().value, fs::canonical(Path("A")).string());
  EXPECT_EQ(files_.list_directory("").value, std::vector<std::string>{});
  EXPECT_EQ(files_.change_directory(before.value), OsError::kNone);
  EXPECT_GE(files_.max_path(), 256u);
}

}  // namespace
}  // namespace quiln::platform
