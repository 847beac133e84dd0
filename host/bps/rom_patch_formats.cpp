#include "host/bps/rom_patch_formats.h"

#include <cstdlib>
#include <cstring>

#include "host/services/hash/hash.h"
#include "runtime/common/le.h"

namespace {

uint32_t be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be24(const uint8_t *p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | be24(p + 1); }

// The digest is never handed a null pointer, and an empty source may come
// as one.
uint32_t crc_of(const uint8_t *data, size_t size) {
  static const uint8_t none = 0;
  return crc32_compute(size ? data : &none, size);
}

// An empty image still starts with room to grow into, so a patch that
// builds a ROM from nothing does not reallocate on every record.
constexpr size_t kIpsEmptyCapacity = 4096;

}  // namespace

int ips_detect_format(const uint8_t *data, size_t size) {
  if (!data || size < 4) return kRomPatchUnknown;
  if (std::memcmp(data, "BPS1", 4) == 0) return kRomPatchBps;
  if (size > 4 && std::memcmp(data, "PATCH", 5) == 0) return kRomPatchIps;
  if (size > 4 && std::memcmp(data, "IPS32", 5) == 0) return kRomPatchIps32;
  return kRomPatchUnknown;
}

bool ips_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size, uint8_t **out,
               size_t *out_size) {
  if (!out || !out_size || !patch || (!source && source_size)) return false;
  const int format = ips_detect_format(patch, patch_size);
  if (format != kRomPatchIps && format != kRomPatchIps32) return false;
  const size_t width = format == kRomPatchIps ? 3 : 4;
  const char *terminator = format == kRomPatchIps ? "EOF" : "EEOF";
  if (patch_size < 5 + width) return false;
  // The image never shrinks, so a source past the cap could only give an
  // output past it.
  if (source_size > kRomPatchMaxOutput) return false;

  size_t capacity = source_size ? source_size : kIpsEmptyCapacity;
  uint8_t *image = static_cast<uint8_t *>(std::malloc(capacity));
  if (!image) return false;
  if (source_size) std::memcpy(image, source, source_size);
  size_t length = source_size;

  size_t pos = 5;
  for (;;) {
    // Whoever gets here has at least `width` bytes left: the size check
    // above for the first record, the end-of-record check for the others.
    if (std::memcmp(patch + pos, terminator, width) == 0) break;
    const uint64_t offset = width == 3 ? be24(patch + pos) : be32(patch + pos);
    pos += width;
    if (patch_size - pos < 2) goto fail;
    const uint32_t size = be16(patch + pos);
    pos += 2;
    const uint8_t *data = nullptr;
    uint64_t count;
    uint8_t fill = 0;
    if (size) {
      if (patch_size - pos < size) goto fail;
      data = patch + pos;
      pos += size;
      count = size;
    } else {
      if (patch_size - pos < 3) goto fail;
      count = be16(patch + pos);
      fill = patch[pos + 2];
      pos += 3;
    }
    uint64_t end;
    if (__builtin_add_overflow(offset, count, &end) || end > kRomPatchMaxOutput) goto fail;
    if (end > capacity) {
      uint64_t grown = capacity;  // never 0: an empty source starts with room
      while (grown < end) grown *= 2;
      // Doubling may overshoot the cap; the end itself never does.
      if (grown > kRomPatchMaxOutput) grown = kRomPatchMaxOutput;
      uint8_t *bigger = static_cast<uint8_t *>(std::realloc(image, size_t(grown)));
      if (!bigger) goto fail;
      image = bigger;
      capacity = size_t(grown);
    }
    if (end > length) {
      std::memset(image + length, 0, size_t(end) - length);
      length = size_t(end);
    }
    if (data) std::memcpy(image + offset, data, size_t(count));
    else if (count) std::memset(image + offset, fill, size_t(count));
    // A patch cut right after a whole record is taken as ended there.
    if (patch_size - pos < width) break;
  }
  *out = image;
  *out_size = length;
  return true;
fail:
  std::free(image);
  return false;
}

