// Runs the run-log and crash driver as a child process in a sandbox folder of
// its own (the program is copied there, since its logs go beside it), and
// reads the JSON reports it leaves with a small strict parser.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// POSIX leaves the declaration of environ to the program.
extern char **environ;

namespace diag {

namespace fs = std::filesystem;

// ---- JSON ----

struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool b = false;
  // A double holds whole numbers exactly up to 2^53; above that, neighbouring addresses could
  // compare equal.
  double num = 0;
  std::string str;
  // A vector of the still incomplete Json is allowed as a member since C++17. In an object, arr[i]
  // belongs to names[i], so the two lists must grow together.
  std::vector<Json> arr;           // array items, or object values
  std::vector<std::string> names;  // object keys, in file order

  // A linear search in which the first of duplicate keys wins. Arrays and plain values have no
  // names and give nullptr. The pointer leads into arr and lasts until arr changes or is
  // destroyed.
  const Json *get(const std::string &key) const {
    for (size_t i = 0; i < names.size(); i++)
      if (names[i] == key) return &arr[i];
    return nullptr;
  }
  const std::vector<std::string> &keys() const { return names; }
};

// A recursive descent over one shared cursor, pos_. Each step either consumes its piece and
// returns true or gives up with false, in which case the output may be partly filled.
class JsonParser {
 public:
  explicit JsonParser(const std::string &text) : s_(text) {}
  // The whole text must be one value (surrounding blanks allowed).
  bool parse(Json *out) {
    pos_ = 0;
    if (!value(out)) return false;
    blanks();
    return pos_ == s_.size();
  }

