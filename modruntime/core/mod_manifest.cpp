// The manifest reader. A line is cut at its comment, trimmed and counted;
// a header starts a row of its section, any other line sets one key of the
// current row. The checks that span rows run once the last line is read.
#include "modruntime/core/mod_manifest.h"

#include <cstdio>
#include <limits>
#include <vector>

#include "modruntime/core/mod_paths.h"

namespace Kestrune {

namespace {

// Says which row the next key line belongs to. The begin_section method moves between the values,
// and set_key picks the matching table of keys.
enum class Section { package, target, feature, option, choice, plugin, resource, variant, patch };

// Counting '\r' as blank lets a file with CRLF line ends read like one with plain '\n', because
// trim then drops the '\r' left at the end of a line.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// An unsigned number in decimal, in hexadecimal after "0x" or in octal after
// a leading 0, bare or inside a string, that fits in 32 bits.
bool parse_hex_u32(std::string_view raw, uint32_t &out) {
  // The base comes from the prefix: "16" gives 16, "0x10" gives 16 and "020" gives 16 as well.
  // parse_int differs here, as it reads "020" as decimal 20. No sign is accepted, and `out` is
  // written only on success.
  std::string_view text = trim(raw);
  std::string unquoted;
  if (!text.empty() && text.front() == '"') {
    if (!parse_string(text, unquoted)) return false;
    text = trim(unquoted);
  }
  uint32_t base = 10;
  // Asking for more than one character keeps a lone "0" a decimal zero instead of an octal prefix
  // with nothing behind it.
  if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  // Reached with nothing left for blank input, for an empty string and for a bare "0x".
  if (text.empty()) return false;
  uint64_t value = 0;
  for (const char c : text) {
    uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = uint32_t(c - 'A' + 10);
    else
      return false;
    // Letters become digits from 10 up whatever the base is, so this test is what refuses "1A" in
    // decimal and "08" in octal.
    if (digit >= base) return false;
    value = value * base + digit;
    // Testing after each digit keeps the 64-bit value from wrapping: it is at most 0xFFFFFFFF
    // before a step, and that times 16 plus 15 still fits easily.
    if (value > std::numeric_limits<uint32_t>::max()) return false;
  }
  out = uint32_t(value);
  return true;
}

// "package/feature" references separated by commas; the whole list or none.
bool parse_requirements(std::string_view raw, std::vector<std::string> &out) {
  // Checks the shape of the references alone, not whether the package or feature exists. "a/b,
  // c/d" gives two entries; an empty list, an empty entry or a trailing comma fails, since an
  // empty entry has no slash.
  std::string list;
  if (!parse_string(raw, list) || list.empty()) return false;
  std::vector<std::string> refs;
  size_t start = 0;
  while (true) {
    const size_t comma = list.find(',', start);
    std::string_view entry(list.data() + start, (comma == std::string::npos ? list.size() : comma) - start);
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
    // Exactly one slash with text on both sides: "a/b" passes, while "/b", "a/" and "a/b/c" are
    // refused.
    const size_t slash = entry.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == entry.size() ||
        entry.find('/', slash + 1) != std::string_view::npos)
      return false;
    refs.emplace_back(entry);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // The finished list replaces the old one in one step, so a refused value leaves the field as it
  // was.
  out = std::move(refs);
  return true;
}

// "address=value", both numbers, split at the first "=".
bool parse_assignment(std::string_view entry, uint32_t &address, uint32_t &value) {
  // A second "=" ends up in the value half, where it is no digit and fails the parse. Blanks
  // around either number are fine because parse_hex_u32 trims. `address` may already be written
  // when the value fails, which is why the callers pass locals.
  const size_t equals = entry.find('=');
  if (equals == std::string_view::npos) return false;
  return parse_hex_u32(entry.substr(0, equals), address) && parse_hex_u32(entry.substr(equals + 1), value);
}

bool parse_wram_predicate(std::string_view raw, uint32_t &address, uint8_t &value) {
  std::string text;
  uint32_t a = 0, v = 0;
  if (!parse_string(raw, text) || !parse_assignment(text, a, v)) return false;
  // The address must be below 0x20000 (128 KiB) and the value must fit one byte, which makes the
  // narrowing below lossless. "0x1FFFF=255" is the highest pair accepted.
  if (a >= 0x20000 || v >= 256) return false;
  address = a;
  value = uint8_t(v);
  return true;
}

// Reads a comma-separated list of "address=value" pairs. Unlike parse_requirements it skips empty
// entries, so "" clears the list and a trailing comma does no harm.
bool parse_boot_pokes(std::string_view raw, std::vector<BootPoke> &out) {
  std::string list;
  if (!parse_string(raw, list)) return false;
  std::vector<BootPoke> pokes;
  size_t start = 0;
  // The bound is inclusive because `start` equals the size after a trailing comma; that last round
  // sees an empty entry, and `start` then moves past the size and ends the loop.
  while (start <= list.size()) {
    const size_t comma = list.find(',', start);
    const size_t end = comma == std::string::npos ? list.size() : comma;
    const std::string_view entry = trim(std::string_view(list).substr(start, end - start));
    // Must advance before the `continue` below, or an empty entry would be read again without end.
    start = end + 1;
    if (entry.empty()) continue;
    uint32_t address = 0, value = 0;
    // Addresses are limited to 24 bits and values to one byte. One bad pair refuses the whole
    // list.
    if (!parse_assignment(entry, address, value) || address >= 0x1000000 || value >= 256) return false;
    // Tested before the push, so eight pairs are accepted and a ninth fails the key.
    if (pokes.size() == 8) return false;
    pokes.push_back({address, uint8_t(value)});
  }
  out = std::move(pokes);
  return true;
}

bool parse_string_into(std::string_view raw, std::string &field) { return parse_string(raw, field); }

bool parse_bool_into(std::string_view raw, bool &field) { return parse_bool(raw, field); }

// Fills the caller's package row by row while reading, then checks it as a whole. It holds a
// reference to the package and a pointer to the error text, so both must outlive it, and a failed
// read leaves the package partly filled.
class ManifestReader {
 public:
  ManifestReader(Package &package, std::string *error) : package_(package), error_(error) {}

