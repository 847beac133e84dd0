// The files and folders features need from the user, as plug-ins and the
// variant check read them: the path chosen for a resource, resolvers through
// which a plug-in offers a path it found itself, and the host's ROM-identity
// check that explains why a chosen ROM file is the wrong one.
#pragma once
#include <cstddef>
#include <cstdint>

struct SnesRomRevision;
struct SnesRomIdentity;

// Writes a NUL-terminated path into `buffer` (of `size` bytes); non-zero when
// it found one.
using SnesModResourceResolverFn = int (*)(char *buffer, uint32_t size);

// 1 when stored under the three ids, replacing an earlier resolver (a null
// resolver is kept too and then finds nothing); 0 when an id is null.
int snes_mod_register_resource_resolver(const char *package_id, const char *feature_id, const char *resource_id,
                                        SnesModResourceResolverFn resolver);

// 1 with the chosen path of the resource in `buffer`; 0 and an empty buffer
// when none is chosen or it does not fit (a path is never cut). A null
// argument or a size of 0 leaves the buffer alone.
int snes_mod_runtime_feature_resource_path_c(const char *package_id, const char *feature_id,
                                             const char *resource_id, char *buffer, uint32_t size);
// The same for the variant check, which finds the buffer emptied whatever
// else it passed.
int snes_mod_runtime_resource_path_c(const char *package_id, const char *feature_id, const char *resource_id,
                                     char *buffer, uint32_t size);

// The host's file check, in the shape of its snes_rom_identity_check_file:
// the verdict (0 when the file is the expected dump) and a sentence for the
// user in `msg`. The host registers it at start; until then a chosen ROM
// that does not match is only reported as the wrong one, without saying
// which dump it is.
using SnesModRomIdentityCheckFn = int (*)(const char *path, const SnesRomRevision *revisions, int count,
                                          const char *expected_sha256_hex, const char *title, const char *hint,
                                          SnesRomIdentity *out, char *msg, size_t msg_size);
void snes_mod_runtime_set_rom_identity_check(SnesModRomIdentityCheckFn check);
