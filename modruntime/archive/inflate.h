// The runtime's own DEFLATE decoder (raw streams, no zlib or gzip wrapper):
// the one decompressor the archive installer uses for deflated members. The
// caller knows the expanded length in advance, and the decoder never writes
// past it, so the work spent on any stream is bounded by its input plus that
// length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Kestrune {

// One canonical Huffman code: how many symbols have each code length (entry
// 0: symbols without a code), and the coded symbols ordered by length, then
// by value.
struct DeflateHuffman {
  uint16_t count[16] = {};
  std::vector<uint16_t> symbol;
};

// Fills `table` from one code length per symbol (index = symbol). False for a
// length above 15, for lengths that are all 0 (or none), and for an
// over-subscribed set; an incomplete set is accepted.
bool build_huffman(const std::vector<uint8_t> &lengths, DeflateHuffman &table);

// Expands one raw DEFLATE stream into `out` (emptied first; its capacity is
// reserved to `expected_size`). The output never grows past `expected_size`:
// a stream that would is refused at that byte. A shorter result is still a
// success; the caller compares the final length. Bytes after the final block
// are ignored. On false the contents of `out` mean nothing.
bool inflate_deflate(const uint8_t *data, size_t size, uint32_t expected_size, std::vector<uint8_t> &out);

}  // namespace Kestrune
