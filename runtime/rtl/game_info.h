// The record through which the runtime drives a game. The game owns it; the
// runtime keeps a pointer. Every hook may be null and is then skipped.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

struct GameInfo {
  const char *title;
  void (*initialize)();
  void (*run_frame)();
  void (*draw_ppu_frame)();
  const char *save_name;
  void (*state_save)(SaveLoadStream *stream);
  void (*state_load)(SaveLoadStream *stream, uint32_t version);
  void (*state_loaded)(uint32_t version);
  void (*driver_reset)();
  void (*hardware_reset)();
  uint8_t coverage_default;
  uint32_t min_snapshot_version;
  uint64_t (*rollback_extra_bound)();
  size_t (*rollback_save)(uint8_t *buffer, size_t capacity);
  bool (*rollback_load)(const uint8_t *data, size_t length);
  const char *(*snapshot_identity)();
  bool (*load_preflight)();
  bool (*snapshot_allowed)();
  bool (*pre_frame)(uint32_t *input);
  void (*post_frame)();
};
