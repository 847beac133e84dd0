// The world renderer's diagnostics: the audit records and their keys, the
// change log and the one look for its switch file, the picture dumps, and
// the files of each kind of source packet.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "game/world/world_audit.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "host/services/state/host_state.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/switches/switches.h"
#include "snes/cart/cart.h"
#include "support/test_support.h"
#include "world_machine_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kW = 256, kH = 224;
// Plain numbers check the file sizes independently of the renderer's own types: a frame is 256 x
// 224 x 4 bytes, OAM is 512 + 32, and each epoch size is a multiple of 64 KiB with 512 bytes on
// top.
constexpr size_t kFrame = 229376, kWram = 131072, kOam = 544, kEpoch = 131584, kMode7Epoch = 66048;

bool have_python() { return std::system("python3 -c 'import json' 2>/dev/null") == 0; }

// The keys of every JSON line of `path`, in their order, one line each
// ("!" for a line that does not parse).
std::vector<std::string> keys_per_line(const std::string &path) {
  std::string out;
  // Python's json keeps keys in file order, which is what the order checks rest on; a parse error
  // is a ValueError and prints the "!".
  const std::string cmd =
      "python3 -c \"import json, sys\nfor l in open(sys.argv[1]):\n"
      "  try: print(','.join(json.loads(l).keys()))\n  except ValueError: print('!')\" '" + path + "'";
  testsupport::run_command(cmd, &out);
  return testsupport::lines_of(out);
}

// The size of every file in `dir`, by name.
std::set<std::pair<std::string, uintmax_t>> files_in(const std::string &dir) {
  std::set<std::pair<std::string, uintmax_t>> got;
  // A subfolder is listed with size 0, and the set makes the result independent of the order the
  // directory is read in.
  for (const auto &e : fs::directory_iterator(dir))
    got.insert({e.path().filename().string(), e.is_regular_file() ? e.file_size() : 0});
  return got;
}

// Runs the diagnostics on the shared world machine. The diagnostics record and the CPU are
// globals, so SetUp copies them and TearDown puts them back; the record has to start empty because
// it remembers what has already been dumped or looked for. The helpers set the switches, draw one
// refused frame and prepare capture state, and the tests then read back the files written.
class WorldAudit : public worldtest::WorldMachine {
 public:
  void SetUp() override {
    WorldMachine::SetUp();
    saved_diag_ = *QelWorldDiagnosticsRecord();
    *QelWorldDiagnosticsRecord() = QelWorldDiagnostics{};
    saved_cpu_ = g_cpu;
    clear_machine();
    dir_ = testsupport::make_temp_dir();
    // Each pixel has its own value, so a shifted or cut copy of the frame does not compare equal.
    for (int i = 0; i < kW * kH; i++) native_[i] = 0x00102030u + uint32_t(i);
  }
  void TearDown() override {
    // The variables go first, so that the reload no longer finds them.
    for (const char *name : {"QEL_WORLD_OUTPUT", "QEL_WORLD_OUTPUT_FRAME", "QEL_RENDERER_AUDIT"}) unsetenv(name);
    switches_reload();
    machine_->cart->rom = nullptr;  // the cartridge must not free the test's image
    machine_->cart->rom_size = 0;
    machine_->cart->rom_length = 0;
    if (QelWorldDiagnosticsRecord()->log.file) std::fclose(QelWorldDiagnosticsRecord()->log.file);
    *QelWorldDiagnosticsRecord() = saved_diag_;
    g_cpu = saved_cpu_;
    WorldMachine::TearDown();
  }

  void output_switches(const std::string &path, const char *frames) {
    setenv("QEL_WORLD_OUTPUT", path.c_str(), 1);
    setenv("QEL_WORLD_OUTPUT_FRAME", frames, 1);
    // Without the reload the changed environment would not reach the switches, which are held
    // apart from it.
    switches_reload();
  }
  // A frame the renderer refuses: drawn as the native picture, 256 x 224.
  int draw_at(uint32_t frame) {
    w()->frame = frame;
    w()->ready = 0;
    w()->width = kW;
    w()->height = kH;
    out_.assign(size_t(kW) * kH, 0);
    return QelWorldDraw(out_.data(), kW * 4, native_, kW, kH, 1.0);
  }
  // Capture state with `epochs` epochs whose line blocks all name epoch 0.
  void captured(int epochs) {
    w()->capture_armed = 1;
    w()->paired = 1;
    w()->epoch_count = epochs;
    // Default blocks name epoch 0. Tests that need other flags or epochs must set them after this
    // call.
    for (QelWorldLineBlock &b : w()->lines) b = QelWorldLineBlock{};
  }

