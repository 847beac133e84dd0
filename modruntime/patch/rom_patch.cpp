/*
 * Applies an IPS or BPS patch to a ROM image in memory and returns the result in a newly allocated
 * buffer. The entry point clears the outputs, recognises the format by its first bytes and, for
 * BPS, checks the patch's own checksum before the matching routine runs. IPS writes records over a
 * growing copy of the source; BPS builds a target of declared size from copy commands and verifies
 * source and target by CRC-32. A small owner type frees the unfinished image on each failure, so
 * the caller receives a buffer only on success.
 */
#include "modruntime/patch/rom_patch.h"

#include <cstdlib>
#include <cstring>

#include "host/services/hash/hash.h"

namespace Kestrune {
namespace {

// All positions and sizes are carried as 64-bit values, so a patch's
// numbers never wrap on a host whose size_t is narrower.
constexpr uint64_t kFirstCapacity = 32768;
// Three little-endian CRC-32 values of 4 bytes each: the source's, the target's and the patch's
// own.
constexpr size_t kBpsFooter = 12;

// Puts the value together byte by byte, so neither the host's byte order nor the alignment of p
// matters.
uint32_t load_le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The image being built: released on every failure, handed over on success.
struct Image {
  uint8_t *bytes = nullptr;
  uint64_t capacity = 0;

  ~Image() { std::free(bytes); }

  // Clearing the pointer keeps the destructor from freeing what the caller now owns. The memory
  // comes from realloc or calloc, so free is what releases it.
  uint8_t *release() {
    uint8_t *out = bytes;
    bytes = nullptr;
    return out;
  }

  // The first allocation and each growth follow one rule: 32 KiB (or the
  // current capacity) doubled until `needed` fits, clamped to the limit,
  // with the new part zeroed. The caller has checked `needed` <= `limit`.
  bool reserve(uint64_t needed, uint64_t limit) {
    // The test for bytes makes the first call allocate even when 0 bytes are needed, as for an
    // empty source.
    if (bytes && needed <= capacity) return true;
    // For 100000 needed bytes this goes 32768, 65536, 131072. With a limit of 100000 the last step
    // would pass it, as 65536 is more than half the limit, so the size becomes 100000.
    uint64_t grown = capacity > kFirstCapacity ? capacity : kFirstCapacity;
    while (grown < needed && grown < limit) grown = grown > limit / 2 ? limit : grown * 2;
    if (grown > limit) grown = limit;
    if (grown < needed) return false;
    if (grown == 0) grown = 1;
    if (grown > SIZE_MAX) return false;
    auto *more = static_cast<uint8_t *>(std::realloc(bytes, size_t(grown)));
    // On failure realloc leaves the old block alone, and bytes still points to it for the
    // destructor to free.
    if (!more) return false;
    std::memset(more + capacity, 0, size_t(grown - capacity));
    bytes = more;
    capacity = grown;
    return true;
  }
};

int32_t apply_ips(const uint8_t *source, uint64_t source_size, const uint8_t *patch, uint64_t size, uint64_t limit,
                  uint8_t **result, size_t *result_size) {
  // An empty source counts as one byte here.
  if ((source_size ? source_size : 1) > limit) return SNES_ROM_PATCH_TOO_LARGE;
  Image image;
  if (!image.reserve(source_size, limit)) return SNES_ROM_PATCH_OUT_OF_MEMORY;
  if (source_size) std::memcpy(image.bytes, source, size_t(source_size));
  uint64_t length = source_size;
  // Behind the five bytes of "PATCH". Detection asked for 8 bytes, so the first test for the end
  // marker has its three; the check at the foot of the loop gives each later test the same.
  uint64_t at = 5;
  // The marker is tested before a record is read, so a record whose offset bytes spell "EOF"
  // (0x454F46) is taken as the end.
  while (!(size - at >= 3 && std::memcmp(patch + at, "EOF", 3) == 0)) {
    if (size - at < 5) return SNES_ROM_PATCH_INVALID;
    // Offset (3 bytes) and count (2 bytes) are big-endian, unlike the BPS footer: 01 02 03 gives
    // 0x010203 = 66051.
    const uint64_t offset = uint64_t(patch[at]) << 16 | uint64_t(patch[at + 1]) << 8 | patch[at + 2];
    const uint64_t count = uint64_t(patch[at + 3]) << 8 | patch[at + 4];
    at += 5;
    if (count) {
      if (size - at < count) return SNES_ROM_PATCH_INVALID;
      if (offset + count > limit) return SNES_ROM_PATCH_TOO_LARGE;
      // A record may start beyond the current length; the gap reads as zeros because reserve
      // clears what it adds. image.bytes may move here, so no pointer into it is kept across the
      // call.
      if (!image.reserve(offset + count, limit)) return SNES_ROM_PATCH_OUT_OF_MEMORY;
      std::memcpy(image.bytes + offset, patch + at, size_t(count));
      at += count;
      if (offset + count > length) length = offset + count;
    } else {
      // A count of 0 marks a run: two bytes of length and one fill byte. 00 10 FF writes sixteen
      // bytes of FF.
      if (size - at < 3) return SNES_ROM_PATCH_INVALID;
      const uint64_t run = uint64_t(patch[at]) << 8 | patch[at + 1];
      const uint8_t fill = patch[at + 2];
      at += 3;
      if (run == 0) return SNES_ROM_PATCH_INVALID;
      if (offset + run > limit) return SNES_ROM_PATCH_TOO_LARGE;
      if (!image.reserve(offset + run, limit)) return SNES_ROM_PATCH_OUT_OF_MEMORY;
      std::memset(image.bytes + offset, fill, size_t(run));
      if (offset + run > length) length = offset + run;
    }
    if (size - at < 3) return SNES_ROM_PATCH_INVALID;
  }
  at += 3;
  // Three bytes after the marker give a final length. It can shorten the result but not extend it;
  // any other remainder makes the patch invalid.
  if (size - at == 3) {
    const uint64_t cut = uint64_t(patch[at]) << 16 | uint64_t(patch[at + 1]) << 8 | patch[at + 2];
    if (cut < length) length = cut;
  } else if (size != at) {
    return SNES_ROM_PATCH_INVALID;
  }
  *result_size = size_t(length);
  *result = image.release();
  return SNES_ROM_PATCH_OK;
}

// Reads BPS's variable-length numbers from the part before the footer.
struct BpsReader {
  const uint8_t *bytes;
  uint64_t end;
  uint64_t at;

