// The Mods page's rules, apart from any drawing: the case-blind searches,
// the author line's split into plain text and links, the integer editor's
// parse, clamp and step commit, the feature order and the owner-file
// pattern list. Manifest texts reach all of them, so they are fuzzed alone.
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"
#include "launcher/window/ui/mods_view.h"

const char kModExperimentalWord[] = "EXPERIMENTAL";
const char kModDeveloperWord[] = "DEVELOPER";

namespace {

// Whether `needle` occurs in `hay`, both folded to ASCII lower case.
bool contains_folded(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > hay.size()) return false;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && launcher_text::ascii_lower(hay[i + k]) == launcher_text::ascii_lower(needle[k])) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

// Appends `text` folded to lower case, keeping the terminator in bounds.
template <size_t N>
void append_folded(char *buf, size_t size, size_t &len, const char (&text)[N]) {
  for (size_t i = 0; i < N && text[i] && len + 1 < size; ++i) buf[len++] = launcher_text::ascii_lower(text[i]);
}
void append_folded(char *buf, size_t size, size_t &len, const char *text) {
  for (; *text && len + 1 < size; ++text) buf[len++] = launcher_text::ascii_lower(*text);
}

void space(char *buf, size_t size, size_t &len) {
  if (len + 1 < size) buf[len++] = ' ';
}

}  // namespace

int64_t mod_integer_clamp(int64_t v, int64_t min, int64_t max) {
  if (v > max) v = max;
  if (v < min) v = min;
  return v;
}

bool mod_text_matches(const char *query, const ZazuroLauncherCModPackage &package) {
  if (!query || !query[0]) return true;
  std::string text;
  text.reserve(sizeof package.name + sizeof package.id + sizeof package.author + sizeof package.description + 3);
  text.append(mod_field(package.name)).append(" ").append(mod_field(package.id)).append(" ");
  text.append(mod_field(package.author)).append(" ").append(mod_field(package.description));
  return contains_folded(text, query);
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
  if (query) append_folded(out, size, len, query);
  out[len] = '\0';
}

// The search text folded once per frame rather than once per feature.
bool mod_feature_matches_folded(const char *folded_query, const ZazuroLauncherCModFeature &f) {
  // Every field at its full size, the separators and the maturity word.
  char text[sizeof f.name + sizeof f.id + sizeof f.group + sizeof f.author + sizeof f.description +
            sizeof f.package_name + sizeof f.package_id + sizeof f.status + 24];
  size_t len = 0;
  append_folded(text, sizeof text, len, f.name);
  space(text, sizeof text, len);
  append_folded(text, sizeof text, len, f.id);
  space(text, sizeof text, len);
  append_folded(text, sizeof text, len, f.group);
  space(text, sizeof text, len);
  append_folded(text, sizeof text, len, f.author);
  space(text, sizeof text, len);
  append_folded(text, sizeof text, len, f.description);
  space(text, sizeof text, len);
  append_folded(text, sizeof text, len, f.package_name);
  space(text, sizeof text, len);
  append_folded(text, sizeof text, len, f.package_id);
  space(text, sizeof text, len);
  append_folded(text, sizeof text, len, f.status);
  if (f.maturity == 1 || f.maturity == 2) {
    space(text, sizeof text, len);
    append_folded(text, sizeof text, len, f.maturity == 1 ? kModExperimentalWord : kModDeveloperWord);
  }
  text[len] = '\0';
  return std::strstr(text, folded_query) != nullptr;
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
