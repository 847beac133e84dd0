// Snapshots of the running game: a small header, the machine's state stream
// and the game's chunks (optionally inside the snapshot guard); rollback
// snapshots that add the execution state the stream does not carry; the
// execution-state record as a stream section; and the guest-scope sandbox.
//
// Every function that returns a size or a flag returns 0 for a refusal, and a
// refused load leaves the machine exactly as it was.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

constexpr uint32_t kSnapshotVersion = 12;
constexpr uint32_t kSnapshotOldestVersion = 11;
constexpr size_t kSnapshotHeaderSize = 8;
constexpr size_t kSnapshotMaxFileSize = 16777216;
constexpr size_t kExecutionStateRecordSize = 18608;
constexpr size_t kExecutionStateRecordV6Size = 18576;
constexpr size_t kRollbackTrailerSize = 4 + kExecutionStateRecordSize;
constexpr uint64_t kRollbackBoundBase = 1067188;

// ---- snapshots ----
// A file holds the memory form's image inside the snapshot guard, whose
// identity names the cartridge ROM ("rom-sha256:" and the first 20 hex digits
// of its digest). Loading a file saved with another ROM is refused; a file
// without the binding (written before it existed) loads as its image.
int RtlSaveSnapshot(const char *path);
int RtlLoadSnapshot(const char *path);
// True when the last RtlLoadSnapshot was refused because its file was saved
// with a different ROM (RtlSnapshotLastError then names both).
bool RtlSnapshotLastLoadWrongRom();
// A null buffer returns the size a later call writes.
size_t RtlSaveSnapshotToMemory(uint8_t *buffer, size_t capacity);
int RtlLoadSnapshotFromMemory(const uint8_t *data, size_t size);
// Operation 1 saves, anything else loads, through the slot's file.
int RtlSaveLoad(int operation, int slot);
// Size of header plus machine stream (no game chunks) and where work RAM
// lies in it; 0 when it cannot be measured. Version out is 12.
size_t RtlSnapshotGuestLayout(uint32_t *out_version, uint64_t *out_wram_offset);
size_t RtlSnapshotGuestSize(uint32_t *out_version);

// ---- what the game's chunk hooks ask ----
bool RtlIsRollbackLoad();
bool RtlIsRollbackSave();
// True while a load's dry run hands the game its chunks: the game reads and
// checks them (failing the stream when they are not whole and its own) and
// applies nothing.
bool RtlIsSnapshotCheckOnly();
// Why the last refused snapshot operation was refused (static text).
const char *RtlSnapshotLastError();

// ---- rollback and netplay ----
uint64_t RtlRollbackSnapshotBound();
size_t RtlRollbackSaveToMemory(uint8_t *buffer, size_t capacity);
int RtlRollbackLoadFromMemory(const uint8_t *data, size_t size);
size_t RtlNetplaySnapshotToMemory(uint8_t *buffer, size_t capacity);
size_t RtlNetplaySnapshotHashedBytes(size_t size);
int RtlSaveSnapshotRingBlanked(const char *path);

// ---- execution state as a stream section ----
size_t RtlExecutionStateSize();
bool RtlExecutionStateValid(const uint8_t *data, size_t size);
bool RtlSaveExecutionState(SaveLoadStream *stream);
bool RtlLoadExecutionState(SaveLoadStream *stream);
int RtlApplyExecutionState();

// ---- sandbox ----
using RtlGuestScopeFn = int (*)(void *user);
// Runs callback(user) against the live guest and then puts every byte of
// state back; returns the callback's result, 0 when refused or when the
// state could not be put back.
int RtlGuestScopeRun(RtlGuestScopeFn callback, void *user, uint32_t budget);
