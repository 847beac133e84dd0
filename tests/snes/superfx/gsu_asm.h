// A small GSU assembler for the chip's tests: bytes from mnemonics, one
// instruction per ';'-separated item, "name:" labels for branch targets.
//   "IWT R1,#$1234; loop: ADD #3; BNE loop; NOP; STOP; NOP"
// Encodings follow the published instruction set: ALT1 is $3D, ALT2 $3E,
// ALT3 $3F in front of the base opcode; MOVE Rd,Rs is WITH Rs then TO Rd;
// MOVES Rd,Rs is WITH Rd then FROM Rs.
#pragma once
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace gsuasm {

// Strips spaces and tabs only, not line breaks. Text with nothing else in it comes back empty.
inline std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The piece after the last separator is always added, so the result has at least one element, and
// a trailing separator yields an empty one.
inline std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : s) {
    if (ch == sep) {
      out.push_back(trim(cur));
      cur.clear();
    } else {
      cur += ch;
    }
  }
  out.push_back(trim(cur));
  return out;
}

// Reads decimal, or hex after '$'. The minus sign comes before the '$', so "-$10" is -16.
inline long number(std::string t) {
  bool neg = false;
  if (!t.empty() && t[0] == '-') {
    neg = true;
    t = t.substr(1);
  }
  long v = (!t.empty() && t[0] == '$') ? std::strtol(t.c_str() + 1, nullptr, 16) : std::strtol(t.c_str(), nullptr, 10);
  return neg ? -v : v;
}

// "R7" -> 7; "(R7)" -> 7.
inline int reg(std::string t) {
  // Drops the first and last character: "(R7)" has length 4, so two characters are kept from index
  // 1.
  if (!t.empty() && t.front() == '(') t = t.substr(1, t.size() - 2);
  if (t.size() < 2 || std::toupper(t[0]) != 'R') throw std::runtime_error("register expected: " + t);
  return int(std::strtol(t.c_str() + 1, nullptr, 10));
}

inline bool immediate(const std::string &t) { return !t.empty() && t[0] == '#'; }
inline long imm(const std::string &t) { return number(t.substr(1)); }
inline long paren_number(const std::string &t) { return number(t.substr(1, t.size() - 2)); }

