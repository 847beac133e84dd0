// The Mods page's rules, apart from any drawing: the case-blind searches,
// the author line's split into plain text and links, the integer editor's
// parse, clamp and step commit, the feature order and the owner-file
// pattern list. Manifest texts reach all of them, so they are fuzzed alone.
#include <charconv>
#include <initializer_list>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"
#include "launcher/window/ui/mods_view.h"

const char kModExperimentalWord[] = "EXPERIMENTAL";
const char kModDeveloperWord[] = "DEVELOPER";

namespace {

// A field of a provider record: its text up to the terminator or the end
// of the array, whichever comes first.
struct Field {
  const char *text;
  size_t size;
};
template <size_t N>
Field field(const char (&text)[N]) {
  return {text, N};
}
// A null text is no field at all: it adds no separator either.
Field field(const char *text) { return {text, text ? std::strlen(text) : 0}; }

// Whether the query, already folded, occurs in the fields joined by spaces
// and folded to ASCII lower case. The joined text is built in a buffer kept
// by the thread, so a frame's search over every package and feature does
// not allocate.
bool joined_contains(const char *folded_query, std::initializer_list<Field> fields) {
  thread_local std::string joined;
  joined.clear();
  bool first = true;
  for (const Field &f : fields) {
    if (!f.text) continue;
    if (!first) joined.push_back(' ');
    first = false;
    for (size_t i = 0; i < f.size && f.text[i]; ++i) joined.push_back(launcher_text::ascii_lower(f.text[i]));
  }
  return std::strstr(joined.c_str(), folded_query) != nullptr;
}

}  // namespace

int64_t mod_integer_clamp(int64_t v, int64_t min, int64_t max) {
  if (v > max) v = max;
  if (v < min) v = min;
  return v;
}

bool mod_text_matches(const char *query, const ZazuroLauncherCModPackage &package) {
  if (!query || !query[0]) return true;
  char folded[sizeof(LauncherModel::mod_search)];
  mod_fold_query(query, folded, sizeof folded);
  return joined_contains(folded, {field(package.name), field(package.id), field(package.author),
                                  field(package.description)});
}

std::vector<ModAuthorSegment> mod_author_segments(const char *author, const ZazuroLauncherCModAuthorLink *links,
                                                  int count) {
  std::vector<ModAuthorSegment> out;
  if (!author) return out;
  if (!links || count < 0) count = 0;
  if (count > 10) count = 10;
  const std::string_view text(author);
  size_t n = 0;
  while (n < text.size()) {
    int best = -1;
    size_t best_at = std::string_view::npos, best_len = 0;
    for (int i = 0; i < count; ++i) {
      const std::string_view name = mod_field(links[i].name);
      if (name.empty() || mod_field(links[i].url).empty()) continue;
      const size_t at = text.find(name, n);
      if (at < best_at) {
        best = i;
        best_at = at;
        best_len = name.size();
      }
    }
    if (best < 0) {
      out.push_back({n, text.size() - n, -1});
      break;
    }
    if (best_at > n) out.push_back({n, best_at - n, -1});
    out.push_back({best_at, best_len, best});
    n = best_at + best_len;
  }
  return out;
}

bool mod_parse_integer(const char *text, int64_t *value) {
  if (!text || !text[0]) return false;
  const char *end = text + std::strlen(text);
  int64_t v = 0;
  const auto [at, error] = std::from_chars(text, end, v, 10);
  if (error != std::errc() || at != end) return false;
  if (value) *value = v;
  return true;
}

int64_t mod_integer_commit(int64_t value, int64_t min, int64_t max, int64_t step) {
  const int64_t v = mod_integer_clamp(value, min, max);
  if (step < 2) return v;
  // With the whole int64 range an option can span, v - min can overflow.
  int64_t offset = 0;
  if (__builtin_sub_overflow(v, min, &offset) || offset < 0) return min;
  return v - offset % step;
}

void mod_fold_query(const char *query, char *out, size_t size) {
  size_t len = 0;
  for (; query && *query && len + 1 < size; ++query) out[len++] = launcher_text::ascii_lower(*query);
  out[len] = '\0';
}

// The search text folded once per frame rather than once per feature.
bool mod_feature_matches_folded(const char *folded_query, const ZazuroLauncherCModFeature &f) {
  const char *maturity = f.maturity == 1 ? kModExperimentalWord : f.maturity == 2 ? kModDeveloperWord : nullptr;
  return joined_contains(folded_query, {field(f.name), field(f.id), field(f.group), field(f.author),
                                        field(f.description), field(f.package_name), field(f.package_id),
                                        field(f.status), field(maturity)});
}

bool mod_feature_less(const ZazuroLauncherCModFeature &a, const ZazuroLauncherCModFeature &b) {
  int c = std::strncmp(a.group, b.group, sizeof a.group);
  if (!c) c = std::strncmp(a.name, b.name, sizeof a.name);
  if (!c) c = std::strncmp(a.package_id, b.package_id, sizeof a.package_id);
  if (!c) c = std::strncmp(a.id, b.id, sizeof a.id);
  return c < 0;
}

bool mod_feature_matches(const char *query, const ZazuroLauncherCModFeature &feature) {
  if (!query || !query[0]) return true;
  char folded[sizeof(LauncherModel::mod_search)];
  mod_fold_query(query, folded, sizeof folded);
  return mod_feature_matches_folded(folded, feature);
}

std::vector<std::string> mod_resource_patterns(const char *patterns) {
  std::vector<std::string> out;
  if (!patterns) return out;
  const std::string_view text(patterns);
  for (size_t at = 0; at <= text.size();) {
    size_t comma = text.find(',', at);
    if (comma == std::string_view::npos) comma = text.size();
    if (comma > at) out.emplace_back(text.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}