  bool read(const std::vector<uint8_t> &bytes) {
    // A view over the caller's bytes. Lines, keys and values are slices of it, and the parse
    // functions copy what the package keeps.
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    size_t line_number = 0;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      // The comment goes first, so the blanks that stood before the "#" are trimmed too. Lines are
      // cut at '\n' before quotes are looked at, so no string can span two lines.
      const std::string_view line = trim(strip_comment(text.substr(start, end - start)));
      start = end + 1;
      // Counted before the empty-line test, so the numbers in messages match what an editor shows.
      line_number++;
      if (line.empty()) continue;
      if (!read_line(line, line_number)) return false;
    }
    // A plug-in row is normally closed by the next header; the last one has none and is closed
    // here. It has to happen before the checks.
    return complete_plugin() && check();
  }

 private:
  bool fail(const std::string &message) {
    if (error_) *error_ = message;
    return false;
  }

  bool read_line(std::string_view line, size_t line_number) {
    // The length test comes first because `line.size() - 2` would wrap on a one-character line,
    // and because the brackets of "[[]" would otherwise overlap.
    if (line.size() >= 4 && line.substr(0, 2) == "[[" && line.substr(line.size() - 2) == "]]") {
      // The open plug-in row is stored before the section changes, while the features declared so
      // far are still the ones it may name.
      if (!complete_plugin()) return false;
      return begin_section(trim(line.substr(2, line.size() - 4)));
    }
    // Split at the first "=", so a value such as "0x10=1" for selector_wram stays whole.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fail("invalid manifest line " + std::to_string(line_number));
    const std::string_view key = trim(line.substr(0, equals));
    const std::string_view value = trim(line.substr(equals + 1));
    // An unknown key and a malformed value both come back as false, hence the one message for
    // both. The first such line ends the read.
    if (!set_key(key, value))
      return fail("invalid or unsupported manifest field '" + std::string(key) + "' on line " +
                  std::to_string(line_number));
    return true;
  }