// Emits bytes in one pass and patches branch offsets to labels afterwards. The origin enters both
// the label address and the branch address, so it cancels out and does not change the bytes.
// Unknown mnemonics and labels throw std::runtime_error.
inline std::vector<uint8_t> assemble(const std::string &text, uint16_t origin = 0) {
  struct Fix {
    // Index in the output of the offset byte to patch, not of the branch opcode.
    size_t at;
    std::string label;
  };
  std::vector<uint8_t> out;
  std::map<std::string, uint16_t> labels;
  std::vector<Fix> fixes;
  // Keeps the low 8 bits of each value, so a negative number becomes its two's complement byte.
  auto emit = [&](std::initializer_list<int> bytes) {
    for (int b : bytes) out.push_back(uint8_t(b));
  };
  static const std::map<std::string, int> kPlain = {
      {"STOP", 0x00}, {"NOP", 0x01},   {"CACHE", 0x02}, {"LSR", 0x03},  {"ROL", 0x04},   {"LOOP", 0x3C},
      {"ALT1", 0x3D}, {"ALT2", 0x3E},  {"ALT3", 0x3F},  {"PLOT", 0x4C}, {"SWAP", 0x4D},  {"COLOR", 0x4E},
      {"NOT", 0x4F},  {"MERGE", 0x70}, {"SBK", 0x90},   {"SEX", 0x95},  {"ASR", 0x96},   {"ROR", 0x97},
      {"LOB", 0x9E},  {"FMULT", 0x9F}, {"HIB", 0xC0},   {"GETC", 0xDF}, {"GETB", 0xEF},
  };
  static const std::map<std::string, std::vector<int>> kAlt = {
      {"RPIX", {0x3D, 0x4C}},  {"CMODE", {0x3D, 0x4E}}, {"DIV2", {0x3D, 0x96}},  {"LMULT", {0x3D, 0x9F}},
      {"RAMB", {0x3E, 0xDF}},  {"ROMB", {0x3F, 0xDF}},  {"GETBH", {0x3D, 0xEF}}, {"GETBL", {0x3E, 0xEF}},
      {"GETBS", {0x3F, 0xEF}},
  };
  static const std::map<std::string, int> kBranch = {{"BRA", 0x05}, {"BGE", 0x06}, {"BLT", 0x07}, {"BNE", 0x08},
                                                     {"BEQ", 0x09}, {"BPL", 0x0A}, {"BMI", 0x0B}, {"BCC", 0x0C},
                                                     {"BCS", 0x0D}, {"BVC", 0x0E}, {"BVS", 0x0F}};
  // Register or #n forms: base opcode, prefix for Rn, prefix for #n (0 none).
  struct RegImm {
    // A prefix of -1 means the instruction has no #n form, as for SBC and CMP.
    int base, reg_prefix, imm_prefix;
  };
  static const std::map<std::string, RegImm> kRegImm = {
      {"ADD", {0x50, 0, 0x3E}},   {"ADC", {0x50, 0x3D, 0x3F}}, {"SUB", {0x60, 0, 0x3E}},  {"SBC", {0x60, 0x3D, -1}},
      {"CMP", {0x60, 0x3F, -1}},  {"AND", {0x70, 0, 0x3E}},    {"BIC", {0x70, 0x3D, 0x3F}}, {"MULT", {0x80, 0, 0x3E}},
      {"UMULT", {0x80, 0x3D, 0x3F}}, {"OR", {0xC0, 0, 0x3E}},  {"XOR", {0xC0, 0x3D, 0x3F}},
  };
  for (const std::string &item : split(text, ';')) {
    std::string s = item;
    if (s.empty()) continue;
    const size_t colon = s.find(':');
    if (colon != std::string::npos) {
      // A label takes the address of the next byte to be emitted, so it must be recorded before
      // the rest of its item is assembled. Its case is kept, while mnemonics are upper-cased.
      labels[trim(s.substr(0, colon))] = uint16_t(origin + out.size());
      s = trim(s.substr(colon + 1));
      if (s.empty()) continue;
    }
    const size_t sp = s.find(' ');
    std::string m = sp == std::string::npos ? s : s.substr(0, sp);
    for (char &ch : m) ch = char(std::toupper(ch));
    const std::vector<std::string> a = sp == std::string::npos ? std::vector<std::string>{} : split(s.substr(sp + 1), ',');
    if (kPlain.count(m)) {
      emit({kPlain.at(m)});
    } else if (kAlt.count(m)) {
      for (int b : kAlt.at(m)) emit({b});
    } else if (kBranch.count(m)) {
      // The zero holds the place of the offset until it is known.
      emit({kBranch.at(m), 0});
      // A literal operand is the raw offset byte, not a target address. A label therefore can't
      // begin with a digit, '$', '-' or '#'.
      if (immediate(a[0]) || a[0][0] == '$' || a[0][0] == '-' || std::isdigit(uint8_t(a[0][0])))
        out.back() = uint8_t(number(immediate(a[0]) ? a[0].substr(1) : a[0]));
      else
        fixes.push_back({out.size() - 1, a[0]});
    } else if (kRegImm.count(m)) {
      const RegImm &r = kRegImm.at(m);
      const bool im = immediate(a[0]);
      const int prefix = im ? r.imm_prefix : r.reg_prefix;
      if (prefix < 0) throw std::runtime_error("no immediate form: " + s);
      if (prefix) emit({prefix});
      // The operand fills the low four bits: "ADD #3" gives $3E $53 and "ADC R2" gives $3D $52.
      emit({r.base | int(im ? imm(a[0]) : reg(a[0]))});
    } else if (m == "TO") {
      emit({0x10 | reg(a[0])});
    } else if (m == "WITH") {
      emit({0x20 | reg(a[0])});
    } else if (m == "FROM") {
      emit({0xB0 | reg(a[0])});
    } else if (m == "MOVE") {
      // The source is encoded first although it is written second: "MOVE R1,R12" gives $2C $11.
      emit({0x20 | reg(a[1]), 0x10 | reg(a[0])});
    } else if (m == "MOVES") {
      emit({0x20 | reg(a[0]), 0xB0 | reg(a[1])});
    } else if (m == "STW" || m == "STB" || m == "LDW" || m == "LDB") {
      // The third letter tells the byte forms from the word forms: "LDB (R1)" gives $3D $41, "LDW
      // (R1)" just $41.
      if (m[2] == 'B') emit({0x3D});
      emit({(m[0] == 'S' ? 0x30 : 0x40) | reg(a[0])});
    } else if (m == "LINK") {
      emit({0x90 | int(imm(a[0]))});
    } else if (m == "JMP" || m == "LJMP") {
      if (m == "LJMP") emit({0x3D});
      emit({0x90 | reg(a[0])});
    } else if (m == "INC" || m == "DEC") {
      emit({(m == "INC" ? 0xD0 : 0xE0) | reg(a[0])});
    } else if (m == "IBT") {
      // The mask lets negative values through as a byte, so #-1 becomes $FF.
      emit({0xA0 | reg(a[0]), int(imm(a[1]) & 0xFF)});
    } else if (m == "IWT") {
      const long v = imm(a[1]);
      // The word goes low byte first: "IWT R1,#$1234" gives $F1 $34 $12.
      emit({0xF0 | reg(a[0]), int(v & 0xFF), int((v >> 8) & 0xFF)});
    } else if (m == "LMS" || m == "SMS") {
      // The short forms store the RAM address halved, so it must be even: ($10) is encoded as $08.
      // The register is written first for stores as well as loads.
      emit({m == "LMS" ? 0x3D : 0x3E, 0xA0 | reg(a[0]), int(paren_number(a[1]) >> 1)});
    } else if (m == "LM" || m == "SM") {
      const long v = paren_number(a[1]);
      emit({m == "LM" ? 0x3D : 0x3E, 0xF0 | reg(a[0]), int(v & 0xFF), int((v >> 8) & 0xFF)});
    } else if (m == "DB") {
      for (const std::string &t : a) emit({int(number(t))});
    } else {
      throw std::runtime_error("unknown mnemonic: " + m);
    }
  }
  // Patching waits until all items are assembled, so forward and backward branches work alike. For
  // "loop: BRA loop" at origin 0 the offset byte is at index 1, and 0 - 2 gives $FE.
  for (const Fix &f : fixes) {
    if (!labels.count(f.label)) throw std::runtime_error("unknown label: " + f.label);
    // Offsets count from the byte after the offset.
    out[f.at] = uint8_t(labels[f.label] - (origin + f.at + 1));
  }
  return out;
}

}  // namespace gsuasm
