// Wiring the descriptor: forced set-up and missing sources, the rebuild and
// the manual mode, project-root discovery with its ownership check, and
// autowire from the executable's name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/codegen/codegen_host.h"
#include "tests/host/codegen/codegen_fixture.h"

namespace codegen_test {
namespace {

// Applies a host configuration to a launcher descriptor and checks how the result depends on
// environment variables, on the files of the project tree and on the path of the running program.
// The table tests put one combination in place, call apply and then read the descriptor together
// with the getters of the host. Those inputs belong to the whole process, so a table sets or
// clears the ones it varies in every row and does not rely on the row before.
class CodegenWiring : public CodegenTest {};

TEST_F(CodegenWiring, ForcedSetUpAndMissingSources) {
  // A folder under the marker's name counts as missing, because the generated source has to be a
  // regular file.
  enum Marker { kFile, kMissing, kFolder };
  const struct Row {
    // A value that is empty or begins with 0 does not force the set-up, so "0abc" acts like "0"
    // while "yes" and "1" force it. The variable can only add: with "0" and no marker the set-up
    // is forced all the same.
    const char *force;  // null: unset
    Marker marker;
    bool forced;
  } rows[] = {
      {nullptr, kFile, false}, {"", kFile, false},     {"0", kFile, false},         {"0abc", kFile, false},
      {"yes", kFile, true},    {"1", kFile, true},     {nullptr, kMissing, true},   {nullptr, kFolder, true},
      {"0", kMissing, true},
  };
  const std::string marker = root_ + "/src/gen/dispatch_v2.c";
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::Message() << (row.force ? row.force : "(unset)") << " marker " << int(row.marker));
    // An earlier row may have left a folder here, which would keep the file from being written;
    // remove_all clears either kind.
    fs::remove_all(marker);
    if (row.marker == kFile) put("src/gen/dispatch_v2.c", "x");
    if (row.marker == kFolder) fs::create_directories(marker);
    if (row.force)
      setenv("KESTRUNE_FORCE_SETUP", row.force, 1);
    else
      unsetenv("KESTRUNE_FORCE_SETUP");
    ZazuroLauncherCSpec spec;
    ASSERT_TRUE(apply(&spec));
    EXPECT_EQ(spec.setup_forced, row.forced ? 1 : 0);
    EXPECT_EQ(spec.sources_required, row.forced ? 1 : 0);
    const KestruneCodegenHostConfig config = base_config();
    // This answers for the files alone: with "yes" and the marker in place the set-up is forced,
    // yet nothing is missing.
    EXPECT_EQ(kestrune_codegen_host_sources_missing(&config), row.marker != kFile);
  }
}

