// The internal cartridge header: reading one candidate position and scoring
// how plausible it is.
#pragma once
#include <cstddef>
#include <cstdint>

// Candidate positions: LoROM, LoROM behind a 512-byte copier header, HiROM,
// HiROM behind a copier header.
constexpr uint32_t kCartHeaderLoRom = 0x7FC0;
constexpr uint32_t kCartHeaderLoRomCopier = 0x81C0;
constexpr uint32_t kCartHeaderHiRom = 0xFFC0;
constexpr uint32_t kCartHeaderHiRomCopier = 0x101C0;
constexpr uint32_t kCartCopierHeaderSize = 512;
constexpr int16_t kCartHeaderUnscored = -50;

struct CartHeader {
  uint8_t header_version;       // 1; 2 when byte $14 is 0; 3 when the maker is $33
  char name[22];                // 21 bytes, non-printables shown as '.'
  uint8_t speed;                // high nibble of the map byte
  uint8_t map;                  // low nibble of the map byte
  uint8_t coprocessor;          // high nibble of the cartridge-type byte
  uint8_t chips;                // low nibble of the cartridge-type byte
  uint32_t rom_size;
  uint32_t ram_size;
  uint8_t region;
  uint8_t maker;
  uint8_t version;
  uint16_t checksum_complement;
  uint16_t checksum;
  char maker_code[3];           // version 3 only
  char game_code[5];            // version 3 only
  uint32_t flash_size;          // version 3 only
  uint32_t extra_ram_size;      // version 3 only
  uint8_t special_version;      // version 3 only
  uint8_t extra_coprocessor;    // versions 2 and 3
  int16_t score;
  bool pal;
  uint8_t base_type;            // 1 LoROM below $9000, else 2 HiROM
};

// Fills `out` from the header at `position` of `data` and scores it. The
// caller guarantees that position + $40 bytes lie inside the dump.
void readHeader(const uint8_t *data, size_t length, uint32_t position, CartHeader *out);

// The winner among four scored candidates (index 0..3 in the order of the
// positions above): the first counts as at least 0, a later one must beat
// every earlier one outright.
int cart_pick_header(const CartHeader headers[4]);
// Reads every candidate the length allows (the others keep the score -50)
// and returns the winner's index; `headers` gets all four.
int cart_choose_header(const uint8_t *data, size_t length, CartHeader headers[4]);