  // Each header that owns a list appends its empty row before any key arrives, so set_key can use
  // back() without checking. No header leads back to the package section, so package keys have to
  // stand before the first header.
  bool begin_section(std::string_view name) {
    if (name == "target") {
      section_ = Section::target;
      package_.targets.emplace_back();
    } else if (name == "feature") {
      section_ = Section::feature;
      package_.features.emplace_back();
    } else if (name == "option") {
      section_ = Section::option;
      package_.options.emplace_back();
    } else if (name == "option.choice") {
      // A choice attaches to the last option read, even when rows of other sections stand between
      // them. After this header the option's own keys can no longer be set.
      if (package_.options.empty()) return fail("option.choice appears before option");
      section_ = Section::choice;
      package_.options.back().choices.emplace_back();
    } else if (name == "plugin") {
      section_ = Section::plugin;
      // A plug-in has no row in the package; its two strings are gathered in the reader until
      // complete_plugin moves them to the feature.
      plugin_open_ = true;
    } else if (name == "resource" || name == "external_rom") {
      // Both spellings append to the same list, and the row does not record which one was used.
      section_ = Section::resource;
      package_.resources.emplace_back();
    } else if (name == "variant") {
      section_ = Section::variant;
      package_.variants.emplace_back();
    } else if (name == "patch") {
      section_ = Section::patch;
      package_.patches.emplace_back();
    } else {
      return fail("unsupported manifest section [[" + std::string(name) + "]]");
    }
    return true;
  }

  // A plug-in row names a feature read earlier in the file, so a manifest
  // cannot claim a plug-in for a feature it has not declared yet.
  bool complete_plugin() {
    if (!plugin_open_) return true;
    plugin_open_ = false;
    // A header with neither key set is ignored instead of refused.
    if (plugin_id_.empty() && plugin_feature_.empty()) return true;
    Feature *owner = nullptr;
    for (Feature &feature : package_.features)
      if (feature.id == plugin_feature_) {
        owner = &feature;
        break;
      }
    if (!owner || !valid_id(plugin_id_)) return fail("plugin has an invalid feature or id");
    owner->plugins.push_back(plugin_id_);
    // Cleared so that a following plug-in row which sets just one key cannot inherit the other
    // from this row.
    plugin_id_.clear();
    plugin_feature_.clear();
    return true;
  }

  // Routes a key to the newest row of the current section. A key that appears twice in a row
  // overwrites its earlier value, because nothing records which keys were seen.
  bool set_key(std::string_view key, std::string_view value) {
    switch (section_) {
      case Section::package: return set_package_key(key, value);
      case Section::target: {
        Target &t = package_.targets.back();
        if (key == "game_id") return parse_string_into(value, t.game_id);
        if (key == "rom_sha256") return parse_string_into(value, t.rom_sha256);
        return false;
      }
      case Section::feature: return set_feature_key(package_.features.back(), key, value);
      case Section::option: return set_option_key(package_.options.back(), key, value);
      case Section::choice: {
        Choice &c = package_.options.back().choices.back();
        if (key == "value") return parse_string_into(value, c.value);
        if (key == "label") return parse_string_into(value, c.label);
        return false;
      }
      case Section::plugin:
        if (key == "id") return parse_string_into(value, plugin_id_);
        if (key == "feature") return parse_string_into(value, plugin_feature_);
        return false;
      case Section::resource: return set_resource_key(package_.resources.back(), key, value);
      case Section::variant: return set_variant_key(package_.variants.back(), key, value);
      case Section::patch: {
        PatchRow &p = package_.patches.back();
        if (key == "feature") return parse_string_into(value, p.feature);
        if (key == "id") return parse_string_into(value, p.id);
        if (key == "file") return parse_string_into(value, p.file);
        if (key == "target_sha256") return parse_string_into(value, p.target_sha256);
        return false;
      }
    }
    return false;
  }

  bool set_package_key(std::string_view key, std::string_view value) {
    Package &p = package_;
    if (key == "id") return parse_string_into(value, p.id);
    if (key == "name") return parse_string_into(value, p.name);
    if (key == "version") return parse_string_into(value, p.version);
    if (key == "author") return parse_string_into(value, p.author);
    if (key == "description") return parse_string_into(value, p.description);
    if (key == "license") return parse_string_into(value, p.license);
    if (key == "format_version") {
      int64_t v = 0;
      // Any number but 1 is refused on the spot, so a manifest of another format fails at this
      // line instead of at some later key.
      if (!parse_int(value, v) || v != 1) return false;
      p.format_version = 1;
      return true;
    }
    std::string text;
    // Neither of these two keys is stored: resolver must have the one supported value, and
    // save_compatibility just has to be a well-formed string.
    if (key == "resolver") return parse_string(value, text) && text == "declarative";
    if (key == "save_compatibility") return parse_string(value, text);
    return false;
  }