  // At most nine bytes; the sum is checked although nine bytes of seven
  // bits with the format's offsets stay below 2^64, so a wider reading can
  // never be built on a value that wrapped.
  bool number(uint64_t &value) {
    uint64_t data = 0;
    uint64_t shift = 1;
    for (int i = 0; i < 9; i++) {
      if (at >= end) return false;
      const uint8_t x = bytes[at++];
      uint64_t part = 0;
      if (__builtin_mul_overflow(uint64_t(x & 0x7F), shift, &part) || __builtin_add_overflow(data, part, &data))
        return false;
      // The high bit marks the last byte of a number. FF gives 127; 00 80 gives 128, since each
      // step to a further byte also adds the new shift.
      if (x & 0x80) {
        value = data;
        return true;
      }
      // A ninth byte without the stop bit ends the reading as a failure.
      if (i == 8) break;
      shift <<= 7;
      if (__builtin_add_overflow(data, shift, &data)) return false;
    }
    return false;
  }

  // Bit 0 is the sign, the other bits the magnitude; the result is the new
  // position, refused when it falls below 0.
  bool move(uint64_t &position) {
    // From position 10, a raw 7 has magnitude 3 with the sign set and gives 7; a raw 6 gives 13.
    // The caller checks the upper bound.
    uint64_t raw = 0;
    if (!number(raw)) return false;
    const uint64_t magnitude = raw >> 1;
    if (raw & 1) {
      if (magnitude > position) return false;
      position -= magnitude;
      return true;
    }
    return !__builtin_add_overflow(position, magnitude, &position);
  }
};

int32_t apply_bps(const uint8_t *source, uint64_t source_size, const uint8_t *patch, uint64_t size, uint64_t limit,
                  uint8_t **result, size_t *result_size) {
  // Cannot wrap, because detection asked for at least 16 bytes. The commands lie between the
  // 4-byte magic and this point.
  const uint64_t footer = size - kBpsFooter;
  BpsReader in{patch, footer, 4};
  uint64_t declared_source = 0;
  uint64_t target_size = 0;
  uint64_t metadata = 0;
  if (!in.number(declared_source) || !in.number(target_size) || !in.number(metadata)) return SNES_ROM_PATCH_INVALID;
  if (metadata > footer - in.at) return SNES_ROM_PATCH_INVALID;
  in.at += metadata;
  // Size and checksum must both fit before anything is built, so a patch for another ROM is told
  // apart from a damaged one.
  if (declared_source != source_size ||
      crc32_compute(source, size_t(source_size)) != load_le32(patch + footer))
    return SNES_ROM_PATCH_WRONG_SOURCE;
  if (target_size > limit) return SNES_ROM_PATCH_TOO_LARGE;
  if (target_size > SIZE_MAX) return SNES_ROM_PATCH_OUT_OF_MEMORY;
  // One byte is allocated for an empty target, so that a null pointer means failure alone.
  auto *target = static_cast<uint8_t *>(std::calloc(target_size ? size_t(target_size) : 1, 1));
  if (!target) return SNES_ROM_PATCH_OUT_OF_MEMORY;
  Image image;
  // From here the image owns the target, and the returns below free it.
  image.bytes = target;
  image.capacity = target_size ? target_size : 1;

  uint64_t out = 0;
  uint64_t source_at = 0;
  uint64_t target_at = 0;
  while (in.at < footer) {
    uint64_t action = 0;
    if (!in.number(action)) return SNES_ROM_PATCH_INVALID;
    // The low two bits choose the command, the rest is the length less one: 13 gives command 1
    // with (13 >> 2) + 1 = 4 bytes.
    const uint64_t length = (action >> 2) + 1;
    // out does not pass target_size, so the subtraction cannot wrap, and this one check covers the
    // writes of all four commands.
    if (length > target_size - out) return SNES_ROM_PATCH_INVALID;
    switch (action & 3) {
      case 0:  // source read
        // Reads the source at the output position; source_at is neither used nor moved.
        if (out > source_size || length > source_size - out) return SNES_ROM_PATCH_INVALID;
        std::memcpy(target + out, source + out, size_t(length));
        break;
      case 1:  // target read
        if (length > footer - in.at) return SNES_ROM_PATCH_INVALID;
        std::memcpy(target + out, patch + in.at, size_t(length));
        in.at += length;
        break;
      case 2:  // source copy
        // source_at carries over from one source copy to the next, and the number read is relative
        // to where the last one ended.
        if (!in.move(source_at) || source_at > source_size || length > source_size - source_at)
          return SNES_ROM_PATCH_INVALID;
        std::memcpy(target + out, source + source_at, size_t(length));
        source_at += length;
        break;
      default:  // target copy: forwards, so an overlap repeats its pattern
        if (!in.move(target_at) || target_at >= out) return SNES_ROM_PATCH_INVALID;
        // Byte by byte on purpose: with out 5, target_at 4 and length 3, the byte at 4 is repeated
        // three times. memcpy does not allow the overlap, and memmove would not repeat the bytes.
        for (uint64_t i = 0; i < length; i++) target[out + i] = target[target_at + i];
        target_at += length;
        break;
    }
    out += length;
  }
  // The commands must fill the target exactly; a short result is refused before its checksum is
  // computed.
  if (out != target_size) return SNES_ROM_PATCH_INVALID;
  if (crc32_compute(target, size_t(target_size)) != load_le32(patch + footer + 4)) return SNES_ROM_PATCH_BAD_RESULT;
  *result_size = size_t(target_size);
  *result = image.release();
  return SNES_ROM_PATCH_OK;
}

}  // namespace
}  // namespace Kestrune

