// Package exchange for a host that passes installed packages to another
// instance of the program: export an installed version as one block with its
// digest, free that block, and install received bytes only when their
// SHA-256 equals the digest the sender announced. The digest shows the bytes
// are the ones announced, not who made them.
//
// Text outputs: at entry the first byte of every given buffer with a
// non-zero size is cleared; a text is copied only into a given buffer with a
// non-zero size, cut to fit and always terminated.
#pragma once
#include <cstdint>

// 1 with a C-heap block (free it with snes_mod_runtime_free_blob_c) holding
// the stored archive of that installed version, its length, and, when a
// digest buffer is given (at least 65 bytes), its 64 lower-case hex digits;
// 0 with the reason in the error buffer.
int snes_mod_runtime_export_package_c(const char *package_id, const char *version, void **block, uint32_t *size,
                                      char *digest, uint32_t digest_size, char *error, uint32_t error_size);
// Returns a block of the export; null is allowed.
void snes_mod_runtime_free_blob_c(void *block);
// 1 when `data` hashes to `expected_digest` (hex, either case) and installed,
// replacing an installed version of the same id and version, rescanned and
// selected; the id and version go to their buffers. 0 with the reason.
int snes_mod_runtime_install_blob_c(const void *data, uint32_t size, const char *expected_digest, char *id,
                                    uint32_t id_size, char *version, uint32_t version_size, char *error,
                                    uint32_t error_size);