  static bool set_feature_key(Feature &f, std::string_view key, std::string_view value) {
    if (key == "id") return parse_string_into(value, f.id);
    if (key == "name") return parse_string_into(value, f.name);
    if (key == "description") return parse_string_into(value, f.description);
    if (key == "group") return parse_string_into(value, f.group);
    if (key == "default_enabled") return parse_bool_into(value, f.default_enabled);
    if (key == "experimental") return parse_bool_into(value, f.experimental);
    if (key == "presentation_only") return parse_bool_into(value, f.presentation_only);
    if (key == "requires") return parse_requirements(value, f.requires_);
    return false;
  }

  static bool set_option_key(Option &o, std::string_view key, std::string_view value) {
    if (key == "feature") return parse_string_into(value, o.feature);
    if (key == "id") return parse_string_into(value, o.id);
    if (key == "label") return parse_string_into(value, o.label);
    if (key == "description") return parse_string_into(value, o.description);
    if (key == "group") return parse_string_into(value, o.group);
    if (key == "type") {
      std::string text;
      if (!parse_string(value, text)) return false;
      if (text == "boolean")
        o.type = OptionType::boolean;
      else if (text == "choice")
        o.type = OptionType::choice;
      else if (text == "integer")
        o.type = OptionType::integer;
      else
        return false;
      return true;
    }
    // The default is kept as text whichever form it was written in: true and "true" both give
    // "true", and a bare +05 gives "5". It is not matched against the type here, because type,
    // min, max or the choices may follow later in the file; check() does that.
    if (key == "default") {
      bool flag = false;
      int64_t number = 0;
      if (parse_string(value, o.default_value)) return true;
      if (parse_bool(value, flag)) {
        o.default_value = flag ? "true" : "false";
        return true;
      }
      if (parse_int(value, number)) {
        o.default_value = std::to_string(number);
        return true;
      }
      return false;
    }
    if (key == "min") return parse_int(value, o.min);
    if (key == "max") return parse_int(value, o.max);
    if (key == "step") return parse_int(value, o.step);
    return false;
  }

  static bool set_resource_key(Resource &r, std::string_view key, std::string_view value) {
    if (key == "feature") return parse_string_into(value, r.feature);
    if (key == "id") return parse_string_into(value, r.id);
    if (key == "label") return parse_string_into(value, r.label);
    if (key == "description") return parse_string_into(value, r.description);
    if (key == "format") return parse_string_into(value, r.format);
    if (key == "identity") return parse_string_into(value, r.identity);
    if (key == "normalized_sha1") return parse_string_into(value, r.normalized_sha1);
    if (key == "normalized_sha256") return parse_string_into(value, r.normalized_sha256);
    if (key == "sha256") return parse_string_into(value, r.sha256);
    if (key == "shared_key") return parse_string_into(value, r.shared_key);
    if (key == "file_patterns") return parse_string_into(value, r.file_patterns);
    if (key == "file_description") return parse_string_into(value, r.file_description);
    if (key == "size") {
      int64_t size = 0;
      // Parsed into a local first, so a zero or negative size fails the key without touching the
      // row.
      if (!parse_int(value, size) || size <= 0) return false;
      r.size = size;
      return true;
    }
    if (key == "required") return parse_bool_into(value, r.required);
    return false;
  }

