// halvdb settings: what it writes is what each program's own reader finds, in the place
// that reader looks first; bad values and failed writes are refused and change nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "common/settings.h"
#include "halvdb_run.h"
#include "link/core/code_version.h"
#include "practice/kvr.h"
#include "store/plan/database.h"
#include "updater/update_source.h"
#include "viewer/core/commands.h"
#include "viewer/core/modules.h"
#include "viewer/core/report_settings.h"

namespace halv::test {
namespace {

using SettingsTest = HalvdbTest;

// The programs' own readers, in this process, with the same settings world.
struct Reader {
  const char* name;
  const char* value;
  std::function<std::string()> read;  // what the program now takes from its setting
  std::string expected;
};

TEST_F(SettingsTest, EachProgramReadsWhatSetWrote) {
  const Reader readers[] = {
      {"HALVPATH", "/srv/halvic", [] { return plan::ReadDatabaseDirectory(); }, "/srv/halvic"},
      // The updater's update command reads it again under "halvpath" with "KELVORA.INI".
      {"halvpath", "/srv/halvic", [] { return updater::DatabaseFolder(); }, "/srv/halvic/"},
      {"EXEPATH", "/opt/kelvora",
       [] { return viewer::ModuleProgramPath(viewer::kCmdChart).value_or("none"); },
       "/opt/kelvora/kvclin.exe"},
      {"DATAPATH", "/srv/kelvora/data", [] { return practice::PracticeDatabaseFolder(); },
       "/srv/kelvora/data/"},
      {"RETRY", "25",
       [] { return std::to_string(practice::KVR_ReadIntSetting("KVDATA", "RETRY", 10)); }, "25"},
      {"PAUSE", "50",
       [] { return std::to_string(practice::KVR_ReadIntSetting("KVDATA", "PAUSE", 0)); }, "50"},
      {"HalvicCodes", "2",
       [] { return std::string(link::SettleCodeForm() == link::CodeForm::Cdt2 ? "2" : "?"); }, "2"},
      {"Printer", "PDF,PDF,/tmp/report.pdf",
       [] {
         const viewer::PrinterSelection s = viewer::ReadPrinterSelection();
         return s.source == viewer::PrinterSource::Setting && s.choice ? s.choice->port : "none";
       },
       "/tmp/report.pdf"},
      {"PACKAGETIMEOUT", "120",
       [] { return std::to_string(updater::PackageTimeoutMilliseconds()); }, "120000"},
  };
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.name);
    HalvdbResult result = run({"settings", "set", r.name, r.value});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(r.read(), r.expected);
    result = run({"settings", "get", r.name});
    EXPECT_EQ(result.out, std::string(r.value) + "\n");
  }
  // CDT4Codes=1 settles the D form whatever HalvicCodes says.
  EXPECT_EQ(run({"settings", "set", "CDT4Codes", "1"}).exit_code, 0);
  EXPECT_EQ(link::SettleCodeForm(), link::CodeForm::DCodes);

  // The hive-backed ones sit in the user hive, which the programs read first.
  const std::string hive = readFile(world.userHive());
  for (const char* line : {"HALVPATH=/srv/halvic", "EXEPATH=/opt/kelvora", "PACKAGETIMEOUT=120"})
    EXPECT_NE(hive.find(line), std::string::npos) << line;
  EXPECT_EQ(hive.find("DATAPATH"), std::string::npos);
}

