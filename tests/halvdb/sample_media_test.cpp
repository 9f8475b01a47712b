// halvdb sample --package, --update-package and --disks on the real binary.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "halvdb_run.h"

namespace halv::test {
namespace {

// Has halvdb write sample sets and looks at the files that result. One test combines the package
// and disk options in a single run; the other expects combinations and values that do not fit to
// be refused with a message.
class SampleMediaCommandTest : public HalvdbTest {};

TEST_F(SampleMediaCommandTest, PackageAndDisksBesideTheSet) {
  HalvdbResult r = run({"sample", "--out", folder("set"), "--plans", "30", "--managed-care", "4",
                        "--package", folder("package"), "--update-package", "--disks", "2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("managed care update package written to " + folder("package")),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("insurance set split over 2 disks"), std::string::npos) << r.out;
  struct stat st {};
  // A plain existence test would not show the mode, and the update program has to be executable by
  // its owner.
  ASSERT_EQ(::stat((folder("package") + "/MCUPDATE.EXE").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_TRUE(std::filesystem::exists(folder("package") + "/mcmc01.01"));
  EXPECT_TRUE(std::filesystem::exists(folder("set") + "/disk1/DISK01OF.02"));
  EXPECT_TRUE(std::filesystem::exists(folder("set") + "/disk2/DISK02OF.02"));
  EXPECT_TRUE(std::filesystem::exists(folder("set") + "/plans.001"));  // managed care stays
  // Splitting moves the insurance files out of the set folder into disk1 and disk2, so the
  // undivided file must be gone.
  EXPECT_FALSE(std::filesystem::exists(folder("set") + "/emplr.001"));
}

TEST_F(SampleMediaCommandTest, UsageErrors) {
  // The package options depend on others: --package needs --managed-care, and --update-package
  // needs --package. Disk counts of 0 and 100 are both refused.
  const std::vector<std::vector<std::string>> cases = {
      {"sample", "--out", folder("a"), "--package", folder("p")},  // no managed care set
      {"sample", "--out", folder("b"), "--managed-care", "2", "--update-package"},
      {"sample", "--out", folder("c"), "--disks", "0"},
      {"sample", "--out", folder("d"), "--disks", "100"},
  };
  for (const auto& args : cases) {
    HalvdbResult r = RunHalvdb(args, world.dir.path());
    EXPECT_NE(r.exit_code, 0) << args[2];
    EXPECT_FALSE(r.err.empty());
  }
}

}  // namespace
}  // namespace halv::test