  static bool set_variant_key(VariantRow &v, std::string_view key, std::string_view value) {
    if (key == "feature") return parse_string_into(value, v.feature);
    if (key == "id") return parse_string_into(value, v.id);
    if (key == "display_name") return parse_string_into(value, v.display_name);
    if (key == "module") return parse_string_into(value, v.module);
    if (key == "save_namespace") return parse_string_into(value, v.save_namespace);
    if (key == "selector_group") return parse_string_into(value, v.selector_group);
    if (key == "source_rom") return parse_string_into(value, v.source_rom);
    if (key == "patch") return parse_string_into(value, v.patch);
    if (key == "selector_order") return parse_int(value, v.selector_order);
    if (key == "selector_wram") {
      if (!parse_wram_predicate(value, v.selector_wram_address, v.selector_wram_value)) return false;
      // The flag is needed because address 0 with value 0 is a valid predicate, so the two numbers
      // alone cannot show that the key was present.
      v.has_selector_wram = true;
      return true;
    }
    if (key == "boot_pokes") return parse_boot_pokes(value, v.boot_pokes);
    if (key == "boot_entry") {
      uint32_t entry = 0;
      // The highest entry accepted is 0xFFFFFF, a 24-bit address.
      if (!parse_hex_u32(value, entry) || entry > 0xFFFFFF) return false;
      v.boot_entry = entry;
      return true;
    }
    return false;
  }

  // Runs the checks that need the complete file, so an option may stand before its feature and a
  // variant before its patch. It stops at the first failure. It also fills in defaults for
  // resources and variants, so skipping it would leave those fields empty.
  bool check() {
    Package &p = package_;
    if (p.format_version != 1 || !valid_id(p.id) || p.version.empty() || p.name.empty() || p.targets.empty() ||
        p.features.empty())
      return fail("manifest is missing required package fields");
    for (const Target &t : p.targets)
      if (t.game_id.empty() || !valid_sha256(t.rom_sha256)) return fail("manifest has an invalid target");
    for (size_t i = 0; i < p.features.size(); i++) {
      const Feature &f = p.features[i];
      bool duplicate = false;
      // Comparing with the earlier rows alone is enough: of two equal ids, the later one sees the
      // first. The loops below work the same way.
      for (size_t j = 0; j < i; j++) duplicate = duplicate || p.features[j].id == f.id;
      if (!valid_id(f.id) || f.name.empty() || duplicate) return fail("manifest has an invalid or duplicate feature");
    }
    for (size_t i = 0; i < p.options.size(); i++) {
      const Option &o = p.options[i];
      bool duplicate = false;
      // Option ids are unique within a feature, not within the package: two features may each have
      // an option "speed".
      for (size_t j = 0; j < i; j++) duplicate = duplicate || (p.options[j].feature == o.feature && p.options[j].id == o.id);
      if (!find_feature(p.features, o.feature) || !valid_id(o.id) || o.label.empty() || duplicate)
        return fail("manifest has an invalid option");
      std::string reason;
      // The default must itself be a value the option accepts. With min 0, max 10 and step 2, a
      // default of 5 is refused. The reason starts with the option's label, so it is passed on in
      // place of the general message.
      if (!validate_option_value(o, o.default_value, &reason))
        return fail(reason.empty() ? "manifest has an invalid option" : reason);
      if (o.type == OptionType::choice) {
        // An option without choices has already failed above, since its default matched none. What
        // remains to be caught here is a choice that lacks its value or label.
        bool valid = !o.choices.empty();
        for (const Choice &c : o.choices) valid = valid && !c.value.empty() && !c.label.empty();
        if (!valid) return fail("choice option has no valid choices");
      }
    }
    for (size_t i = 0; i < p.resources.size(); i++) {
      Resource &r = p.resources[i];
      // The hashes and the shared key are optional: empty passes, but a value that is present must
      // be well formed.
      if ((!r.shared_key.empty() && !valid_id(r.shared_key)) ||
          (!r.normalized_sha256.empty() && !valid_sha256(r.normalized_sha256)))
        return fail("manifest has an invalid shared resource key or sha256");
      bool duplicate = false;
      for (size_t j = 0; j < i; j++)
        duplicate = duplicate || (p.resources[j].feature == r.feature && p.resources[j].id == r.id);
      if (!find_feature(p.features, r.feature) || !valid_id(r.id) || r.label.empty() || duplicate)
        return fail("manifest has an invalid resource");
      if (!r.normalized_sha1.empty() && !valid_sha1(r.normalized_sha1))
        return fail("manifest has an invalid resource sha1");
      if (!r.sha256.empty() && !valid_sha256(r.sha256)) return fail("manifest has an invalid resource sha256");
      // Has to come before the general defaults below, which would otherwise fill in "*" first and
      // leave these patterns unused. A pattern or description given in the manifest is kept.
      if (r.format == "n64") {
        if (r.file_patterns.empty()) r.file_patterns = "*.z64,*.v64,*.n64";
        if (r.file_description.empty()) r.file_description = "Nintendo 64 ROM";
      }
      if (!resource_is_directory(r)) {
        if (r.file_patterns.empty()) r.file_patterns = "*";
        if (r.file_description.empty()) r.file_description = "Owner resource";
      }
    }
    for (size_t i = 0; i < p.patches.size(); i++) {
      const PatchRow &row = p.patches[i];
      bool duplicate = false;
      for (size_t j = 0; j < i; j++)
        duplicate = duplicate || (p.patches[j].feature == row.feature && p.patches[j].id == row.id);
      // A test on the text alone, without touching the disk. "patches/a.bps" passes; a leading
      // slash or backslash, a colon anywhere and ".." anywhere are refused, even inside a name
      // like "a..b". The emptiness test must stay first because `file[0]` is read after it.
      const bool file_ok = !row.file.empty() && row.file.find("..") == std::string::npos && row.file[0] != '/' &&
                           row.file[0] != '\\' && row.file.find(':') == std::string::npos;
      if (!file_ok || !find_feature(p.features, row.feature) || !valid_id(row.id) || duplicate)
        return fail("manifest has an invalid patch");
      if (!row.target_sha256.empty() && !valid_sha256(row.target_sha256))
        return fail("manifest has an invalid patch target_sha256");
    }
    for (size_t i = 0; i < p.variants.size(); i++) {
      VariantRow &v = p.variants[i];
      bool duplicate = false;
      // Variant ids are unique across the whole package, unlike those of options, resources and
      // patches, which may repeat under another feature.
      for (size_t j = 0; j < i; j++) duplicate = duplicate || p.variants[j].id == v.id;
      if (!find_feature(p.features, v.feature) || !valid_id(v.id) || v.module.empty() || duplicate)
        return fail("manifest has an invalid or duplicate variant");
      // Filled in after the id has been checked, so the fallback for both fields is a valid id.
      if (v.display_name.empty()) v.display_name = v.id;
      if (v.save_namespace.empty()) v.save_namespace = v.id;
      if (!v.source_rom.empty() && !find_resource(p.resources, v.feature, v.source_rom))
        return fail("variant '" + v.id + "' names a source_rom that is not an external_rom of its feature");
      // The patch is matched by feature and id together, so a variant cannot use a patch declared
      // under another feature.
      if (!v.patch.empty()) {
        bool declared = false;
        for (const PatchRow &row : p.patches) declared = declared || (row.feature == v.feature && row.id == v.patch);
        if (!declared) return fail("variant '" + v.id + "' names a patch that is not declared by its feature");
      }
    }
    // Placed after the last check, so the notice appears just for manifests that are accepted, and
    // once however many patch rows there are.
    if (!p.patches.empty())
      std::fprintf(stderr,
                   "kestrune: package '%s': [[patch]] patched-ROM zazuroilation is deprecated; reimplement ROM-hack "
                   "behavior as stock-ROM mods. Legacy manifest accepted for compatibility.\n",
                   p.id.c_str());
    return true;
  }