  std::string dir_;
  uint32_t native_[kW * kH];
  std::vector<uint32_t> out_;

 private:
  QelWorldDiagnostics saved_diag_{};
  CpuState saved_cpu_{};
};

TEST_F(WorldAudit, EveryRecordParsesWithItsKeysInOrder) {
  if (!have_python()) GTEST_SKIP() << "needs python3";
  const std::string audit = dir_ + "/audit.jsonl";
  w()->audit_file = std::fopen(audit.c_str(), "w");
  ASSERT_NE(w()->audit_file, nullptr);
  // The stock cull operands in an image of our own.
  std::vector<uint8_t> rom(0x40000, 0);
  const uint32_t at[10] = {0x3C617, 0x3C61A, 0x3C62A, 0x3C62D, 0x3C729, 0x3C8E5, 0x3C8EA, 0x3C9C2, 0x3C9C7, 0x3C7BE};
  const uint16_t stock[10] = {0x068A, 0x0100, 0x068A, 0x0100, 0x0010, 0x0110, 0x000F, 0x0110, 0x000F, 0x0110};
  // Operands are stored low byte first: $068A becomes 8A 06, and the policy record prints it as
  // 1674. The order of at is the order of cull_operands.
  for (int k = 0; k < 10; k++) {
    rom[at[k]] = uint8_t(stock[k]);
    rom[at[k] + 1] = uint8_t(stock[k] >> 8);
  }
  machine_->cart->rom = rom.data();
  machine_->cart->rom_size = uint32_t(rom.size());
  machine_->cart->rom_length = uint32_t(rom.size());
  w()->frame = 0;
  g_cpu = CpuState{};
  g_cpu.A = 0x1234;
  g_cpu.Xf = 1;
  g_cpu.Dflag = 1;
  // A value beyond 32 bits, so a count cut short would not print as 1099511627776.
  g_cpu.master = 1ull << 40;
  ram_[0x0644] = 0x21;
  w()->view = QelWorldView{-5, 7, 598, 336, 171, 56, 1, 2, 3, 4};
  // Refused while on (frame, policy, refusal), then off (no refusal).
  w()->enabled = 1;
  w()->capture_armed = 0;
  // Each raster end advances the frame number and writes a frame and a policy record; the refused
  // record comes only while the renderer is on. The arguments come back as resume_pc 12615680
  // ($C08000), hdma_lines 225 and irq_count.
  QelWorldEndRaster(0xC08000, 225, 2);
  w()->enabled = 0;
  QelWorldEndRaster(0xC08000, 225, 0);
  // A single-frame dump with its packet: a source-packet and a picture record.
  w()->enabled = 1;
  w()->source_packet = 1;
  output_switches(dir_ + "/shot", "7");
  captured(1);
  ASSERT_EQ(draw_at(7), 1);
  // Closing flushes the records before they are read, and the null keeps the later export from
  // using a closed stream.
  std::fclose(w()->audit_file);
  w()->audit_file = nullptr;

  const std::string frame_keys =
      "frame,resume_pc,A,X,Y,S,D,DB,PB,P,E,M,IX,N,V,Z,C,I,DF,cycles,master_cycles,hdma_lines,irq_count,"
      "simulation_width,simulation_height,width,height,compose,publish,epochs,parts,ready,reason";
  const std::string policy_keys = "kind,frame,simulation_ticks,draw_calls,presentation_calls,cull_operands,world_view";
  const std::string refused_keys =
      "kind,frame,scene,pending,layout,size,camera,bgmode,mosaic,windowsel,windowed,maps,main,sub,cgwsel,cgadsub,"
      "hdma,blank,brightness,oam_differs,objects";
  const std::vector<std::string> want = {frame_keys,  policy_keys, refused_keys, frame_keys, policy_keys,
                                         "kind,frame,written", "kind,frame,width,height,ready,written"};
  // Seven records: three for the refused frame, two for the frame with the renderer off, and the
  // packet and picture of the dump, in that order.
  EXPECT_EQ(keys_per_line(audit), want);

  const std::vector<std::string> lines = testsupport::lines_of(testsupport::read_text(audit));
  ASSERT_EQ(lines.size(), want.size());
  EXPECT_NE(lines[0].find("\"resume_pc\":12615680,\"A\":4660,"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"IX\":1,"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"DF\":1,\"cycles\":0,\"master_cycles\":1099511627776,\"hdma_lines\":225,\"irq_count\":2"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("\"cull_operands\":[1674,256,1674,256,16,272,15,272,15,272],"
                          "\"world_view\":[-5,7,598,336,171,56,1,2,3,4]}"),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find("\"scene\":33,"), std::string::npos) << lines[2];
  EXPECT_NE(lines[4].find("\"frame\":2,"), std::string::npos) << "the off frame counts too: " << lines[4];
  EXPECT_EQ(lines[5], "{\"kind\":\"source_packet\",\"frame\":7,\"written\":true}");
  EXPECT_EQ(lines[6], "{\"kind\":\"picture\",\"frame\":7,\"width\":256,\"height\":224,\"ready\":false,\"written\":true}");

  const std::string lines_keys = "lines,complete";
  EXPECT_EQ(keys_per_line(dir_ + "/shot.source.json"),
            std::vector<std::string>{"schema,frame,scene,ready,reason,width,height,world_x,world_y,native_x,native_y,"
                                     "compose,publish,epochs,epoch_bytes,epoch_layout,even_frame,mosaic_start_line,"
                                     "frame_interlace," + lines_keys});
  // The mode-7 description of the same frame.
  w()->mode7_plane = 1;
  ASSERT_TRUE(ExportSourcePacket((dir_ + "/plane").c_str(), native_));
  EXPECT_EQ(keys_per_line(dir_ + "/plane.mode7.json"),
            std::vector<std::string>{"schema,frame,ready,composition_paired,width,height,native_x,native_y,"
                                     "perspective_validated,initial_divisor,increment,cosine,sine,epoch_bytes,epochs," +
                                     lines_keys});
  const std::string desc = testsupport::read_text(dir_ + "/plane.mode7.json");
  EXPECT_NE(desc.find("{\"epoch\":0,\"regs\":\"" + std::string(128, '0') + "\"}"), std::string::npos);
  EXPECT_NE(desc.find("],\"complete\":true}"), std::string::npos);
}

TEST_F(WorldAudit, ChangeLogOnlyWithItsSwitchFileLookedForOnce) {
  const std::string folder = dir_ + "/";
  ASSERT_TRUE(fs::create_directory(dir_ + "/diagnostics"));
  w()->reason = "ready";
  w()->width = 598;
  w()->height = 336;
  w()->frame = 10;
  ram_[0x0644] = 0x3A;
  ram_[0x09A2] = 5;
  ram_[0x068A] = 0xFE;  // camera x -2
  ram_[0x068B] = 0xFF;
  ram_[0x068E] = 40;

  // Without the file: no log, and a file made afterwards is not seen.
  QelWorldPlayLog without{};
  // The first call settles the question for this log record, so the second one opens no file even
  // though on.txt exists by then. A fresh record, like log below, looks again.
  QelWorldPlayLogFrameEnd(&without, folder.c_str(), 1000, 0, w(), ram_.data());
  ASSERT_TRUE(testsupport::write_text(dir_ + "/diagnostics/on.txt", ""));
  QelWorldPlayLogFrameEnd(&without, folder.c_str(), 1001, 0, w(), ram_.data());
  EXPECT_EQ(without.file, nullptr);
  EXPECT_EQ(files_in(dir_ + "/diagnostics").size(), 1u) << "only on.txt";

  QelWorldPlayLog log{};
  // Frames run from 10 to 16. The second step changes nothing but the frame number and leaves no
  // line, so 11 is missing from the text.
  struct Step {
    uint32_t mark;
    int width;
    const char *reason;
    uint8_t scene;
  } steps[] = {
      {3, 598, "ready", 0x3A},                // the first frame end logs
      {3, 598, "ready", 0x3A},                // nothing changed
      {3, 640, "ready", 0x3A},                // the width
      {3, 640, "camera_publication_mismatch", 0x3A},  // the reason
      {3, 640, "camera_publication_mismatch", 0x05},  // the scene
      {4, 640, "camera_publication_mismatch", 0x05},  // the mark
      {4, 640, nullptr, 0x05},                // no reason
  };
  for (const Step &s : steps) {
    w()->width = s.width;
    w()->reason = s.reason;
    ram_[0x0644] = s.scene;
    // The starting mark of 3 is only remembered; the change to 4 adds the MARK prefix to that
    // frame's line. A null reason is written as none.
    QelWorldPlayLogFrameEnd(&log, folder.c_str(), 1234, s.mark, w(), ram_.data());
    w()->frame++;
  }
  ASSERT_NE(log.file, nullptr);
  // The stream must be closed before the text is read back, or lines could still be in its buffer.
  std::fclose(log.file);
  log.file = nullptr;
  EXPECT_EQ(testsupport::read_text(dir_ + "/diagnostics/renderer-1234.txt"),
            "10 3A ready 598 336 5 0 -2 40\n"
            "12 3A ready 640 336 5 0 -2 40\n"
            "13 3A camera_publication_mismatch 640 336 5 0 -2 40\n"
            "14 05 camera_publication_mismatch 640 336 5 0 -2 40\n"
            "MARK 4 15 05 camera_publication_mismatch 640 336 5 0 -2 40\n"
            "16 05 none 640 336 5 0 -2 40\n");

  QelWorldPlayLog no_folder{};
  // A null folder still counts as the one look, so asked is set and no file is opened.
  QelWorldPlayLogFrameEnd(&no_folder, nullptr, 1, 0, w(), ram_.data());
  EXPECT_EQ(no_folder.asked, 1);
  EXPECT_EQ(no_folder.file, nullptr);
}

TEST_F(WorldAudit, PictureDumpsByFrameSwitch) {
  struct Case {
    const char *frames;
    std::set<std::pair<std::string, uintmax_t>> files;
  };
  // 15 + 172032 = 172047 bytes: the header's three lines take 3, 8 and 4, and each pixel three.
  const uintmax_t ppm = 15 + uintmax_t(kW) * kH * 3;  // "P6\n256 224\n255\n" and the pixels
  // A single number writes to the path exactly as given, a list adds the frame and .ppm to it, and
  // a value that is no number writes nothing.
  const Case cases[] = {
      {"120", {{"out", ppm}}},
      {"120,240", {{"out.120.ppm", ppm}, {"out.240.ppm", ppm}}},
      {"abc", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frames);
    // Each case gets a new folder and an empty record, so it does not depend on what an earlier
    // one dumped.
    const std::string sub = testsupport::make_temp_dir();
    *QelWorldDiagnosticsRecord() = QelWorldDiagnostics{};
    output_switches(sub + "/out", c.frames);
    // Frame 120 drawn twice, as a presentation faster than the game does.
    for (uint32_t f : {119u, 120u, 120u, 121u, 240u, 241u}) {
      native_[0] = 0xFF000000u | f;  // tells which frame a dump holds
      ASSERT_EQ(draw_at(f), 1);
    }
    EXPECT_EQ(files_in(sub), c.files);
  }
  // The single dump is the first drawing of frame 120, not a later one.
  const std::string sub = testsupport::make_temp_dir();
  *QelWorldDiagnosticsRecord() = QelWorldDiagnostics{};
  output_switches(sub + "/out", "120");
  // Pixel 1 starts three bytes after the header, and PPM stores red, green, blue, so 0x00ABCDEF
  // must appear as AB CD EF. The second drawing of the frame puts another value there, which the
  // file must not show.
  native_[1] = 0x00ABCDEFu;
  ASSERT_EQ(draw_at(120), 1);
  native_[1] = 0x00111111u;
  ASSERT_EQ(draw_at(120), 1);
  const std::vector<uint8_t> bytes = testsupport::read_file(sub + "/out");
  ASSERT_EQ(bytes.size(), ppm);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 15), "P6\n256 224\n255\n");
  EXPECT_EQ(bytes[15 + 3], 0xAB);
  EXPECT_EQ(bytes[15 + 4], 0xCD);
  EXPECT_EQ(bytes[15 + 5], 0xEF);
  EXPECT_EQ(bytes[15 + 7 * 3 + 2], (native_[7] & 0xFF)) << "blue of pixel 7";

  // No dump without a path or without a frame switch.
  for (const char *frames : {"120", ""}) {
    const std::string none = testsupport::make_temp_dir();
    *QelWorldDiagnosticsRecord() = QelWorldDiagnostics{};
    output_switches(*frames ? "" : none + "/out", frames);
    ASSERT_EQ(draw_at(120), 1);
    EXPECT_TRUE(files_in(none).empty());
  }
}