 private:
  void blanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) pos_++;
  }
  // Near the end of the text compare sees a shorter piece, which is unequal, so nothing is read
  // past the end. The cursor moves on a match alone, which lets value try one word after another.
  bool lit(const char *word) {
    const size_t n = std::strlen(word);
    if (s_.compare(pos_, n, word) != 0) return false;
    pos_ += n;
    return true;
  }
  // Expects the cursor on the opening quote and appends to out, so the caller passes an empty
  // string. Text that ends before the closing quote is refused.
  bool string(std::string *out) {
    if (pos_ >= s_.size() || s_[pos_] != '"') return false;
    pos_++;
    while (pos_ < s_.size()) {
      // Unsigned, because a UTF-8 byte of 0x80 or more held in a signed char would be negative and
      // fail the test for control bytes.
      const unsigned char c = s_[pos_++];
      if (c == '"') return true;
      if (c < 32) return false;
      if (c != '\\') {
        out->push_back(char(c));
        continue;
      }
      if (pos_ >= s_.size()) return false;
      const char e = s_[pos_++];
      switch (e) {
        case '"': case '\\': case '/': out->push_back(e); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          if (pos_ + 4 > s_.size()) return false;
          unsigned v = 0;
          // Each hex digit shifts the earlier ones up by four bits: for 001b, v goes 0, 0, 1, 27,
          // the escape character.
          for (int i = 0; i < 4; i++) {
            const char h = s_[pos_++];
            v <<= 4;
            if (h >= '0' && h <= '9') v |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f') v |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') v |= unsigned(h - 'A' + 10);
            else return false;
          }
          if (v >= 0x80) return false;  // the reports escape control bytes only
          out->push_back(char(v));
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool value(Json *out) {
    blanks();
    if (pos_ >= s_.size()) return false;
    const char c = s_[pos_];
    if (c == '{') {
      out->kind = Json::Object;
      pos_++;
      blanks();
      // The empty object is handled before the loop, since inside it a key is required. A comma
      // followed by a closing brace is refused for that reason.
      if (pos_ < s_.size() && s_[pos_] == '}') return pos_++, true;
      for (;;) {
        blanks();
        std::string key;
        if (!string(&key)) return false;
        blanks();
        if (pos_ >= s_.size() || s_[pos_++] != ':') return false;
        Json v;
        if (!value(&v)) return false;
        // Both lists are extended after the value has been read, so a failure cannot leave a key
        // without its value.
        out->names.push_back(std::move(key));
        out->arr.push_back(std::move(v));
        blanks();
        if (pos_ >= s_.size()) return false;
        if (s_[pos_] == ',') { pos_++; continue; }
        if (s_[pos_] == '}') return pos_++, true;
        return false;
      }
    }
    if (c == '[') {
      out->kind = Json::Array;
      pos_++;
      blanks();
      if (pos_ < s_.size() && s_[pos_] == ']') return pos_++, true;
      for (;;) {
        Json v;
        if (!value(&v)) return false;
        out->arr.push_back(std::move(v));
        blanks();
        if (pos_ >= s_.size()) return false;
        if (s_[pos_] == ',') { pos_++; continue; }
        if (s_[pos_] == ']') return pos_++, true;
        return false;
      }
    }
    if (c == '"') {
      out->kind = Json::String;
      return string(&out->str);
    }
    if (lit("true")) { out->kind = Json::Bool; out->b = true; return true; }
    if (lit("false")) { out->kind = Json::Bool; return true; }
    if (lit("null")) { out->kind = Json::Null; return true; }
    const size_t start = pos_;
    // The sign is not counted in digits, so a lone minus or an unknown character is refused. For
    // -12.5e3 the loop takes six characters and strtod turns the whole piece into -12500.
    if (s_[pos_] == '-') pos_++;
    size_t digits = 0;
    while (pos_ < s_.size() && ((s_[pos_] >= '0' && s_[pos_] <= '9') || s_[pos_] == '.' || s_[pos_] == 'e' ||
                                s_[pos_] == 'E' || s_[pos_] == '+' || s_[pos_] == '-'))
      pos_++, digits++;
    if (!digits) return false;
    out->kind = Json::Number;
    out->num = std::strtod(s_.substr(start, pos_ - start).c_str(), nullptr);
    return true;
  }

  // A reference, not a copy: the text must outlive the parser.
  const std::string &s_;
  size_t pos_ = 0;
};

// A file that is missing or cannot be opened reads as an empty string, not as an error.
inline std::string read_file(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ---- child runs ----

struct Outcome {
  // Stays false when a signal ended the child, and code then keeps its -1.
  bool exited = false;
  int code = -1;    // exit status when exited
  int signal = 0;   // the signal that ended it otherwise
  bool timed_out = false;
  std::string console;  // what reached the original standard error and output
};

class Sandbox {
 public:
  Sandbox() {
    // A writable array is needed because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/kestrune_diag_XXXXXX";
    root_ = mkdtemp(tmpl);
    fs::copy_file(KESTRUNE_HOST_DIAG_DRIVER, root_ / "host_diag_driver");
    fs::permissions(root_ / "host_diag_driver", fs::perms::owner_all);
  }
  ~Sandbox() {
    // The error_code form keeps a failed clean-up from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path &root() const { return root_; }
  fs::path logs() const { return root_ / "logs"; }

  // Environment of the child: ours with the two drill switches cleared and
  // the given overrides (an empty value removes the variable).
  void env(const std::string &name, const std::string &value) { env_[name] = value; }

  // Starts the driver with its console on a file (or on a closed pipe).
  pid_t start(const std::vector<std::string> &args, bool closed_console = false) {
    std::vector<std::string> envs;
    std::map<std::string, std::string> over = env_;
    // emplace does not replace an entry, so a value set through env wins. Otherwise the empty
    // entry keeps the parent's variable out of the child.
    over.emplace("KESTRUNE_LOG_FILE", "");
    over.emplace("KESTRUNE_CRASH_TEST", "");
    for (char **e = environ; *e; e++) {
      const std::string kv = *e;
      const std::string name = kv.substr(0, kv.find('='));
      if (!over.count(name)) envs.push_back(kv);
    }
    for (const auto &kv : over)
      if (!kv.second.empty()) envs.push_back(kv.first + "=" + kv.second);
    std::vector<std::string> argv_s = {(root_ / "host_diag_driver").string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    // The pointers lead into argv_s and envs, which must not change until execve. They are built
    // before the fork because a child forked from a process with threads should not allocate
    // memory.
    std::vector<char *> argv, envp;
    for (auto &a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string console = (root_ / "console.txt").string();
    int pipefd[2] = {-1, -1};
    if (closed_console && pipe(pipefd) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      // _exit skips the exit handlers and buffered output inherited from the test process. Codes
      // 120 and 121 tell a failed start apart from the driver's own statuses.
      if (chdir(root_.c_str()) != 0) _exit(120);
      int out = -1;
      if (closed_console) {
        close(pipefd[0]);
        out = pipefd[1];
      } else {
        out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      }
      dup2(out, 1);
      dup2(out, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(121);
    }
    // With both read ends closed nobody reads the pipe, so the child's console writes fail, which
    // is the condition closed_console asks for.
    if (closed_console) {
      close(pipefd[0]);
      close(pipefd[1]);
    }
    return pid;
  }

  Outcome wait(pid_t pid, double seconds = 30) {
    Outcome o;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    for (;;) {
      // Polls every 5 ms instead of blocking, so that the time limit can be enforced.
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) break;
      if (std::chrono::steady_clock::now() > until) {
        o.timed_out = true;
        // SIGKILL cannot be caught, so the blocking waitpid after it returns and collects the
        // child, leaving no zombie.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) o.exited = true, o.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
    // Read once the child has ended. After a start on a closed pipe there is no new console file
    // to read.
    o.console = read_file(root_ / "console.txt");
    return o;
  }

  Outcome run(const std::vector<std::string> &args, double seconds = 30) { return wait(start(args), seconds); }

  // False when the report is missing, empty or not one complete JSON value. Pass a fresh Json, as
  // the parser appends to its lists.
  bool report(Json *out) const {
    const std::string text = read_file(root_ / "last_run_report.json");
    return !text.empty() && JsonParser(text).parse(out);
  }

  // Files in the logs folder whose names start with the prefix.
  std::vector<fs::path> logs_named(const std::string &prefix) const {
    std::vector<fs::path> found;
    // With the error_code a missing logs folder gives an empty list instead of an exception. The
    // order of the files found is not defined.
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(logs(), ec))
      if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path());
    return found;
  }

 private:
  fs::path root_;
  // Kept for the sandbox's lifetime, so it applies to each later start.
  std::map<std::string, std::string> env_;
};

}  // namespace diag