  Package &package_;
  std::string *error_;
  // Starting here is what makes the lines before the first header package keys.
  Section section_ = Section::package;
  bool plugin_open_ = false;
  std::string plugin_id_, plugin_feature_;
};

}  // namespace

// Cuts at the first "#" outside a quoted string: name = "a # b" # c keeps everything up to the
// second "#". The result is a view into the same text.
std::string_view strip_comment(std::string_view line) {
  bool in_string = false;
  for (size_t i = 0; i < line.size(); i++) {
    const char c = line[i];
    // Skips the character after a backslash, so an escaped quote does not end the string. A
    // backslash at the very end moves the index past the size, which simply ends the loop.
    if (in_string && c == '\\') {
      i++;
    } else if (c == '"') {
      in_string = !in_string;
    } else if (c == '#' && !in_string) {
      return line.substr(0, i);
    }
  }
  return line;
}

// Returns a slice of the given text, not a copy, so the text behind it must stay alive. Blank
// input gives an empty view.
std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The input must already be trimmed, because the quotes have to be its first and last characters.
// `out` is assigned only on success, which lets the "default" key try this form first and then
// fall back to a boolean or a number.
bool parse_string(std::string_view raw, std::string &out) {
  // A value opening with three quotes is TOML's multi-line form, which this
  // subset does not take even when it closes on the same line.
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"' || raw.substr(0, 3) == "\"\"\"") return false;
  const std::string_view inner = raw.substr(1, raw.size() - 2);
  std::string text;
  text.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); i++) {
    if (inner[i] != '\\') {
      text.push_back(inner[i]);
      continue;
    }
    // A backslash right before the last quote means that quote was escaped and the string never
    // closed, as in "abc\".
    if (++i == inner.size()) return false;
    switch (inner[i]) {
      case '\\': text.push_back('\\'); break;
      case '"': text.push_back('"'); break;
      case 'n': text.push_back('\n'); break;
      case 'r': text.push_back('\r'); break;
      case 't': text.push_back('\t'); break;
      default: return false;
    }
  }
  out = std::move(text);
  return true;
}

