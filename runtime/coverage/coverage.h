// Coverage capture: records which guest code had to run outside the
// generated program, so a later generation can cover it. It owns the on/off
// decision and its inputs, the capture identity, the capture's file names,
// the journal of JSON lines (discovery rows) with its record header, the
// per-instruction cost table and the low-level manifest writers. The tier-2
// fallback table writes the discovery rows and the full manifest on top.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <cstdio>

// The decision; the run core reads it on every step.
extern int g_tier2_capture_active;

using Tier2CheckpointFn = void (*)();
using Tier2EntryProbeFn = const char *(*)(uint32_t target_pc24, uint8_t entry_mode);

// ---- the switch ----
// Each input setter stores its value and decides again. -1 = absent for
// the configuration value and the launch override.
void tier2_capture_set_default_enabled(int enabled);
void tier2_capture_set_selection(int selected);
void tier2_capture_configure(int exposed, int config, int launch);
int tier2_capture_enabled();
int tier2_capture_exposed();
// "default", "mod", "config", "environment", "journal environment" or
// "launch"; never null.
const char *tier2_capture_setting_source();
// Called when capture switches off, while it still reads as on.
void tier2_capture_set_checkpoint_hook(Tier2CheckpointFn fn);

// ---- identity ----
// Closes the journal, archives an explicit manifest when due, forgets the
// paths and the cost table, then stores the texts (null = empty, except a
// null module id = "main").
void tier2_capture_set_identity(const char *rom_sha256_hex, const char *module_id, const char *program_digest,
                                const char *mapper);
const char *tier2_capture_set_build_digest(const char *text);
int tier2_capture_has_identity();
void tier2_capture_set_entry_probe(Tier2EntryProbeFn fn);
// The probe's reason, or "exact_entry_unavailable" without a probe.
const char *tier2_capture_entry_reason(uint32_t target_pc24, uint8_t entry_mode);

// ---- files ----
// Computed on first use (the title names the capture); "" = unavailable.
const char *tier2_capture_manifest_path(const char *title);
const char *tier2_capture_journal_path(const char *title);
// The journal, opened for appending on first use; null while capture is
// off or when the paths or the open failed.
FILE *tier2_capture_journal(const char *title);
// Writes the record header and leaves the object open after "identity":{..},
// so the caller adds its own keys and closes it. Returns the characters
// written.
int tier2_capture_write_header(FILE *file, const char *title, int discovery);
uint64_t tier2_capture_next_sequence();
void tier2_capture_flush();
void tier2_capture_close();
// A write, flush, close or path failure since the paths were last computed.
int tier2_capture_journal_failed();
// Moves `from` over `to`, written through to disk before it returns; 1 on
// success.
int tier2_capture_replace(const char *from, const char *to);

// ---- instruction costs ----
// processor: 0 the main CPU, 1 the SA-1; mode = M << 1 | X.
void tier2_capture_cpu_instruction(int processor, uint32_t pc24, uint8_t mode, uint8_t emulation, uint32_t cycles);
void tier2_capture_instruction(uint32_t pc24, uint8_t mode, uint8_t emulation, uint32_t cycles);
// "dropped_cost_samples":N,"costs":[...],  (ends with a comma)
void tier2_capture_write_costs(FILE *file);
uint64_t tier2_capture_dropped_costs();

// ---- stand-alone writers ----
// A manifest of costs alone; 1 on success (or at once while capture is off).
int tier2_capture_write_cost_checkpoint(const char *title);
// One discovery row in the journal; outcome > 0 observed, 0 bail, < 0
// pending.
int tier2_capture_append_discovery(const char *title, uint32_t site_pc24, uint32_t target_pc24, const char *entry_mx,
                                   const char *site_kind, int outcome, int frame);
