// BPS cases that hold for the applier and for the wrapper over it alike:
// patches for the action kinds, and patches that each break one thing in a
// patch that applies. Each test adds the cases of its own to these.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/host/bps/patch_writer.h"

namespace patch_writer {

// The source every action case reads from.
inline Bytes fox_source() { return text("The quick brown fox jumps over the lazy dog"); }

struct BpsActionCase {
  const char *what;
  BpsWriter w;
  Bytes target;
  std::string metadata;
};

inline std::vector<BpsActionCase> shared_bps_action_cases() {
  std::vector<BpsActionCase> rows;
  {
    BpsActionCase r{"SourceRead keeps positions, TargetRead adds literals", {}, text("The quick brown cat"), ""};
    r.w.source_read(16);
    r.w.target_read(text("cat"));
    rows.push_back(r);
  }
  {
    BpsActionCase r{"SourceCopy steps forward then back", {}, text("lazy dog quick"), ""};
    r.w.source_copy(35, 8);   // "lazy dog", the cursor ends at 43
    r.w.source_copy(-40, 1);  // the space at 3
    r.w.source_copy(0, 5);    // "quick" right after it
    rows.push_back(r);
  }
  {
    BpsActionCase r{"TargetCopy one behind repeats one byte", {}, text("xyyyyyyyyz"), ""};
    r.w.target_read(text("xy"));
    r.w.target_copy(1, 7);  // cursor 1, one byte behind the output position 2
    r.w.target_read(text("z"));
    rows.push_back(r);
  }
  rows.push_back(BpsActionCase{"an empty target", {}, {}, ""});
  return rows;
}

// A patch that applies: five bytes kept from the source, three literals.
struct BpsRefusalBase {
  Bytes source = text("0123456789");
  Bytes target = text("01234abc");
  BpsWriter good;
  Bytes patch;
  BpsRefusalBase() {
    good.source_read(5);
    good.target_read(text("abc"));
    patch = good.finish(source, target);
  }
};

struct BpsRefusal {
  const char *what;
  Bytes source, patch;
};

inline std::vector<BpsRefusal> shared_bps_refusals(const BpsRefusalBase &b) {
  const Bytes &source = b.source;
  std::vector<BpsRefusal> rows;
  rows.push_back({"another source of the same size", text("0123456788"), b.patch});
  {
    Bytes p = b.patch;
    p[p.size() - 14] ^= 1;  // a body byte
    rows.push_back({"a changed body byte breaks the patch CRC", source, p});
  }
  rows.push_back({"a wrong target CRC", source, b.good.finish(source, b.target, {.target_crc = 0x12345678})});
  rows.push_back(
      {"a target size above what the actions make", source, b.good.finish(source, b.target, {.target_size = 9})});
  rows.push_back(
      {"a target size below what the actions make", source, b.good.finish(source, b.target, {.target_size = 7})});
  {
    BpsWriter w;
    w.source_copy(-1, 1);
    rows.push_back({"SourceCopy before the start", source, w.finish(source, text("0"))});
  }
  {
    BpsWriter w;
    w.source_copy(8, 3);
    rows.push_back({"SourceCopy past the end", source, w.finish(source, text("89x"))});
  }
  {
    BpsWriter w;
    w.target_copy(-3, 1);
    rows.push_back({"TargetCopy before the start", source, w.finish(source, text("a"))});
  }
  {
    BpsWriter w;
    put_number(w.actions, 9 << 2 | 1);  // a ten-byte TargetRead with three bytes left
    w.actions.insert(w.actions.end(), {'a', 'b', 'c'});
    rows.push_back({"TargetRead into the footer", source, w.finish(source, text("abc"))});
  }
  return rows;
}

}  // namespace patch_writer
