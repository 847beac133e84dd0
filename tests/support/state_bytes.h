// A machine part's saved state as bytes and back, through the part's own
// saveload function over a memory stream.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/state/state_stream.h"

namespace testsupport {

template <typename Part>
std::vector<uint8_t> save_state(Part *part, void (*saveload)(Part *, SaveLoadStream *)) {
  MemorySaveLoadStream m;
  memory_stream_open(&m, nullptr, 0, true);
  saveload(part, &m.base);
  std::vector<uint8_t> out(m.position);
  memory_stream_open(&m, out.data(), out.size(), true);
  saveload(part, &m.base);
  EXPECT_FALSE(m.failed);
  return out;
}

// True when the whole image was read without a failure.
template <typename Part>
bool load_state(Part *part, void (*saveload)(Part *, SaveLoadStream *), const std::vector<uint8_t> &bytes) {
  MemorySaveLoadStream m;
  memory_stream_open(&m, const_cast<uint8_t *>(bytes.data()), bytes.size(), false);
  saveload(part, &m.base);
  return !m.failed && m.position == bytes.size();
}

}  // namespace testsupport
