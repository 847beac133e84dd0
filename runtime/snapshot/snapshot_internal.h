// Shared by the snapshot sources only.
#pragma once
#include <cstddef>
#include <cstdint>

struct StateZeroRuns;

// Set while a rollback snapshot is written or loaded, and while a load's dry
// run hands the game its chunks.
extern bool s_rollback_save;
extern bool s_rollback_load;
extern bool s_snapshot_check_only;

// Whether the game allows a snapshot save or load now.
bool snapshot_allowed();

// Records why an operation was refused and says so on standard error.
void snapshot_refuse(const char *why);

// "SLP1" on a DSP-1 cartridge, else "SLTR".
const char *snapshot_magic();

// Magic, version, machine stream (version 12) and the game's chunks into
// `buffer` (null measures); 0 when the stream failed. Takes the APU lock.
// `zeros` receives the zero runs the parts declared; with `skip_unread_zeros`
// the room no loader reads is skipped, not written (a copy only we read).
size_t snapshot_write_payload(uint8_t *buffer, size_t capacity, StateZeroRuns *zeros = nullptr,
                              bool skip_unread_zeros = false);

// The whole load of a snapshot image: every check, the dry run, then the
// apply with a kept copy of the machine for a failure part-way.
int snapshot_load_image(const uint8_t *data, size_t size);

// Walks the machine stream's layout at `version` over `stream` (the bytes
// after the 8-byte header, `avail` of them) without touching the machine;
// false with a reason when a block runs past the end or holds a value the
// machine cannot take. *out_len receives the stream's length.
bool snapshot_check_machine(const uint8_t *stream, size_t avail, uint32_t version, size_t *out_len,
                            const char **why);

// Block checks by what a block is, on the bytes the snapshot holds for it.
const char *snapshot_check_dma_block(const uint8_t *block);      // 222 bytes
const char *snapshot_check_dsp_clock_block(const uint8_t *block);  // 588 bytes
const char *snapshot_check_dsp_main_block(const uint8_t *block);   // 33,664 bytes
const char *snapshot_check_timing_block(const uint8_t *block);     // 96 bytes

// The execution-state record (18,608 bytes).
void exec_record_build(uint8_t *record);
// Checks a record (v6 when `size` is 18,576); null when it may be applied.
const char *exec_record_check(const uint8_t *record, size_t size);
void exec_record_apply(const uint8_t *record, bool with_frame_clock);
