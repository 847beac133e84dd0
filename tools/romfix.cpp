// Fills in the internal header's checksum pair of a linked test ROM and
// optionally prepends a 512-byte copier header. Build-time helper only.
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: romfix ROM [--copier]\n");
    return 2;
  }
  const char *path = argv[1];
  bool copier = argc > 2 && std::strcmp(argv[2], "--copier") == 0;
  FILE *f = std::fopen(path, "rb");
  if (!f) {
    std::fprintf(stderr, "romfix: cannot open %s\n", path);
    return 1;
  }
  std::vector<unsigned char> rom;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) rom.insert(rom.end(), buf, buf + n);
  std::fclose(f);
  if (rom.size() < 0x10000) {
    std::fprintf(stderr, "romfix: %s is smaller than 64 KiB\n", path);
    return 1;
  }
  // The map-mode byte tells where the header lies: $x0 LoROM at $7FC0, $x1 HiROM at $FFC0.
  size_t hdr = ((rom[0xFFD5] & 0xEF) == 0x21) ? 0xFFC0 : 0x7FC0;
  rom[hdr + 0x1C] = 0xFF;
  rom[hdr + 0x1D] = 0xFF;
  rom[hdr + 0x1E] = 0x00;
  rom[hdr + 0x1F] = 0x00;
  unsigned sum = 0;
  for (unsigned char b : rom) sum += b;
  sum &= 0xFFFF;
  unsigned comp = sum ^ 0xFFFF;
  rom[hdr + 0x1C] = comp & 0xFF;
  rom[hdr + 0x1D] = comp >> 8;
  rom[hdr + 0x1E] = sum & 0xFF;
  rom[hdr + 0x1F] = sum >> 8;
  f = std::fopen(path, "wb");
  if (!f) {
    std::fprintf(stderr, "romfix: cannot write %s\n", path);
    return 1;
  }
  if (copier) {
    unsigned char head[512] = {};
    head[0] = (unsigned char)((rom.size() / 8192) & 0xFF);
    head[1] = (unsigned char)((rom.size() / 8192) >> 8);
    std::fwrite(head, 1, sizeof head, f);
  }
  bool ok = std::fwrite(rom.data(), 1, rom.size(), f) == rom.size();
  ok = (std::fclose(f) == 0) && ok;
  return ok ? 0 : 1;
}