TEST_F(SettingsTest, ListGetAndOriginFollowTheReadOrder) {
  // A machine-wide value is found; the user's own value of the same setting wins over it.
  writeFile(world.machineHive(),
            "[Software\\Kelvora Dental Systems, Inc.\\KELVORA\\GENERAL]\n"
            "HALVPATH=/srv/machine\nEXEPATH=/opt/machine\n");
  ASSERT_EQ(run({"settings", "set", "EXEPATH", "/opt/mine"}).exit_code, 0);
  ASSERT_EQ(run({"settings", "set", "DATAPATH", "kvdata"}).exit_code, 0);

  HalvdbResult r = run({"settings", "list"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "HALVPATH=/srv/machine\nEXEPATH=/opt/mine\nDATAPATH=kvdata\n");
  r = run({"settings", "list", "--show-origin"});
  EXPECT_EQ(r.out, world.machineHive() + "\tHALVPATH=/srv/machine\n" + world.userHive() +
                       "\tEXEPATH=/opt/mine\n" + world.inHome("KELVORA.INI") +
                       "\tDATAPATH=kvdata\n");
  r = run({"settings", "get", "--show-origin", "halvpath"});
  EXPECT_EQ(r.out, world.machineHive() + "\t/srv/machine\n");

  // Not set anywhere: nothing on stdout, exit 1.
  r = run({"settings", "get", "Printer"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Printer is not set"), std::string::npos) << r.err;
}

TEST_F(SettingsTest, UnsetRemovesWhatTheProgramsReadAndSaysWhatIsLeft) {
  ASSERT_EQ(run({"settings", "set", "HALVPATH", "/srv/halvic"}).exit_code, 0);
  ASSERT_EQ(run({"settings", "set", "HalvicCodes", "4"}).exit_code, 0);
  EXPECT_EQ(run({"settings", "unset", "HALVPATH"}).exit_code, 0);
  EXPECT_EQ(run({"settings", "unset", "halviccodes"}).exit_code, 0);
  EXPECT_EQ(plan::ReadDatabaseDirectory(), "");
  EXPECT_EQ(link::SettleCodeForm(), link::CodeForm::Ask);

  HalvdbResult r = run({"settings", "unset", "HALVPATH"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("HALVPATH is not set"), std::string::npos) << r.err;

  // The machine's value outlives the user's: said, not hidden behind a success.
  writeFile(world.machineHive(),
            "[Software\\Kelvora Dental Systems, Inc.\\KELVORA\\GENERAL]\nHALVPATH=/srv/machine\n");
  ASSERT_EQ(run({"settings", "set", "HALVPATH", "/srv/mine"}).exit_code, 0);
  r = run({"settings", "unset", "HALVPATH"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("still set in " + world.machineHive()), std::string::npos) << r.err;
  EXPECT_EQ(plan::ReadDatabaseDirectory(), "/srv/machine");
}

TEST_F(SettingsTest, SystemSettingsServeEveryUserAfterTheirOwn) {
  // The machine folder is the administrator's and may not exist yet: made, readable by all.
  const std::string sysconf = world.dir.file("etc/kelvora");
  world.env.set("KELVORA_SYSCONF", sysconf.c_str());
  HalvdbResult r = run({"settings", "set", "--system", "HALVPATH", "/srv/office"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(plan::ReadDatabaseDirectory(), "/srv/office");
  struct stat st {};
  ASSERT_EQ(::stat((sysconf + "/machine.reg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(sysconf.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  struct stat user_hive {};
  EXPECT_NE(::stat(world.userHive().c_str(), &user_hive), 0);  // nothing of the user's

  // A user's own value comes first, and a later machine-wide change says so.
  ASSERT_EQ(run({"settings", "set", "HALVPATH", "/srv/mine"}).exit_code, 0);
  r = run({"settings", "set", "--system", "HALVPATH", "/srv/office2"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("own HALVPATH=/srv/mine"), std::string::npos) << r.err;
  EXPECT_EQ(plan::ReadDatabaseDirectory(), "/srv/mine");
  ASSERT_EQ(run({"settings", "unset", "HALVPATH"}).exit_code, 1);  // the machine's is left
  EXPECT_EQ(plan::ReadDatabaseDirectory(), "/srv/office2");

  EXPECT_EQ(run({"settings", "unset", "--system", "HALVPATH"}).exit_code, 0);
  EXPECT_EQ(plan::ReadDatabaseDirectory(), "");
  r = run({"settings", "unset", "--system", "HALVPATH"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("not set in " + sysconf + "/machine.reg"), std::string::npos) << r.err;

  // The practice library reads each user's KELVORA.INI alone: no machine value to write.
  r = run({"settings", "set", "--system", "DATAPATH", "/srv/kelvora"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("--system does not apply"), std::string::npos) << r.err;
}

TEST_F(SettingsTest, RefusesWhatTheProgramsWouldMisreadAndWritesNothing) {
  struct Case {
    const char* name;
    const char* value;
    const char* says;
  };
  const Case cases[] = {
      {"HALVPATH", "srv/halvic", "absolute folder"},
      {"HALVPATH", "/srv/a\nHALVPATH=/srv/b", "line breaks"},
      {"HalvicCodes", "5", "from 2 to 4"},
      {"PACKAGETIMEOUT", "0", "from 1 to 86400"},
      {"PACKAGETIMEOUT", "60s", "from 1 to 86400"},
      {"PAUSE", "-1", "from 0 to 200"},
      {"Printer", "PDF,/tmp/x.pdf", "DEVICE,DRIVER,PORT"},
      {"Printer", "PDF, ,/tmp/x.pdf", "DEVICE,DRIVER,PORT"},
      {"DATAPATH", "", "cannot be empty"},
      {"NOSUCH", "1", "not in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    HalvdbResult r = run({"settings", "set", c.name, c.value});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  struct stat st {};
  EXPECT_NE(::stat(world.userHive().c_str(), &st), 0);
  EXPECT_NE(::stat(world.inHome("KELVORA.INI").c_str(), &st), 0);
}

TEST_F(SettingsTest, AWriteThatDoesNotLandIsAFailure) {
  // Neither the user hive nor the INI files can be replaced: folders stand at their names.
  for (const std::string& path :
       {world.userHive(), world.inHome("KELVORA"), world.inHome("KELVORA.INI")})
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
  for (const char* name : {"HALVPATH", "DATAPATH"}) {
    SCOPED_TRACE(name);
    HalvdbResult r = run({"settings", "set", name, "/srv/x"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
  }
  EXPECT_EQ(plan::ReadDatabaseDirectory(), "");

  // Only the hive fails: the value lands in the INI file behind it, which the programs read.
  ASSERT_EQ(::rmdir(world.inHome("KELVORA").c_str()), 0);
  HalvdbResult r = run({"settings", "set", "HALVPATH", "/srv/x"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("is in " + world.inHome("KELVORA")), std::string::npos) << r.err;
  EXPECT_EQ(plan::ReadDatabaseDirectory(), "/srv/x");
}

}  // namespace
}  // namespace halv::test
