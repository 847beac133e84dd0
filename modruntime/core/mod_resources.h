// The files and folders a feature needs from the user: where a chosen path
// is kept, and the check of a path against the resource's declaration with
// the status text the launcher shows and the validation reports.
#pragma once
#include <cstdint>
#include <string>

#include "modruntime/core/mod_runtime.h"
#include "modruntime/mod_resources_c.h"

namespace Kestrune {

// The chosen path of `resource` (of `feature` of `package`); empty when none.
std::string resource_path(Runtime &runtime, const Package &package, const Feature &feature, const Resource &resource);
// True when `path` satisfies the resource; the status text in `status`.
bool validate_resource_file(const Resource &resource, const std::string &path, std::string *status);
// The status of a file whose digest does not match.
std::string wrong_rom_status_uncached(const Resource &resource, const std::string &path);

// The resolver stored under the resource's ids (itself possibly null); null
// when nothing was registered for them.
const SnesModResourceResolverFn *find_resource_resolver(const std::string &package_id, const std::string &feature_id,
                                                        const std::string &resource_id);
// How many file digests the check has computed in this process; a memoised
// file costs none.
uint64_t resource_digests_computed();

}  // namespace Kestrune