TEST_F(WorldAudit, ListedDumpsTakeTheHudAndFieldWithPackets) {
  w()->source_packet = 1;
  output_switches(dir_ + "/out", "5,6");
  ASSERT_EQ(draw_at(6), 1);
  // Frame 5 is listed but not drawn and leaves nothing. The HUD and field files come although
  // captured() was not called, and no source description is expected for a listed frame.
  const std::set<std::pair<std::string, uintmax_t>> want = {
      {"out.6.ppm", 15 + uintmax_t(kW) * kH * 3}, {"out.6.ppm.hud.bgra", kFrame}, {"out.6.ppm.field.bgra", kFrame}};
  EXPECT_EQ(files_in(dir_), want);
}

TEST_F(WorldAudit, PacketFilesByRule) {
  using Files = std::set<std::pair<std::string, uintmax_t>>;
  struct Case {
    const char *what;
    bool ready, plate, actor_field, mode7, armed, paired;
    int epochs;
    bool result;
    Files files;
  };
  // A ready plate or actor field needs no capture. Anything else that is not mode 7 needs a
  // capture that is armed, paired and has at least one epoch, or the export returns false and
  // writes nothing. Mode 7 needs it armed but not paired, and writes the 598 x 336 plane only when
  // ready. The epoch file grows with the count: three epochs make 3 x 131584 = 394752 bytes.
  const Case cases[] = {
      {"a ready plate", true, true, false, false, false, false, 0, true, {{"p.field.bgra", kFrame}}},
      {"a ready actor field", true, false, true, false, false, false, 0, true,
       {{"p.field.bgra", kFrame}, {"p.hud.bgra", kFrame}}},
      {"a refused plate is a field frame", false, true, false, false, true, true, 1, true,
       {{"p.active.wram.bin", kWram},
        {"p.hud.bgra", kFrame},
        {"p.field.bgra", kFrame},
        {"p.published.oam.bin", kOam},
        {"p.epochs.bin", kEpoch},
        {"p.source.json", 0}}},
      {"a field with three epochs", true, false, false, false, true, true, 3, true,
       {{"p.active.wram.bin", kWram},
        {"p.hud.bgra", kFrame},
        {"p.field.bgra", kFrame},
        {"p.published.oam.bin", kOam},
        {"p.epochs.bin", 3 * kEpoch},
        {"p.source.json", 0}}},
      {"an unpaired field", true, false, false, false, true, false, 3, false, {}},
      {"an unarmed field", true, false, false, false, false, true, 3, false, {}},
      {"a field without epochs", true, false, false, false, true, true, 0, false, {}},
      {"a ready mode-7 plane", true, false, false, true, true, false, 2, true,
       {{"p.mode7.field.bgra", kFrame},
        {"p.mode7.parameters.bin", 32},
        {"p.mode7.plane.bgrx", 598u * 336u * 4u},
        {"p.mode7.epochs.bin", 2 * kMode7Epoch},
        {"p.mode7.json", 0}}},
      {"a refused mode-7 plane", false, false, false, true, true, false, 1, true,
       {{"p.mode7.field.bgra", kFrame},
        {"p.mode7.parameters.bin", 32},
        {"p.mode7.epochs.bin", kMode7Epoch},
        {"p.mode7.json", 0}}},
      {"an unarmed mode-7 plane", true, false, false, true, false, false, 2, false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sub = testsupport::make_temp_dir();
    clear_machine();
    captured(c.epochs);
    // captured() has armed and paired the state, so the case's own flags must come after it.
    w()->capture_armed = c.armed;
    w()->paired = c.paired;
    w()->ready = c.ready;
    w()->plate = c.plate;
    w()->actor_field = c.actor_field;
    w()->mode7_plane = c.mode7;
    w()->width = 598;
    w()->height = 336;
    EXPECT_EQ(ExportSourcePacket((sub + "/p").c_str(), native_), c.result);
    Files got = files_in(sub);
    Files sized;
    // The descriptions' length depends on the values; only their presence counts.
    for (const auto &f : got) sized.insert({f.first, f.first.find(".json") != std::string::npos ? 0 : f.second});
    EXPECT_EQ(sized, c.files);
  }
  // What the files hold: the native frame, then a mode-7 parameter block of
  // line 0's epoch.
  const std::string sub = testsupport::make_temp_dir();
  clear_machine();
  captured(2);
  w()->mode7_plane = 1;
  w()->lines[0].epoch = 1;
  for (int i = 0; i < 32; i++) w()->epochs[1].wram[0xB0 + i] = uint8_t(i + 1);
  ASSERT_TRUE(ExportSourcePacket((sub + "/p").c_str(), native_));
  const std::vector<uint8_t> params = testsupport::read_file(sub + "/p.mode7.parameters.bin");
  ASSERT_EQ(params.size(), 32u);
  EXPECT_EQ(params[0], 1);
  EXPECT_EQ(params[31], 32);
  const std::vector<uint8_t> field = testsupport::read_file(sub + "/p.mode7.field.bgra");
  ASSERT_EQ(field.size(), kFrame);
  EXPECT_EQ(0, std::memcmp(field.data(), native_, kFrame));
}

TEST_F(WorldAudit, PacketNamesAtTheLengthLimit) {
  // A ready plate writes just the field file, so one name decides the result.
  w()->ready = 1;
  w()->plate = 1;
  const std::string sub = testsupport::make_temp_dir() + "/";
  // Short components ("./") make a long path the system still opens.
  for (size_t total : {size_t(4095), size_t(4096), size_t(5000)}) {
    SCOPED_TRACE(total);
    std::string stem = sub;
    const std::string suffix = ".field.bgra";
    while (stem.size() + 2 + 1 + suffix.size() <= total) stem += "./";
    // The loop adds two characters at a time, so an odd remainder is filled with x. With a folder
    // path of even length and a total of 4095 it stops at 4082; x, p and the 11 of the suffix make
    // 4095.
    if (stem.size() + 1 + suffix.size() < total) stem += "x";
    stem += "p";
    ASSERT_EQ(stem.size() + suffix.size(), total);
    // A path of 4095 characters and its terminator fill 4096 bytes and must work; one character
    // more must fail without creating a file.
    EXPECT_EQ(ExportSourcePacket(stem.c_str(), native_), total < 4096);
    EXPECT_EQ(fs::exists(sub + "p.field.bgra") || fs::exists(sub + "xp.field.bgra"), total < 4096);
    // A leftover file would make the next length look as if it had worked.
    fs::remove(sub + "p.field.bgra");
    fs::remove(sub + "xp.field.bgra");
  }
}

TEST_F(WorldAudit, AnEpochFileThatCannotBeOpenedEndsThePacket) {
  struct Case {
    bool mode7;
    const char *epochs, *description;
  } cases[] = {{false, "p.epochs.bin", "p.source.json"}, {true, "p.mode7.epochs.bin", "p.mode7.json"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.epochs);
    const std::string sub = testsupport::make_temp_dir();
    clear_machine();
    captured(1);
    w()->mode7_plane = c.mode7;
    // A folder where the epoch file should go: it cannot be opened for writing.
    ASSERT_TRUE(fs::create_directory(sub + "/" + c.epochs));
    // The epoch file is written after the fields and before the description, so its failure shows
    // as earlier files present and no description.
    EXPECT_FALSE(ExportSourcePacket((sub + "/p").c_str(), native_));
    EXPECT_FALSE(fs::exists(sub + "/" + c.description));
    EXPECT_TRUE(fs::exists(sub + (c.mode7 ? "/p.mode7.field.bgra" : "/p.published.oam.bin")))
        << "the files before it are written";
  }
  // Another file that fails does not end it: the description still comes.
  const std::string sub = testsupport::make_temp_dir();
  clear_machine();
  captured(1);
  ASSERT_TRUE(fs::create_directory(sub + "/p.hud.bgra"));
  // The failure of the HUD file is still reported by the return value, but the description after
  // it is written.
  EXPECT_FALSE(ExportSourcePacket((sub + "/p").c_str(), native_));
  EXPECT_TRUE(fs::exists(sub + "/p.source.json"));
}

TEST_F(WorldAudit, AnAuditPathInAMissingFolderIsNoAuditAndNoMessage) {
  const std::string path = dir_ + "/missing/audit.jsonl";
  setenv("QEL_RENDERER_AUDIT", path.c_str(), 1);
  setenv("QEL_WORLD_RENDERER", "0", 1);
  switches_reload();
  // Clearing decided makes QelWorldEnabled decide again from the reloaded switches.
  w()->decided = 0;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  QelWorldEnabled();
  QelWorldEndRaster(0, 225, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // TearDown does not remove this one, so the test does; the reload there then drops it from the
  // switches.
  unsetenv("QEL_WORLD_RENDERER");
  EXPECT_EQ(w()->audit_file, nullptr);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

}  // namespace
