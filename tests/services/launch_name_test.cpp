// Unique base names: the seed's sign rule, the directory separator, and
// numbers skipped when N, N.BAT or N.DAT is taken.
#include "services/launch_name.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/posix_files.h"
#include "tests/scrambler/faulty_files.h"
#include "tests/support/test_case.h"

namespace quiln::services {
namespace {

using testing_files::TempDir;

class FixedClock final : public platform::Clock {
 public:
  explicit FixedClock(std::uint32_t since_midnight) : since_midnight_(since_midnight) {}
  std::uint32_t ticks() override { return 0; }
  std::uint32_t ticks_since_midnight() override { return since_midnight_; }
  platform::LocalDate today() override { return {}; }
  void sleep_until(std::uint32_t) override {}

 private:
  std::uint32_t since_midnight_;
};

using quiln::tests::TestCase;

class UniqueTest : public ::testing::Test {
 protected:
  platform::PosixFiles files_;
  DosFiles dos_{files_};
  TempDir dir_;
};

TEST_F(UniqueTest, SeedIsTheTickWordsMagnitude) {
  const TestCase<std::uint32_t, std::string> cases[] = {
      {0, "0"}, {1234, "1234"}, {0x8000, "32768"}, {0xFFFF, "1"}, {0x1'0005, "5"},
  };
  for (const auto& c : cases) {
    FixedClock clock(c.in);
    std::string directory = dir_.path().string();
    const std::string name = UniqueName(dos_, clock, directory);
    EXPECT_EQ(name, dir_.path().string() + "/" + c.out) << c.in;
  }
}

TEST_F(UniqueTest, DirectoryGetsOneSeparator) {
  const TestCase<std::string, std::string> cases[] = {
      {"", ""},
      {"menus", "menus/"},
      {"menus/", "menus/"},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    FixedClock clock(77);
    std::string directory = c.in;
    const std::string name = UniqueName(dos_, clock, directory);
    EXPECT_EQ(name, c.out + "77");
    EXPECT_EQ(directory, c.out);
  }
}

TEST_F(UniqueTest, SkipsNumbersWhoseLaunchFilesAreTaken) {
  dir_.Write("1234", "");
  dir_.Write("1235.BAT", "");
  dir_.Write("1236.dat", "");  // names match without regard to case
  dir_.Write("1237.TXT", "");
  FixedClock clock(1234);
  std::string directory = dir_.path().string();
  const std::string name = UniqueName(dos_, clock, directory);
  EXPECT_EQ(name, dir_.path().string() + "/1237");
}

// The name after one found taken at the create: counted on from it, with
// the same probe, in the directory it was made for.
TEST_F(UniqueTest, NextNameCountsOnFromTheTakenOne) {
  dir_.Write("1236.bat", "");
  std::string directory = dir_.path().string() + "/";
  EXPECT_EQ(NextUniqueName(dos_, directory, directory + "1235"), directory + "1237");
  EXPECT_EQ(NextUniqueName(dos_, "", "41"), "42");
}

// Anything at all under a name takes it, in any case of the extension:
// links (dangling, or to a directory), directories, FIFOs and sockets. The
// directory is never listed to find that out.
TEST_F(UniqueTest, AnythingOfAnyKindTakesANumberAndNothingIsListed) {
  namespace fs = std::filesystem;
  const fs::path d = dir_.path();
  fs::create_symlink(d / "nowhere", d / "500");
  fs::create_symlink(d / "nowhere", d / "501.BAT");
  fs::create_directory(d / "502.DAT");
  fs::create_directory(d / "real");
  fs::create_directory_symlink(d / "real", d / "503.bAt");
  dir_.Write("504.Dat", "");
  ASSERT_EQ(std::system(("mkfifo '" + (d / "505.bat").string() + "'").c_str()), 0);
  const std::string socket = (d / "506.daT").string();
  ASSERT_EQ(std::system(("/usr/bin/python3 -c 'import socket,sys; "
                         "socket.socket(socket.AF_UNIX).bind(sys.argv[1])' '" +
                         socket + "'")
                            .c_str()),
            0);
  ASSERT_TRUE(fs::is_socket(socket));
  dir_.Write("507.BAK", "");  // another extension takes nothing

  testing_files::FaultyFiles spy(files_);
  DosFiles dos(spy);
  FixedClock clock(500);
  std::string directory = d.string();
  EXPECT_EQ(UniqueName(dos, clock, directory), d.string() + "/507");
  EXPECT_EQ(spy.lists, 0);
  EXPECT_FALSE(fs::exists(d / "nowhere"));  // no link was followed to make anything
}

// A small directory is read whole instead of probed; a large one is probed.
// Either way every kind of entry takes its number, in every case of the
// extension.
TEST_F(UniqueTest, ASmallDirectoryReadWholeTakesTheSameNumbersAsTheProbes) {
  namespace fs = std::filesystem;
  const fs::path d = dir_.path();
  fs::create_symlink(d / "nowhere", d / "500");
  fs::create_symlink(d / "nowhere", d / "501.bAT");
  fs::create_directory(d / "502.DAT");
  dir_.Write("503.Bat", "");
  ASSERT_EQ(std::system(("mkfifo '" + (d / "504.daT").string() + "'").c_str()), 0);
  dir_.Write("505.BAK", "");  // another extension takes nothing
  ASSERT_TRUE(files_.small_directory(d.string(), 16 * 1024).has_value());
  FixedClock clock(500);
  std::string directory = d.string();
  EXPECT_EQ(UniqueName(dos_, clock, directory), d.string() + "/505");
  EXPECT_EQ(NextUniqueName(dos_, directory, directory + "501"), directory + "505");

  for (int i = 0; i < 1500; ++i) {
    dir_.Write("a-name-long-enough-to-fill-the-directory-" + std::to_string(i), "");
  }
  ASSERT_FALSE(files_.small_directory(d.string(), 16 * 1024).has_value());
  EXPECT_EQ(UniqueName(dos_, clock, directory), d.string() + "/505");
  EXPECT_FALSE(fs::exists(d / "nowhere"));
}

}  // namespace
}  // namespace quiln::services
