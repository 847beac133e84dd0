// Where packs are looked for, which are trusted, how one is put on PATH,
// how the tools resolve, and the readers of the update check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/services/paths/exe_paths.h"
#include "launcher/toolchain/toolchain_pack.h"
#include "tests/launcher/toolchain/toolchain_fixture.h"

namespace {

using toolchain_test::ToolchainTest;

using ToolchainCacheBases = ToolchainTest;

// Each row compares the whole list, so an extra, missing or reordered base fails. The order is
// fixed and does not depend on which variable was set first: the five-variable row sets HOME first
// and still expects its base last.
TEST_F(ToolchainCacheBases, FollowTheVariablesInOrderWithoutDoubledSlashes) {
  struct Case {
    std::vector<std::pair<const char *, const char *>> set;
    std::vector<std::string> expected;
  };
  // At 1401 characters this value is expected to drop out, leaving the XDG_DATA_HOME base in the
  // list. The rows keep only its c_str(), so the string has to outlive them.
  const std::string too_long = "/" + std::string(1400, 'a');
  const Case cases[] = {
      {{}, {}},
      {{{"LOCALAPPDATA", "/la"}}, {"/la/vantrel/toolchains/cmake-clang-v1"}},
      {{{"LOCALAPPDATA", "/la/"}}, {"/la/vantrel/toolchains/cmake-clang-v1"}},
      {{{"LOCALAPPDATA", "C:\\la\\"}}, {"C:\\la\\vantrel/toolchains/cmake-clang-v1"}},
      {{{"HOME", "/h"}, {"VANTREL_DATA_HOME", "/d/"}, {"VANTREL_TOOLCHAIN_CACHE", "/c"}, {"XDG_DATA_HOME", "/x"},
        {"LOCALAPPDATA", "/la"}},
       {"/c", "/d/toolchains/cmake-clang-v1", "/la/vantrel/toolchains/cmake-clang-v1",
        "/x/vantrel/toolchains/cmake-clang-v1", "/h/.local/share/vantrel/toolchains/cmake-clang-v1"}},
      {{{"VANTREL_TOOLCHAIN_CACHE", ""}, {"HOME", "/h"}}, {"/h/.local/share/vantrel/toolchains/cmake-clang-v1"}},
      {{{"VANTREL_TOOLCHAIN_CACHE", too_long.c_str()}, {"XDG_DATA_HOME", "/x"}},
       {"/x/vantrel/toolchains/cmake-clang-v1"}},
  };
  for (const Case &c : cases) {
    // SetUp clears the variables once per test, not once per row. Without this, what an earlier
    // row set would add bases to the next row's list.
    for (const char *name : toolchain_test::kWatchedVariables)
      if (std::string(name) != "PATH") unsetenv(name);
    std::string label;
    for (const auto &[name, value] : c.set) {
      setenv(name, value, 1);
      // Cut to 20 characters so that the overlong value does not flood a failure message.
      label += std::string(name) + "=" + std::string(value).substr(0, 20) + " ";
    }
    EXPECT_EQ(collect_cache_bases(), c.expected) << label;
  }
}

// With nothing set there is no root at all. LOCALAPPDATA ranks before HOME and its folder can be
// made, so the search stops there; the HOME folder still being absent at the end shows that later
// bases are not created along the way.
TEST_F(ToolchainCacheBases, PreferredRootIsTheFirstBaseMadeOnDisk) {
  std::string root;
  EXPECT_FALSE(preferred_cache_root(&root));
  setenv("LOCALAPPDATA", dir_.c_str(), 1);
  setenv("HOME", at("home").c_str(), 1);
  ASSERT_TRUE(preferred_cache_root(&root));
  EXPECT_EQ(root, dir_ + "/vantrel/toolchains/cmake-clang-v1");
  EXPECT_TRUE(std::filesystem::is_directory(root));
  EXPECT_FALSE(std::filesystem::exists(at("home")));
}

using ToolchainPackSearch = ToolchainTest;

// Each row puts a pack at two ranks, or an entry that must not count, and expects the path of the
// one that wins.
TEST_F(ToolchainPackSearch, PackUnderAFolderInTheRuleOrder) {
  struct Case {
    const char *name;
    std::vector<std::string> packs;  // folders below the case's folder holding bin/cmake
    std::vector<std::string> others;  // files made without being packs
    std::string expected;             // "" none, "." the folder itself
  };
  const Case cases[] = {
      {"itself beats latest", {".", "latest"}, {}, "."},
      {"latest beats offline", {"offline", "latest"}, {}, "latest"},
      {"offline beats a named one", {"aaa", "offline"}, {}, "offline"},
      {"first in name order", {"zeta", "beta"}, {}, "beta"},
      {"dot folders skipped", {".hidden", "zz"}, {}, "zz"},
      {"only a dot folder", {".staging-1"}, {}, ""},
      {"bin/cmake a folder is no pack", {}, {"one/bin/cmake/x"}, ""},
      {"empty", {}, {}, ""},
  };
  // The counter gives each row a folder of its own, so a pack made for one row cannot win in the
  // next.
  int n = 0;
  for (const Case &c : cases) {
    const std::string folder = at("case" + std::to_string(n++));
    std::filesystem::create_directories(folder);
    for (const std::string &p : c.packs) make_pack(p == "." ? folder : folder + "/" + p);
    for (const std::string &f : c.others) put_file(folder + "/" + f, "x");
    // Turns the row's shorthand into the full path that is returned: "" stays empty, "." becomes
    // the folder, and "latest" becomes folder/latest.
    const std::string expected = c.expected.empty() ? "" : c.expected == "." ? folder : folder + "/" + c.expected;
    EXPECT_EQ(found_under(folder), expected) << c.name;
  }
  EXPECT_EQ(found_under(at("missing")), "");
  // The case0 folder is itself a pack, from the first row, so the search does find one. The
  // refusal comes from eight bytes being too few for its path and the terminator.
  char tiny[8];
  EXPECT_FALSE(resolve_pack_under(at("case0").c_str(), tiny, sizeof tiny)) << "a root that does not fit";
}

// Every row drops the winner of the row before and keeps the packs ranked below it, so each place
// is seen to win over all those after it.
TEST_F(ToolchainPackSearch, ActivationLooksInTheUsersPlacesThenTheCache) {
  char beside[1024];
  ASSERT_TRUE(kestrune_exe_dir_path("toolchain", beside, sizeof beside));
  // This folder lies outside the scratch folder, and the loop removes it with everything in it.
  // Stopping when it already exists keeps the test from deleting something it did not make.
  ASSERT_FALSE(std::filesystem::exists(beside)) << "left over: " << beside;
  struct Case {
    const char *name;
    bool dir, exe, project, cache;
    const char *winner;
  };
  const Case cases[] = {
      {"named folder first", true, true, true, true, "dir"},
      {"beside the program", false, true, true, true, "exe"},
      {"the project's", false, false, true, true, "project"},
      {"the cache", false, false, false, true, "cache"},
      {"none", false, false, false, false, nullptr},
  };
  for (const Case &c : cases) {
    std::filesystem::remove_all(dir_ + "/case");
    std::filesystem::remove_all(beside);
    // A successful activation leaves this variable pointing at the pack it chose. Left set, it
    // would name the previous row's winner as the first place to look.
    unsetenv("VANTREL_TOOLCHAIN_DIR");
    if (c.dir) {
      // The pack sits one level below the named folder, so the root expected is case/dir/x and not
      // the case/dir that the variable holds.
      make_pack(at("case/dir/x"));
      setenv("VANTREL_TOOLCHAIN_DIR", at("case/dir").c_str(), 1);
    }
    if (c.exe) make_pack(std::string(beside) + "/latest");
    if (c.project) make_pack(at("case/project/toolchain"));
    // Set in every row, with or without a pack there, as is the cache variable below. In the last
    // row both name places without a pack, and activation has to report failure.
    toolchain_set_project_root(at("case/project").c_str());
    if (c.cache) make_pack(at("case/cache/latest"));
    setenv("VANTREL_TOOLCHAIN_CACHE", at("case/cache").c_str(), 1);
    const std::string expected = !c.winner                        ? ""
                                 : std::string(c.winner) == "dir" ? at("case/dir/x")
                                 : std::string(c.winner) == "exe" ? std::string(beside) + "/latest"
                                 : std::string(c.winner) == "project" ? at("case/project/toolchain")
                                                                      : at("case/cache/latest");
    EXPECT_EQ(activate_toolchain(), c.winner != nullptr) << c.name;
    // The "none" row follows one that found the cache pack, so the empty root expected there also
    // shows that a failed activation clears the earlier result.
    EXPECT_EQ(std::string(g_toolchain_root), expected) << c.name;
    if (c.winner) {
      // The variable is rewritten to the pack's own root, whichever place it was found in.
      EXPECT_EQ(env("VANTREL_TOOLCHAIN_DIR"), expected) << c.name;
    }
  }
  std::filesystem::remove_all(beside);
}

// Under a named folder, a pack at the folder itself or in any subfolder without a leading dot
// would do. The cache is held to a narrower rule: only "latest" and "offline" count, in that
// order.
TEST_F(ToolchainPackSearch, CacheTrustsOnlyTheFoldersPacksAreRenamedInto) {
  const std::string cache = at("cache");
  setenv("VANTREL_TOOLCHAIN_CACHE", cache.c_str(), 1);
  // A pack dropped straight into the cache, or in a folder of another name,
  // was not put there by an install.
  make_pack(cache);
  make_pack(cache + "/planted");
  EXPECT_FALSE(activate_toolchain());
  EXPECT_STREQ(g_toolchain_root, "");
  make_pack(cache + "/offline");
  EXPECT_TRUE(activate_toolchain());
  EXPECT_EQ(std::string(g_toolchain_root), cache + "/offline");
  make_pack(cache + "/latest");
  // The activation above exported the "offline" root, and a named folder ranks before the cache,
  // so the "latest" pack would not be reached with the variable still set.
  unsetenv("VANTREL_TOOLCHAIN_DIR");
  EXPECT_TRUE(activate_toolchain());
  EXPECT_EQ(std::string(g_toolchain_root), cache + "/latest");
}

using ToolchainActivation = ToolchainTest;

// Entries missing from PATH go in front in the order bin, python/bin, python; those already
// present stay where they are. With "/a:<bin>:/b" only the two python folders are added, giving
// "<python/bin>:<python>:/a:<bin>:/b".
TEST_F(ToolchainActivation, PathGainsWholeEntriesOnce) {
  const std::string root = at("pack");
  make_pack(root, true);
  // The python folders are empty, which shows that a folder's presence is enough for it to be
  // added, with no interpreter inside.
  std::filesystem::create_directories(root + "/python/bin");
  const std::string bin = root + "/bin", pybin = root + "/python/bin", py = root + "/python";
  struct Case {
    const char *name;
    std::string path;  // "<unset>" for none
    std::string expected;
  };
  // The first two rows expect no trailing colon: an empty PATH entry stands for the current folder
  // on POSIX. The prefix row holds "<bin>x", which contains the bin path as text but is another
  // entry, so a plain substring search would wrongly skip the addition.
  const Case cases[] = {
      {"unset", "<unset>", bin + ":" + pybin + ":" + py},
      {"empty", "", bin + ":" + pybin + ":" + py},
      {"plain", "/usr/bin", bin + ":" + pybin + ":" + py + ":/usr/bin"},
      {"prefix of an entry still added", bin + "x:" + py + "/more", bin + ":" + pybin + ":" + py + ":" + bin + "x:" + py + "/more"},
      {"already there", "/a:" + bin + ":/b", pybin + ":" + py + ":/a:" + bin + ":/b"},
      {"all there", py + ":" + pybin + ":" + bin, py + ":" + pybin + ":" + bin},
  };
  for (const Case &c : cases) {
    if (c.path == "<unset>")
      unsetenv("PATH");
    else
      setenv("PATH", c.path.c_str(), 1);
    setenv("VANTREL_TOOLCHAIN_DIR", root.c_str(), 1);
    ASSERT_TRUE(activate_toolchain()) << c.name;
    EXPECT_EQ(env("PATH"), c.expected) << c.name;
    // Activation can run more than once in a process, so a repeat must leave PATH exactly as the
    // first run did.
    ASSERT_TRUE(activate_toolchain()) << c.name;
    EXPECT_EQ(env("PATH"), c.expected) << c.name << " (second activation)";
  }
}

// The bare pack goes first, while the variables are still unset from SetUp, so the empty values
// show that activation did not export them.
TEST_F(ToolchainActivation, ExportsCompilersAndDepsOnlyWhenPresent) {
  const std::string bare = at("bare"), full = at("full");
  make_pack(bare);
  make_pack(full, true);
  // An empty SDL2 folder and an empty zlib.h are enough here: the exports depend on the paths
  // being present, not on their contents.
  std::filesystem::create_directories(full + "/deps/lib/cmake/SDL2");
  put_file(full + "/deps/include/zlib.h", "");
  setenv("VANTREL_TOOLCHAIN_DIR", bare.c_str(), 1);
  ASSERT_TRUE(activate_toolchain());
  EXPECT_EQ(env("CC"), "");
  EXPECT_EQ(env("CXX"), "");
  EXPECT_EQ(env("SDL2_DIR"), "");
  EXPECT_EQ(env("ZLIB_ROOT"), "");
  // Set even for a pack holding nothing but cmake. With it, Python leaves the user's own
  // site-packages out of its search path.
  EXPECT_EQ(env("PYTHONNOUSERSITE"), "1");
  setenv("VANTREL_TOOLCHAIN_DIR", full.c_str(), 1);
  ASSERT_TRUE(activate_toolchain());
  EXPECT_EQ(env("CC"), full + "/bin/clang");
  EXPECT_EQ(env("CXX"), full + "/bin/clang++");
  EXPECT_EQ(env("SDL2_DIR"), full + "/deps/lib/cmake/SDL2");
  EXPECT_EQ(env("ZLIB_ROOT"), full + "/deps");
}

using ToolchainResolve = ToolchainTest;

TEST_F(ToolchainResolve, ToolsFromPathAlone) {
  struct Case {
    const char *name;
    std::vector<const char *> programs;  // scripts in the only PATH folder
    const char *error;                   // nullptr: resolves
  };
  // Each failing row lacks just one tool, so the message must name that one. The texts are
  // compared in full, so rewording a message means changing it here too.
  const Case cases[] = {
      {"all three", {"cmake", "python3", "cc"}, nullptr},
      {"clang for cc", {"cmake", "python3", "clang"}, nullptr},
      {"gcc for cc", {"cmake", "python3", "gcc"}, nullptr},
      {"no cmake", {"python3", "cc"}, "cmake was not found (no toolchain pack, none on PATH)."},
      {"no python", {"cmake", "cc"}, "python3 was not found (no toolchain pack, none on PATH)."},
      {"no compiler", {"cmake", "python3"}, "No C compiler found (toolchain pack incomplete?)."},
  };
  int n = 0;
  for (const Case &c : cases) {
    const std::string bin = at("bin" + std::to_string(n++));
    std::filesystem::create_directories(bin);
    for (const char *p : c.programs) put_file(bin + "/" + p, "#!/bin/sh\n", true);
    // A non-executable cmake earlier on PATH is passed over.
    put_file(at("noexec/cmake"), "");
    setenv("PATH", (at("noexec") + ":" + bin).c_str(), 1);
    // Filled beforehand because success must also empty the buffer, not merely leave it alone.
    char error[256] = "stale";
    EXPECT_EQ(resolve_tools(error, sizeof error), c.error == nullptr) << c.name;
    EXPECT_STREQ(error, c.error ? c.error : "") << c.name;
    EXPECT_EQ(host_toolchain_is_ready(), c.error == nullptr ? 1 : 0) << c.name;
    if (!c.error) {
      EXPECT_EQ(std::string(g_cmake), bin + "/cmake") << c.name;
      EXPECT_EQ(std::string(g_python), bin + "/python3") << c.name;
    }
  }
}

// CMAKE and PYTHON rank before PATH. The files they name are made without the executable bit and
// still win, unlike the non-executable cmake found on PATH in the test above, which is passed
// over.
TEST_F(ToolchainResolve, NamedFilesWinOverPath) {
  put_file(at("bin/cmake"), "#!/bin/sh\n", true);
  put_file(at("bin/python3"), "#!/bin/sh\n", true);
  put_file(at("bin/cc"), "#!/bin/sh\n", true);
  put_file(at("mine/cmake-3"), "");
  put_file(at("mine/py"), "");
  setenv("PATH", at("bin").c_str(), 1);
  setenv("CMAKE", at("mine/cmake-3").c_str(), 1);
  setenv("PYTHON", at("mine/missing").c_str(), 1);
  char error[256];
  ASSERT_TRUE(resolve_tools(error, sizeof error)) << error;
  EXPECT_EQ(std::string(g_cmake), at("mine/cmake-3"));
  EXPECT_EQ(std::string(g_python), at("bin/python3")) << "a PYTHON naming no file is passed over";
  setenv("PYTHON", at("mine/py").c_str(), 1);
  ASSERT_TRUE(resolve_tools(error, sizeof error)) << error;
  EXPECT_EQ(std::string(g_python), at("mine/py"));
}

// One pack changed step by step, with the tools resolved again after each change, so a result kept
// from an earlier call would show up as a stale path.
TEST_F(ToolchainResolve, ToolsFromAFakePack) {
  const std::string pack = at("pack");
  make_pack(pack, true);
  put_file(at("bin/python3"), "#!/bin/sh\n", true);
  setenv("PATH", at("bin").c_str(), 1);
  setenv("VANTREL_TOOLCHAIN_DIR", pack.c_str(), 1);
  // Names a file that does exist, so it would be taken if CMAKE were consulted before the pack.
  setenv("CMAKE", at("bin/python3").c_str(), 1);  // the pack's own cmake comes first
  char error[256];
  ASSERT_TRUE(resolve_tools(error, sizeof error)) << error;
  EXPECT_EQ(std::string(g_cmake), pack + "/bin/cmake");
  EXPECT_EQ(std::string(g_python), at("bin/python3"));
  // Nothing here calls activate_toolchain directly; resolving activates the pack as part of its
  // work.
  EXPECT_EQ(env("CC"), pack + "/bin/clang");
  // The pack's own Python, once it has one.
  put_file(pack + "/python/bin/python3", "#!/bin/sh\n", true);
  ASSERT_TRUE(resolve_tools(error, sizeof error)) << error;
  EXPECT_EQ(std::string(g_python), pack + "/python/bin/python3");
  // A pack without clang needs a compiler on PATH.
  std::filesystem::remove(pack + "/bin/clang");
  // The pack still has clang++, but that does not count as a C compiler, and the PATH folder holds
  // only python3.
  EXPECT_FALSE(resolve_tools(error, sizeof error));
  EXPECT_STREQ(error, "No C compiler found (toolchain pack incomplete?).");
  put_file(at("bin/cc"), "#!/bin/sh\n", true);
  EXPECT_TRUE(resolve_tools(error, sizeof error)) << error;
}

TEST(ToolchainVersions, OlderByThePacksRule) {
  struct Case {
    const char *local, *remote;
    bool less;
  };
  // One leading v or V is ignored and the parts compare as numbers, so 1.9 is below 1.10, and 007
  // equals 7. When one version runs out of parts the longer one is newer, as with 1 and 1.0.1. The
  // two long digit runs exceed a 64-bit integer, so they must not be compared through one. Text
  // that gives no number, such as "abc", makes neither side older.
  const Case cases[] = {
      {"v1.2", "1.2.1", true},  {"1.10", "1.9", false}, {"1.9", "1.10", true},   {"abc", "1.0", false},
      {"1.0", "abc", false},    {"1.2", "1.2", false},  {"V1", "v2", true},       {"", "", false},
      {"v", "V", false},        {"1.2.1", "1.2", false}, {"1", "1.0.1", true},    {"1.2b", "1.2c", false},
      {"007", "7", false},      {"7", "008", true},
      {"1.99999999999999999999999", "1.100000000000000000000000", true},
      {"vv1", "2", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(toolchain_version_less(c.local, c.remote), c.less) << '"' << c.local << "\" < \"" << c.remote << '"';
  // A null on either side means "not older", so a version that could not be read does not look
  // like an update.
  EXPECT_FALSE(toolchain_version_less(nullptr, "1"));
  EXPECT_FALSE(toolchain_version_less("1", nullptr));
}

// The reader matches a member only when name, colon and opening quote touch, so a space on either
// side of the colon means not found. An empty value also counts as not found.
TEST(ToolchainJson, StringMembers) {
  struct Case {
    const char *text, *name;
    size_t size;
    const char *out;  // nullptr: none found
  };
  // Escapes above printable ASCII or below a space become "?", one for each escape, even when its
  // digits are cut short. A value too long for the buffer is cut: "abcdef" with size 4 gives "abc"
  // and the terminator, while size 1 has no room for a character and reports failure.
  const Case cases[] = {
      {R"({"version":"1.2.3"})", "version", 64, "1.2.3"},
      {R"({"version": "1.2.3"})", "version", 64, nullptr},
      {R"({"version" :"1.2.3"})", "version", 64, nullptr},
      {R"({"version":""})", "version", 64, nullptr},
      {R"({"other":"x","version":"b"})", "version", 64, "b"},
      {R"({"version":"first","version":"second"})", "version", 64, "first"},
      {R"({"tag_name":"a\"b\\c\/d"})", "tag_name", 64, "a\"b\\c/d"},
      {R"({"v":"\t\n\r\b\f"})", "v", 64, "\t\n\r\b\f"},
      {R"({"v":"\u0041\u007e\u0020"})", "v", 64, "A~ "},
      {R"({"v":"\u00e9\u001f\u007f"})", "v", 64, "???"},
      {R"({"v":"\u00"})", "v", 64, "?"},
      {R"({"v":"\u12)", "v", 64, "?"},
      {R"({"v":"abc\)", "v", 64, "abc"},
      {R"({"v":"unterminated)", "v", 64, "unterminated"},
      {R"({"v":"abcdef"})", "v", 4, "abc"},
      {R"({"v":"abcdef"})", "v", 2, "a"},
      {R"({"v":"abcdef"})", "v", 1, nullptr},
      {R"({"v":"x"})", "missing", 64, nullptr},
  };
  for (const Case &c : cases) {
    char out[64];
    // The filler makes a missing terminator visible to strnlen and a write past the given size
    // visible in the byte after it.
    std::memset(out, 'Z', sizeof out);
    const bool got = json_get_string(c.text, c.name, out, c.size);
    EXPECT_EQ(got, c.out != nullptr) << c.text << " size " << c.size;
    EXPECT_LT(strnlen(out, c.size), c.size) << "terminated: " << c.text;
    if (c.out) {
      EXPECT_STREQ(out, c.out) << c.text;
    }
    // With size 64 the byte after the limit would lie outside the array, so only the smaller sizes
    // can be checked.
    if (c.size < sizeof out) {
      EXPECT_EQ(out[c.size], 'Z') << "written beyond the size: " << c.text;
    }
  }
  // Starts with text in it, so the empty result shows that a null input clears the buffer as well
  // as failing.
  char out[4] = "xyz";
  EXPECT_FALSE(json_get_string(nullptr, "v", out, sizeof out));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(json_get_string("{}", "v", nullptr, 4));
}

using ToolchainRemoveTree = ToolchainTest;

// Two links lead out of the root: one deep inside the tree to be removed, and one directly in the
// root. Removing must delete the links themselves and leave their target's file alone.
TEST_F(ToolchainRemoveTree, StaysInsideTheRootAndFollowsNoLink) {
  const std::string root = at("root"), outside = at("outside");
  put_file(outside + "/keep.txt", "keep");
  put_file(root + "/t/a/b/file", "x");
  put_file(root + "/sibling/file", "x");
  ASSERT_EQ(symlink(outside.c_str(), (root + "/t/a/link").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (root + "/hop").c_str()), 0);
  struct Case {
    const char *name;
    std::string path;
    bool ok;
  };
  // The rows run in order on one tree. "Through a link" needs hop to exist, so it precedes the row
  // that removes it, and "already gone" relies on the row before it. Appending "x" to the root
  // gives a path that a bare text-prefix check would accept.
  const Case cases[] = {
      {"the root itself", root, false},
      {"the root with a slash", root + "/", false},
      {"climbs out", root + "/../outside", false},
      {"beside the root with a shared prefix", root + "x", false},
      {"through a link", root + "/hop/keep.txt", false},
      {"a link itself", root + "/hop", true},
      {"a tree holding a link", root + "/t", true},
      {"already gone", root + "/t", true},
  };
  for (const Case &c : cases) EXPECT_EQ(toolchain_remove_tree(root, c.path), c.ok) << c.name;
  EXPECT_EQ(testsupport::read_text(outside + "/keep.txt"), "keep");
  // exists() on a path follows links, so it would miss a dangling one; symlink_status looks at the
  // link itself.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root + "/hop")));
  EXPECT_FALSE(std::filesystem::exists(root + "/t"));
  EXPECT_TRUE(std::filesystem::exists(root + "/sibling/file"));
}

}  // namespace
