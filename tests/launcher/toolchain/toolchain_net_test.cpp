// The pack's network half against a release server of our own on the
// loopback address: downloads that must be verified before anything is
// unpacked, redirects and stalls that must not be followed or waited out,
// and the update check's version comparison.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <thread>

#include "host/services/hash/hash.h"
#include "launcher/toolchain/toolchain_fixture.h"

namespace {

using toolchain_test::pack_members;
using toolchain_test::write_tgz;

// Gives 64 lowercase digits, the high half of each byte first, so a byte of 0xAF becomes "af". The
// tests both publish these digests and use them as the reference for the file digest.
std::string hex_of(const std::vector<uint8_t> &bytes) {
  uint8_t digest[32];
  sha256_compute(bytes.data(), bytes.size(), digest);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// The full path of a program on PATH, for a test PATH that holds only it.
std::string program_path(const char *name) {
  const char *path = std::getenv("PATH");
  std::string rest = path ? path : "";
  size_t start = 0;
  // When no colon is left, end becomes the length and start moves past it, which ends the loop.
  // For "/a:/b" the pieces are 0 to 2 and 3 to 5, then start is 6 and the length 5.
  while (start <= rest.size()) {
    const size_t end = std::min(rest.find(':', start), rest.size());
    const std::string candidate = rest.substr(start, end - start) + "/" + name;
    // An empty entry is skipped; joined with the name it would otherwise point into the root
    // folder.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The callback is a plain function pointer with a user pointer, so record() gets its log back
// through `user`. Messages are copied into strings, and a null one is stored as empty text.
struct ProgressLog {
  std::vector<std::pair<float, std::string>> calls;
  static void record(void *user, float fraction, const char *message) {
    static_cast<ProgressLog *>(user)->calls.emplace_back(fraction, message ? message : "");
  }
};

constexpr char kProject[] = "owner/pack";

// Every test gets its own server process and site folder. What a test writes below site_ is what
// the server offers, and the pack code installs into cache_ through VANTREL_TOOLCHAIN_CACHE.
class ToolchainNetTest : public toolchain_test::ToolchainTest {
 protected:
  void SetUp() override {
    // Goes first: it sets up the scratch folder and saves the environment before the cache
    // variable is changed. The server comes last because it is handed site_.
    ToolchainTest::SetUp();
    cache_ = at("cache");
    site_ = at("site");
    std::filesystem::create_directories(site_);
    setenv("VANTREL_TOOLCHAIN_CACHE", cache_.c_str(), 1);
    start_server();
  }
  void TearDown() override {
    // The pid stays 0 when the server was never started, and kill() with pid 0 would signal the
    // test's own process group. The wait afterwards collects the killed child so that no zombie is
    // left.
    if (server_pid_ > 0) {
      kill(server_pid_, SIGKILL);
      waitpid(server_pid_, nullptr, 0);
    }
    ToolchainTest::TearDown();
  }

  // The server reports its port by writing a file, so no fixed port is needed and its appearance
  // marks the server as up. The wait is bounded at 500 polls of 20 ms, about ten seconds.
  void start_server() {
    const std::string script = std::string(KESTRUNE_SOURCE_DIR) + "/tests/launcher/toolchain/fake_release_server.py";
    const std::string port_file = at("port");
    PlatformSpawnOptions options;
    // The server keeps running for the whole test, so the spawn must not wait for its exit; the
    // pid for TearDown comes through on_started.
    options.wait = false;
    options.on_started = [this](int pid) { server_pid_ = pid; };
    PlatformSpawnResult result;
    ASSERT_TRUE(platform_spawn({"python3", script, site_, port_file}, options, &result));
    for (int i = 0; i < 500 && !std::filesystem::exists(port_file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string port = testsupport::read_text(port_file);
    ASSERT_FALSE(port.empty()) << "the release server did not start";
    port_ = port;
    // The number and not "localhost": plain http is accepted for the loopback address only, as the
    // download test below checks.
    base_ = "http://127.0.0.1:" + port;
  }

  ToolchainRelease release(const std::string &api, const std::string &download, const char *tag = "",
                           const std::string &sha = "") {
    // The release holds bare pointers, so the strings need an owner. All three are stored before
    // any c_str() is taken, because a growing vector can move them. For the same reason, use a
    // release before asking for the next one. `tag` is not copied and must outlive the release.
    strings_.push_back(api);
    strings_.push_back(download);
    strings_.push_back(sha);
    const size_t n = strings_.size();
    return ToolchainRelease{strings_[n - 3].c_str(), strings_[n - 2].c_str(), kProject, tag, strings_[n - 1].c_str()};
  }

  // A pack archive on the server at `url_path`, its bytes returned.
  std::vector<uint8_t> publish_pack(const std::string &url_path, const std::string &version) {
    // Failures here are EXPECTs because gtest's ASSERT macros cannot be used in a function that
    // returns a value. The bytes are read back from the finished archive, so a digest made from
    // them fits what the server sends.
    const std::string path = site_ + url_path;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    EXPECT_TRUE(write_tgz(path, toolchain_test::tar_of(pack_members(version))));
    return testsupport::read_file(path);
  }
  void publish_text(const std::string &url_path, const std::string &text) {
    put_file(site_ + url_path, text);
  }
  // Begins with a slash, so it can follow site_ as a file path, and the same path is what the pack
  // code requests from the server.
  std::string latest_path() const { return std::string("/") + kProject + "/releases/latest/download/" + kToolchainArchiveName; }

  // A PATH holding only what the install itself runs (curl, gzip) and a
  // stand-in python3, so no cmake resolves until a pack brings one.
  void path_without_cmake() {
    const std::string bin = at("bin-only");
    std::filesystem::create_directories(bin);
    for (const char *tool : {"curl", "gzip"}) {
      // program_path searches the PATH still in force, so the real tools have to be found before
      // the setenv below replaces it. The server is already running by then and does not need the
      // real python3 any more.
      const std::string real = program_path(tool);
      ASSERT_FALSE(real.empty()) << tool;
      std::filesystem::create_symlink(real, bin + "/" + tool);
    }
    put_file(bin + "/python3", "#!/bin/sh\n", true);
    setenv("PATH", bin.c_str(), 1);
  }

  // What the cache holds, relative to it.
  std::set<std::string> cache_tree() const {
    std::set<std::string> paths;
    // The directory iterator throws on a missing folder, so a cache that was never made is
    // reported as empty.
    if (!std::filesystem::exists(cache_)) return paths;
    for (auto it = std::filesystem::recursive_directory_iterator(cache_);
         it != std::filesystem::recursive_directory_iterator(); ++it)
      paths.insert(std::filesystem::relative(it->path(), cache_).string());
    return paths;
  }

  std::string cache_, site_, base_, port_;
  int server_pid_ = 0;
  std::vector<std::string> strings_;
};

TEST_F(ToolchainNetTest, UpdateDownloadsVerifiesAndActivatesEvenWhenToolsResolve) {
  char why[256];
  // Shows that nothing is missing beforehand, so the download that follows happens because mode 2
  // asks for an update and not for lack of a tool.
  ASSERT_TRUE(resolve_tools(why, sizeof why)) << "this machine's own cmake, python3 and cc are expected: " << why;
  const std::vector<uint8_t> bytes = publish_pack(latest_path(), "1.3");
  publish_text(latest_path() + ".sha256", hex_of(bytes) + "  " + kToolchainArchiveName + "\n");

  ProgressLog log;
  char error[256] = "unset";
  const ToolchainRelease r = release(base_, base_);
  ASSERT_EQ(toolchain_ensure_from(r, 2, nullptr, error, sizeof error, ProgressLog::record, &log), 1) << error;
  EXPECT_STREQ(error, "");
  const std::vector<std::pair<float, std::string>> expected = {
      {0.05f, "Downloading toolchain update…"},
      {0.70f, "Unpacking toolchain…"},
      {0.95f, "Checking toolchain…"},
      {1.0f, "Toolchain ready"},
  };
  // Order, fractions and texts must all match, with no further calls in between.
  EXPECT_EQ(log.calls, expected);
  EXPECT_EQ(std::string(g_toolchain_root), cache_ + "/latest");
  EXPECT_EQ(env("CC"), cache_ + "/latest/bin/clang");
  EXPECT_EQ(testsupport::read_text(cache_ + "/latest/vantrel-toolchain.json"), "{\"version\":\"1.3\"}");
  // The archive and its digest are gone; only the folders stay.
  const std::set<std::string> left = {"dl", "latest", "latest/bin", "latest/bin/cmake", "latest/bin/clang",
                                      "latest/bin/clang++", "latest/vantrel-toolchain.json"};
  // The whole tree is compared, so a leftover staging folder or partly written file would fail the
  // test too.
  EXPECT_EQ(cache_tree(), left);
}

// Two failures are told apart: a well-formed digest that does not fit the archive is a mismatch,
// while a missing file, plain prose or a digest one digit short all count as none published.
TEST_F(ToolchainNetTest, UpdateWithoutAGoodDigestIsRefusedAndNothingUnpacked) {
  struct Case {
    const char *name;
    bool publish_digest;
    std::string digest_text;  // the digest of the real bytes replaces "$"
    const char *error;
  };
  const std::string other = hex_of({1, 2, 3});
  const Case cases[] = {
      {"other bytes' digest", true, other + "  pack\n", "The toolchain download could not be verified (SHA-256 mismatch)."},
      {"no digest file", false, "", "The toolchain download could not be verified (no published SHA-256)."},
      {"not a digest", true, "sha256 is published elsewhere\n",
       "The toolchain download could not be verified (no published SHA-256)."},
      {"digest cut short", true, "$short", "The toolchain download could not be verified (no published SHA-256)."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the digest of the row before; otherwise the "no digest file" row would still find
    // one.
    std::filesystem::remove(site_ + latest_path() + ".sha256");
    const std::vector<uint8_t> bytes = publish_pack(latest_path(), "1.3");
    std::string text = c.digest_text;
    // The marker stands for 63 of the 64 digits. It can be filled in only now, because the digest
    // depends on the archive just written.
    if (text == "$short") text = hex_of(bytes).substr(0, 63) + "\n";
    if (c.publish_digest) publish_text(latest_path() + ".sha256", text);

    char error[256] = "";
    const ToolchainRelease r = release(base_, base_);
    EXPECT_EQ(toolchain_ensure_from(r, 2, nullptr, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_STREQ(error, c.error);
    // Only the empty download folder may remain: no archive, no digest and no unpacked files.
    EXPECT_EQ(cache_tree(), std::set<std::string>{"dl"});
    EXPECT_STREQ(g_toolchain_root, "");
  }
}

TEST_F(ToolchainNetTest, PinnedDownloadUsesTheBuildsTagAndDigest) {
  // With no cmake on PATH the tools cannot resolve by themselves, so a result of 1 has to come
  // from the downloaded pack.
  path_without_cmake();
  const std::string tag_path = std::string("/") + kProject + "/releases/download/v1.3/" + kToolchainArchiveName;
  const std::vector<uint8_t> bytes = publish_pack(tag_path, "v1.3");
  // A different pack as "latest": the pinned download must not take it.
  publish_pack(latest_path(), "9.9");
  struct Case {
    const char *name;
    const char *tag;
    std::string sha;
    int result;
    const char *error;
  };
  // Here the digest comes with the release and no .sha256 file is published for the tag. The
  // successful row must stay last: it fills cache/latest, which the refused rows expect to be
  // absent.
  const Case cases[] = {
      {"no tag", "", hex_of(bytes), 0, "This build names no toolchain pack to download."},
      {"no digest", "v1.3", "", 0, "The toolchain download could not be verified (no published SHA-256)."},
      {"wrong digest", "v1.3", hex_of({7}), 0, "The toolchain download could not be verified (SHA-256 mismatch)."},
      {"pinned", "v1.3", hex_of(bytes), 1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProgressLog log;
    char error[256] = "unset";
    const ToolchainRelease r = release(base_, base_, c.tag, c.sha);
    EXPECT_EQ(toolchain_ensure_from(r, 1, nullptr, error, sizeof error, ProgressLog::record, &log), c.result);
    EXPECT_STREQ(error, c.error);
    if (c.result) {
      ASSERT_FALSE(log.calls.empty());
      EXPECT_EQ(log.calls.front().second, "Downloading portable cmake/clang (this is large; one time per machine)…");
      // The "latest" archive carries 9.9, so the version in the installed manifest tells which of
      // the two was fetched.
      EXPECT_EQ(testsupport::read_text(cache_ + "/latest/vantrel-toolchain.json"), "{\"version\":\"v1.3\"}");
      EXPECT_EQ(std::string(g_cmake), cache_ + "/latest/bin/cmake");
    } else {
      EXPECT_FALSE(std::filesystem::exists(cache_ + "/latest"));
    }
  }
}

TEST_F(ToolchainNetTest, DownloadsGoOnlyToHttpsOrTheLoopbackAddress) {
  publish_text("/file.txt", "served");
  const std::string dest = at("got.txt");
  unsigned long code = 99;
  // The same file fetched directly arrives, so each refusal below is the
  // address's or the redirect's doing, not the server's.
  ASSERT_TRUE(toolchain_download(base_ + "/file.txt", dest, 5, 15, 1024, 0, &code)) << code;
  EXPECT_EQ(testsupport::read_text(dest), "served");
  std::filesystem::remove(dest);

  // The third address merely begins with the loopback digits and names another host; the fourth
  // puts a user name before the real one. A check on the start of the text, or a search for the
  // digits anywhere, would let one of them through.
  const std::string refused[] = {
      base_ + "/redirect-http/file.txt",           // a redirect to plain http on another host name
      "http://localhost:" + port_ + "/file.txt",   // plain http, not the loopback address itself
      "http://127.0.0.1.example:" + port_ + "/file.txt",
      "http://user@127.0.0.1:" + port_ + "/file.txt",
      "file://" + site_ + "/file.txt",
  };
  for (const std::string &url : refused) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(toolchain_download(url, dest, 5, 15, 1024, 0, &code));
    EXPECT_NE(code, 0u);
    EXPECT_FALSE(std::filesystem::exists(dest));
    // Keeps a file wrongly fetched by one address from failing the checks of the next.
    std::filesystem::remove(dest);
  }
  // Nothing half-written is left beside the destination either.
  for (const auto &entry : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find("got.txt"), std::string::npos) << entry.path();

  // Over the size cap: refused, and nothing kept.
  EXPECT_FALSE(toolchain_download(base_ + "/file.txt", dest, 5, 15, 3, 0, &code));
  // 63 is curl's exit code for exceeding the maximum file size; the body "served" is six bytes
  // against a cap of three.
  EXPECT_EQ(code, 63u);
  EXPECT_FALSE(std::filesystem::exists(dest));

  // Through the install: the redirected pack download fails with curl's code.
  const std::vector<uint8_t> bytes = publish_pack(latest_path(), "1.3");
  // The digest is correct, so a refusal cannot be blamed on verification; only the download
  // address goes through the redirect.
  publish_text(latest_path() + ".sha256", hex_of(bytes) + "\n");
  char error[256] = "";
  const ToolchainRelease r = release(base_, base_ + "/redirect-http");
  EXPECT_EQ(toolchain_ensure_from(r, 2, nullptr, error, sizeof error, nullptr, nullptr), 0);
  // rfind with position 0 tests for a prefix. The number is left open, but the next line rules out
  // 0, which would mean that curl had succeeded.
  EXPECT_EQ(std::string(error).rfind("Toolchain download failed (curl exit ", 0), 0u) << error;
  EXPECT_EQ(std::string(error).find("(curl exit 0)"), std::string::npos) << error;
  EXPECT_EQ(cache_tree(), std::set<std::string>{"dl"});
}

TEST_F(ToolchainNetTest, UpdateCheckComparesTheManifestWithTheLatestTag) {
  struct Case {
    const char *local;
    const char *tag;
    int result;
  };
  // The rows cover an update, a newer local pack compared by number (10 against 9), and equal
  // versions that differ only in the leading v.
  const Case cases[] = {{"v1.2", "1.2.1", 1}, {"1.10", "1.9", 0}, {"1.2", "v1.2", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.local) + " vs " + c.tag);
    std::filesystem::remove_all(cache_ + "/latest");
    make_pack(cache_ + "/latest");
    put_file(cache_ + "/latest/vantrel-toolchain.json", std::string("{\"version\":\"") + c.local + "\"}");
    // The answer has no spaces around its colons, which is the only form the JSON reader matches.
    publish_text(std::string("/repos/") + kProject + "/releases/latest",
                 std::string("{\"url\":\"x\",\"id\":1,\"tag_name\":\"") + c.tag + "\",\"name\":\"pack\"}");
    char local[64] = "x", remote[64] = "x";
    const ToolchainRelease r = release(base_, base_);
    EXPECT_EQ(toolchain_update_available_from(r, local, sizeof local, remote, sizeof remote), c.result);
    // Both versions come back as they were written, leading v included, and also when the result
    // is 0.
    EXPECT_STREQ(local, c.local);
    EXPECT_STREQ(remote, c.tag);
    EXPECT_FALSE(std::filesystem::exists(cache_ + "/dl/latest.json"));
  }
}

TEST_F(ToolchainNetTest, UpdateCheckGivesUpOnAStalledAnswer) {
  make_pack(cache_ + "/latest");
  put_file(cache_ + "/latest/vantrel-toolchain.json", "{\"version\":\"1.0\"}");
  char local[64], remote[64];
  // Only the API address stalls. The local version is read from the pack on disk, so it is still
  // reported, while the remote one ends up empty.
  const ToolchainRelease r = release(base_ + "/stall", base_);
  // The steady clock is not moved by changes to the system time, which could otherwise distort the
  // measured wait.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(toolchain_update_available_from(r, local, sizeof local, remote, sizeof remote), 0);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The check's own limit is 15 s in all; the server would hold on for 60.
  EXPECT_LT(seconds, 20.0);
  EXPECT_STREQ(local, "1.0");
  EXPECT_STREQ(remote, "");
}

// Mode 0 with no archive given leaves nothing to install from. The empty PATH folder makes cmake
// the first missing tool, and the message from resolve_tools is quoted whole inside the
// parentheses of the longer advice.
TEST_F(ToolchainNetTest, InstallOnlyFromAnArchiveWithoutOneExplainsWhatToDo) {
  const std::string empty = at("empty-path");
  std::filesystem::create_directories(empty);
  setenv("PATH", empty.c_str(), 1);
  char error[256] = "";
  EXPECT_EQ(toolchain_ensure_from(release(base_, base_), 0, nullptr, error, sizeof error, nullptr, nullptr), 0);
  EXPECT_STREQ(error,
               "No portable toolchain found. Enable download, pick a cmake-clang-v1 zip, or set "
               "VANTREL_TOOLCHAIN_DIR. (cmake was not found (no toolchain pack, none on PATH).)");
}

// The streamed digest against the host's one-shot SHA-256, at the sizes
// where padding and the read buffer's edges fall differently.
TEST_F(ToolchainNetTest, FileDigestMatchesTheOneShotDigest) {
  // SHA-256 padding needs nine bytes, so 55 is the largest size that fits one 64-byte block (55 +
  // 1 + 8) and 56 spills into a second; 119 is the same edge one block later. The sizes from 65536
  // up exercise reading in several pieces.
  for (size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 65536u, 65536u + 7u, 200000u}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> bytes(size);
    // Multiplying alone would repeat every 256 bytes; the shifted term makes neighbouring runs
    // differ, so swapped or repeated pieces change the digest. Byte 0 is 0 and byte 256 is 1.
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 131 + (i >> 8));
    const std::string path = at("blob");
    ASSERT_TRUE(testsupport::write_file(path, bytes));
    std::string hex = hex_of(bytes);
    EXPECT_TRUE(toolchain_file_sha256_is(path, hex));
    // Digests are accepted in capitals too. The cast matters because toupper is undefined for
    // negative char values.
    for (char &ch : hex) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(toolchain_file_sha256_is(path, hex));
    std::string wrong = hex_of(bytes);
    // Changes the last digit to another valid one, so the text is still a proper digest and a
    // comparison that stops early would miss it. The two checks after it cover a non-hex digit and
    // a wrong length.
    wrong[63] = wrong[63] == '0' ? '1' : '0';
    EXPECT_FALSE(toolchain_file_sha256_is(path, wrong));
    EXPECT_FALSE(toolchain_file_sha256_is(path, hex_of(bytes).substr(0, 63) + "g"));
    EXPECT_FALSE(toolchain_file_sha256_is(path, hex_of(bytes).substr(0, 62)));
  }
  // The digest given is that of empty input, so a file that cannot be opened must not pass for an
  // empty one.
  EXPECT_FALSE(toolchain_file_sha256_is(at("missing"), hex_of({})));
}

}  // namespace