TEST_F(CodegenWiring, RebuildModeAndManualModeWhenThePathsDoNotFit) {
  // 1,090 bytes leave room for the program's path but not the script's;
  // 1,095 for neither.
  const std::string long_build = at(std::string(1090 - at("").size(), 'b'));
  const std::string longer_build = at(std::string(1095 - at("").size(), 'b'));
  ASSERT_EQ(long_build.size(), 1090u);
  const struct Row {
    const char *what;
    std::string build_env;  // "": unset
    bool rebuild;
  } rows[] = {
      {"default build folder", "", true},
      {"named build folder", at("out"), true},
      {"a build folder too long for the script's path", long_build, false},
      {"a build folder too long for the program's path", longer_build, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    if (row.build_env.empty())
      unsetenv("KESTRUNE_BUILD_DIR");
    else
      setenv("KESTRUNE_BUILD_DIR", row.build_env.c_str(), 1);
    ZazuroLauncherCSpec spec;
    ASSERT_TRUE(apply(&spec));
    EXPECT_EQ(spec.setup_offered, 1);
    EXPECT_EQ(spec.toolchain_required, 1);
    // Generating is offered in both modes; what the manual mode loses is the rebuild after it.
    EXPECT_EQ(spec.prepare_to_output, host_prepare_generate);
    EXPECT_STREQ(spec.prepare_step_label, "Generate C sources & rebuild");
    EXPECT_STREQ(spec.prepare_status_text, "Generating sources\u2026");
    const std::string build = row.build_env.empty() ? build_dir() : row.build_env;
    // The mode is all or nothing: if one of the two paths does not fit, the callback, the two
    // automatic steps and the texts change together.
    if (row.rebuild) {
      EXPECT_STREQ(spec.prepare_button_label, "Generate & rebuild\u2026");
      EXPECT_STREQ(spec.prepare_done_text, "Sources ready \u2014 building\u2026");
      EXPECT_STREQ(spec.rebuild_status_text, "Scheduling rebuild\u2026");
      EXPECT_STREQ(spec.rebuild_done_text, "Exiting to rebuild \u2014 a helper will finish the build\u2026");
      EXPECT_EQ(spec.rebuild, host_rebuild_game);
      EXPECT_EQ(spec.auto_build_after_prepare, 1);
      EXPECT_EQ(spec.auto_restart_after_build, 1);
      EXPECT_EQ(std::string(kestrune_codegen_exe_path()), build + "/fakegame");
      EXPECT_NE(std::string(spec.prepare_step_text).find("not replaced while it runs"), std::string::npos);
    } else {
      EXPECT_STREQ(spec.prepare_button_label, "Generate sources\u2026");
      EXPECT_STREQ(spec.prepare_done_text, "Sources generated. Rebuild manually, then relaunch.");
      EXPECT_EQ(spec.rebuild, nullptr);
      EXPECT_EQ(spec.auto_build_after_prepare, 0);
      EXPECT_EQ(spec.auto_restart_after_build, 0);
      // Empty even for the 1,090-byte folder, where the program's path alone would have fitted.
      EXPECT_STREQ(kestrune_codegen_exe_path(), "");
      EXPECT_NE(std::string(spec.prepare_step_text).find("rebuild manually"), std::string::npos);
    }
    // The build folder itself is kept in full in manual mode too.
    EXPECT_EQ(std::string(kestrune_codegen_build_dir()), build);
  }
}

TEST_F(CodegenWiring, TheConfigurationsHelpTextsWin) {
  KestruneCodegenHostConfig config = base_config();
  config.rebuild_help = "ours, with a rebuild";
  config.manual_help = "ours, by hand";
  ZazuroLauncherCSpec spec;
  ASSERT_TRUE(apply(&spec, config));
  EXPECT_STREQ(spec.prepare_step_text, "ours, with a rebuild");
  // The overlong folder switches to manual mode, which selects the other help text. The second
  // apply works on the same descriptor and has to replace the text of the first.
  setenv("KESTRUNE_BUILD_DIR", at(std::string(1095, 'b')).c_str(), 1);
  ASSERT_TRUE(apply(&spec, config));
  EXPECT_STREQ(spec.prepare_step_text, "ours, by hand");
}

TEST_F(CodegenWiring, RefusedWithoutNamesOrATreeAndTheDescriptorIsLeftAlone) {
  ZazuroLauncherCSpec spec = {};
  KestruneCodegenHostConfig no_target = base_config();
  // An empty name is refused just as a missing configuration is.
  no_target.cmake_target = "";
  EXPECT_FALSE(kestrune_codegen_host_apply(&spec, &no_target));
  EXPECT_FALSE(kestrune_codegen_host_apply(&spec, nullptr));
  // A configuration that cannot be used gives 0, so a caller is not told that sources are missing.
  EXPECT_FALSE(kestrune_codegen_host_sources_missing(&no_target));
  // Without this file the folder no longer counts as a project tree, so even a complete
  // configuration is refused.
  fs::remove(root_ + "/kestrune/kestrune_cli.py");
  const KestruneCodegenHostConfig config = base_config();
  EXPECT_FALSE(kestrune_codegen_host_apply(&spec, &config));
  const ZazuroLauncherCSpec zero = {};
  // Comparing the whole descriptor catches a refusal that has already filled in a single field.
  EXPECT_EQ(std::memcmp(&spec, &zero, sizeof spec), 0);
}

// Discovery from a neutral working folder, so that only the tree the test
// builds can be found.
class CodegenRoot : public CodegenTest {
 protected:
  void SetUp() override {
    CodegenTest::SetUp();
    if (HasFatalFailure()) return;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    saved_cwd_ = cwd;
    fs::create_directories(at("elsewhere"));
    ASSERT_EQ(chdir(at("elsewhere").c_str()), 0);
    // The mode a new folder gets depends on the umask. It is set here because a group-writable
    // root would be refused when found by walking.
    chmod(root_.c_str(), 0755);
  }
  void TearDown() override {
    // Leaves the test folder before the base class cleans up, and gives later tests the working
    // folder they expect.
    EXPECT_EQ(chdir(saved_cwd_.c_str()), 0);
    CodegenTest::TearDown();
  }
  std::string saved_cwd_;
};

TEST_F(CodegenRoot, VariableFirstThenTheProgramsFolderThenTheWorkingFolder) {
  // A second complete tree, so that the rows can show which place is searched first and not merely
  // that something is found.
  const std::string other = at("other");
  for (const char *file : {"zazuro/bank00.cfg", "kestrune/kestrune_cli.py"}) {
    fs::create_directories(fs::path(other + "/" + file).parent_path());
    ASSERT_TRUE(testsupport::write_text(other + "/" + file, "x"));
    chmod((other + "/" + file).c_str(), 0644);
  }
  chmod(other.c_str(), 0755);
  const struct Row {
    const char *what;
    std::string variable;  // "": unset
    std::string exe;       // the program's path
    std::string cwd;       // "": the neutral folder
    // Octal permissions: 0775 makes the root writable for its group, and 0646 makes the generator
    // writable for others. Each is enough to have the tree refused.
    mode_t root_mode, cli_mode;
    // For the limit, the program's own folder is the start and does not count as a parent: from
    // root/1/2/3/4/5/6/7 the root is seven steps up and found, from root/1/2/3/4/5/6/7/8 it is
    // eight and not found.
    std::string found;  // "": none
  } rows[] = {
      {"the variable wins over a walk", other, root_ + "/build/bin/fakegame", "", 0755, 0644, other},
      {"a named tree needs no ownership check", root_, at("bin/fakegame"), "", 0775, 0666, root_},
      {"a variable naming no tree is passed over", at("elsewhere"), root_ + "/build/bin/fakegame", "", 0755, 0644,
       root_},
      {"walking up from the program", "", root_ + "/build/bin/fakegame", "", 0755, 0644, root_},
      {"the program's folder before the working folder", "", other + "/a/b/c/fakegame", root_ + "/src", 0755,
       0644, other},
      {"walking up from the working folder", "", at("bin/fakegame"), root_ + "/src/gen", 0755, 0644, root_},
      {"no further than seven parents", "", root_ + "/1/2/3/4/5/6/7/8/fakegame", "", 0755, 0644, ""},
      {"seven parents up", "", root_ + "/1/2/3/4/5/6/7/fakegame", "", 0755, 0644, root_},
      {"a group-writable tree found by walking is refused", "", root_ + "/build/bin/fakegame", "", 0775, 0644, ""},
      {"an other-writable generator found by walking is refused", "", root_ + "/build/bin/fakegame", "", 0755,
       0646, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    if (row.variable.empty())
      unsetenv("KESTRUNE_PROJECT_ROOT");
    else
      setenv("KESTRUNE_PROJECT_ROOT", row.variable.c_str(), 1);
    kestrune_set_exe_path(row.exe.c_str());
    const std::string cwd = row.cwd.empty() ? at("elsewhere") : row.cwd;
    // chdir needs an existing folder, while the program's path is only text and need not exist.
    fs::create_directories(cwd);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    // Both modes are set in every row, so a loosened one does not carry over to the next.
    chmod(root_.c_str(), row.root_mode);
    chmod((root_ + "/kestrune/kestrune_cli.py").c_str(), row.cli_mode);
    ZazuroLauncherCSpec spec;
    testing::internal::CaptureStderr();
    EXPECT_EQ(apply(&spec), !row.found.empty());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(kestrune_codegen_project_root()), row.found);
    EXPECT_EQ(spec.setup_offered, row.found.empty() ? 0 : 1);
    // The notice is expected only for a tree found by walking. The row that names the tree through
    // the variable has the loosest modes and is accepted.
    if (row.variable.empty() && (row.root_mode != 0755 || row.cli_mode != 0644)) {
      EXPECT_NE(err.find("ignoring project tree at " + root_), std::string::npos) << err;
    }
  }
  // Undoes the last row's mode before the fixture is taken down.
  chmod(root_.c_str(), 0755);
}

TEST_F(CodegenRoot, WalkingStopsAtTheTop) {
  // From "/" the parent is "/" again: the walk ends there instead of
  // looping, and the top holds no project.
  unsetenv("KESTRUNE_PROJECT_ROOT");
  kestrune_set_exe_path("/fakegame");
  // Now both starting points, the program's folder and the working folder, are the top itself.
  // TearDown changes back.
  ASSERT_EQ(chdir("/"), 0);
  ZazuroLauncherCSpec spec;
  EXPECT_FALSE(apply(&spec));
  EXPECT_STREQ(kestrune_codegen_project_root(), "");
}

TEST_F(CodegenWiring, AutowireTakesTheProgramsNameAndNothingWithoutOne) {
  ZazuroLauncherCSpec spec = {};
  // A base name that does not fit its 256-byte buffer is unknown.
  kestrune_set_exe_path(at("bin/" + std::string(300, 'g')).c_str());
  kestrune_codegen_host_autowire(&spec, "Orvandel");
  const ZazuroLauncherCSpec zero = {};
  EXPECT_EQ(std::memcmp(&spec, &zero, sizeof spec), 0);
  EXPECT_STREQ(kestrune_codegen_project_root(), "");

  // The same descriptor is used again, which works because the refused call left it untouched.
  kestrune_set_exe_path(at("bin/orvtest").c_str());
  kestrune_codegen_host_autowire(&spec, "Orvandel");
  EXPECT_EQ(spec.setup_offered, 1);
  // Only the base name comes from the running program. It runs from bin, but the path to rebuild
  // and start lies in the build folder.
  EXPECT_EQ(std::string(kestrune_codegen_exe_path()), build_dir() + "/orvtest");
  EXPECT_EQ(kestrune_codegen_helper_argv("s")[6], "orvtest");   // the build target
  EXPECT_EQ(kestrune_codegen_helper_argv("s")[7], "Orvandel");  // the display name
}

}  // namespace
}  // namespace codegen_test