bool bps_read_number(const uint8_t *patch, size_t limit, size_t *cursor, uint64_t *value) {
  if (!patch || !cursor || !value) return false;
  size_t pos = *cursor;
  uint64_t data = 0, shift = 1;
  for (;;) {
    if (pos >= limit) return false;
    const uint8_t x = patch[pos++];
    uint64_t part;
    if (__builtin_mul_overflow(uint64_t(x & 0x7F), shift, &part) || __builtin_add_overflow(data, part, &data))
      return false;
    if (x & 0x80) break;
    if (__builtin_mul_overflow(shift, uint64_t(128), &shift) || __builtin_add_overflow(data, shift, &data))
      return false;
  }
  *cursor = pos;
  *value = data;
  return true;
}

bool bps_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size, uint8_t **out,
               size_t *out_size) {
  if (!out || !out_size || !patch || patch_size <= 18 || (!source && source_size)) return false;
  if (std::memcmp(patch, "BPS1", 4) != 0) return false;
  const size_t footer = patch_size - 12;
  if (crc_of(patch, patch_size - 4) != le_load32(patch + patch_size - 4)) return false;
  if (crc_of(source, source_size) != le_load32(patch + footer)) return false;

  size_t pos = 4;
  uint64_t declared_source, target_size, metadata;
  if (!bps_read_number(patch, footer, &pos, &declared_source) || !bps_read_number(patch, footer, &pos, &target_size) ||
      !bps_read_number(patch, footer, &pos, &metadata))
    return false;
  if (declared_source != source_size || target_size > kRomPatchMaxOutput || metadata > footer - pos) return false;
  pos += size_t(metadata);

  uint8_t *target = static_cast<uint8_t *>(std::malloc(target_size ? size_t(target_size) : 1));
  if (!target) return false;
  uint64_t at = 0;
  int64_t source_cursor = 0, target_cursor = 0;
  while (at < target_size) {
    uint64_t action;
    if (!bps_read_number(patch, footer, &pos, &action)) goto fail;
    const uint64_t length = (action >> 2) + 1;
    if (length > target_size - at) goto fail;
    switch (action & 3) {
      case 0:  // SourceRead: the same positions of the source
        if (at + length > source_size) goto fail;
        std::memcpy(target + at, source + at, size_t(length));
        break;
      case 1:  // TargetRead: literal bytes from the patch
        if (length > footer - pos) goto fail;
        std::memcpy(target + at, patch + pos, size_t(length));
        pos += size_t(length);
        break;
      default: {  // SourceCopy, TargetCopy: a signed step of their own cursor
        uint64_t step;
        if (!bps_read_number(patch, footer, &pos, &step)) goto fail;
        const int64_t magnitude = int64_t(step >> 1);
        const bool from_source = (action & 3) == 2;
        int64_t &cursor = from_source ? source_cursor : target_cursor;
        if ((step & 1) ? __builtin_sub_overflow(cursor, magnitude, &cursor)
                       : __builtin_add_overflow(cursor, magnitude, &cursor))
          goto fail;
        if (cursor < 0) goto fail;
        const uint64_t from = uint64_t(cursor);
        if (from_source) {
          uint64_t end;
          if (__builtin_add_overflow(from, length, &end) || end > source_size) goto fail;
          std::memcpy(target + at, source + from, size_t(length));
        } else {
          // Reading behind the write position is what lets a short run
          // repeat itself: the copy has to see the bytes it just wrote.
          if (from >= at) goto fail;
          const size_t distance = size_t(at - from);
          if (distance == 1) {
            std::memset(target + at, target[from], size_t(length));
          } else {
            for (uint64_t done = 0; done < length;) {
              const size_t n = size_t(length - done < distance ? length - done : distance);
              std::memcpy(target + at + done, target + from + done, n);
              done += n;
            }
          }
        }
        cursor += int64_t(length);
        break;
      }
    }
    at += length;
  }
  if (pos != footer || crc_of(target, size_t(target_size)) != le_load32(patch + footer + 4)) goto fail;
  *out = target;
  *out_size = size_t(target_size);
  return true;
fail:
  std::free(target);
  return false;
}

bool rom_patch_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                     uint8_t **out, size_t *out_size) {
  if (ips_detect_format(patch, patch_size) == kRomPatchBps)
    return bps_apply(source, source_size, patch, patch_size, out, out_size);
  return ips_apply(source, source_size, patch, patch_size, out, out_size);
}