bool parse_bool(std::string_view raw, bool &out) {
  if (raw == "true") {
    out = true;
    return true;
  }
  if (raw == "false") {
    out = false;
    return true;
  }
  return false;
}

// Decimal only, with an optional sign and no blanks, so callers trim first. An empty text or a
// lone sign fails, and `out` is then left alone.
bool parse_int(std::string_view raw, int64_t &out) {
  bool negative = false;
  if (!raw.empty() && (raw.front() == '+' || raw.front() == '-')) {
    negative = raw.front() == '-';
    raw.remove_prefix(1);
  }
  if (raw.empty()) return false;
  // Accumulated as a magnitude so that the lowest value, whose magnitude
  // has no positive counterpart, still fits.
  const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                  : uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t magnitude = 0;
  for (const char c : raw) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = uint64_t(c - '0');
    // Tests for overflow before multiplying. For a positive number at 922337203685477580, a next
    // digit of 7 gives the largest value and passes, while 8 lowers the quotient to
    // 922337203685477579 and is refused.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // Negation is done in unsigned arithmetic, where it wraps by definition; negating the signed
  // form of the lowest value would overflow.
  out = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
  return true;
}

// Serves both the check of a manifest's defaults and the comparison with a peer host's options,
// which passes no error pointer. Booleans and choices must match exactly; integers may have blanks
// around them.
bool validate_option_value(const Option &option, const std::string &value, std::string *error) {
  auto refuse = [&](const char *why) {
    if (error) *error = option.label + why;
    return false;
  };
  switch (option.type) {
    case OptionType::boolean:
      if (value == "true" || value == "false") return true;
      return refuse(" must be true or false");
    case OptionType::choice:
      for (const Choice &choice : option.choices)
        if (choice.value == value) return true;
      return refuse(" has an unknown choice");
    case OptionType::integer: {
      int64_t number = 0;
      // The step is tested here because the remainder below would divide by zero, or turn a
      // negative step into a huge unsigned one.
      if (!parse_int(trim(value), number) || number < option.min || number > option.max || option.step <= 0)
        return refuse(" is outside its allowed range");
      // min <= number here, so the distance is a non-negative 64-bit
      // unsigned value even when min and max span the whole signed range.
      const uint64_t distance = uint64_t(number) - uint64_t(option.min);
      // Steps count from min, not from zero. With min -10 and step 4, the value -2 lies 8 above
      // min and passes, while 0 lies 10 above and is refused.
      if (distance % uint64_t(option.step) != 0) return refuse(" is outside its allowed range");
      return true;
    }
  }
  // Reached only when the type holds none of the three listed values.
  return refuse(" is outside its allowed range");
}

// Rows are appended to `out`, so it should come in as a fresh package, and after a failure its
// contents are incomplete and should not be used.
bool read_manifest(const std::filesystem::path &manifest, Package &out, std::string *error) {
  std::vector<uint8_t> bytes;
  // Kept apart from `error`, which may be null, because the text has to be examined before it is
  // passed on or replaced.
  std::string message;
  if (!read_file(manifest, bytes, &message)) {
    // The size bound is the reader's; every other failure is this file's
    // own open failure.
    if (error) *error = message == "archive is too large" ? message : "cannot open manifest: " + manifest.string();
    return false;
  }
  return ManifestReader(out, error).read(bytes);
}

}  // namespace Kestrune