// Looks at the opening bytes and a minimum size: 8 for IPS is the header with the end marker, 16
// for BPS is the magic with the footer. Both routines rely on these minimums for their first
// reads.
int32_t snes_rom_patch_detect(const uint8_t *patch, size_t size) {
  if (!patch) return SNES_ROM_PATCH_KIND_NONE;
  if (size >= 8 && std::memcmp(patch, "PATCH", 5) == 0) return SNES_ROM_PATCH_KIND_IPS;
  if (size >= 16 && std::memcmp(patch, "BPS1", 4) == 0) return SNES_ROM_PATCH_KIND_BPS;
  return SNES_ROM_PATCH_KIND_NONE;
}

const char *snes_rom_patch_status_text(uint32_t code) {
  switch (code) {
    case SNES_ROM_PATCH_OK: return "ok";
    case SNES_ROM_PATCH_INVALID: return "patch is not a valid IPS or BPS file";
    case SNES_ROM_PATCH_WRONG_SOURCE: return "patch was made for a different source ROM";
    case SNES_ROM_PATCH_BAD_RESULT: return "patched result failed its own checksum";
    case SNES_ROM_PATCH_TOO_LARGE: return "patched result exceeds the size limit";
    case SNES_ROM_PATCH_OUT_OF_MEMORY: return "out of memory";
    default: return "unknown patch error";
  }
}

int32_t snes_rom_patch_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                             size_t limit, uint8_t **result, size_t *result_size) {
  // The outputs are cleared before the arguments are judged, so after a failure they hold null and
  // 0 wherever they were given.
  if (result) *result = nullptr;
  if (result_size) *result_size = 0;
  if (!result || !result_size || !source || !patch || limit == 0) return SNES_ROM_PATCH_INVALID;
  if (snes_rom_patch_detect(patch, patch_size) == SNES_ROM_PATCH_KIND_IPS)
    return Kestrune::apply_ips(source, source_size, patch, patch_size, limit, result, result_size);
  // The patch's own checksum covers all but its last four bytes. On a mismatch the call falls
  // through to the invalid answer, and no command of the patch is read.
  if (snes_rom_patch_detect(patch, patch_size) == SNES_ROM_PATCH_KIND_BPS &&
      crc32_compute(patch, patch_size - 4) == Kestrune::load_le32(patch + patch_size - 4))
    return Kestrune::apply_bps(source, source_size, patch, patch_size, limit, result, result_size);
  return SNES_ROM_PATCH_INVALID;
}
