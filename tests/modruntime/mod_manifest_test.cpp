// The manifest reader over small manifests: every refusal with its text and
// line, the accepted forms with what they store, a complete manifest read
// field by field, and the option value check.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "modruntime/core/mod_manifest.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"

namespace {

using namespace Kestrune;

const std::string kSha(64, 'a');
// Lines 1 to 4.
const std::string kPackage = "format_version = 1\nid = \"demo.pack\"\nversion = \"1.0.0\"\nname = \"Demo\"\n";
// Lines 5 to 10.
const std::string kTargetFeature =
    "[[target]]\ngame_id = \"qel\"\nrom_sha256 = \"" + kSha + "\"\n[[feature]]\nid = \"wide\"\nname = \"Wide\"\n";
// Lines 1 to 10: the smallest manifest that is read; what a case appends
// starts on line 11.
const std::string kHead = kPackage + kTargetFeature;
const std::string kIntOption =
    "[[option]]\nfeature = \"wide\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\nmax = 9\n";
const std::string kChoiceOption = "[[option]]\nfeature = \"wide\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\n";
const std::string kVariant = "[[variant]]\nfeature = \"wide\"\nid = \"v\"\nmodule = \"m\"\n";

class ModManifest : public testsupport::ScratchDir {
 protected:
  bool read(const std::string &text, Package &package, std::string &error) {
    EXPECT_TRUE(testsupport::write_text(at("manifest.toml"), text));
    return read_manifest(at("manifest.toml"), package, &error);
  }
};

TEST_F(ModManifest, EachFaultIsRefusedWithItsTextAndLine) {
  const struct {
    const char *what;
    std::string text;
    std::string message;
  } kCases[] = {
      // strings and comments
      {"an unknown escape", kHead + "description = \"a\\qb\"\n", "invalid or unsupported manifest field 'description' on line 11"},
      {"a backslash before the closing quote", kHead + "description = \"ab\\\"\n",
       "invalid or unsupported manifest field 'description' on line 11"},
      {"a single-quoted string", kHead + "description = 'a'\n", "invalid or unsupported manifest field 'description' on line 11"},
      {"a multi-line string", kHead + "description = \"\"\"a\"\"\"\n",
       "invalid or unsupported manifest field 'description' on line 11"},
      {"an unterminated string", kHead + "description = \"a\n", "invalid or unsupported manifest field 'description' on line 11"},
      {"an array", kHead + "description = [\"a\"]\n", "invalid or unsupported manifest field 'description' on line 11"},
      // line counting and line forms
      {"two comment lines at the top", "# one\n   # two\nbogus\n" + kHead, "invalid manifest line 3"},
      {"blank lines", "\n \n\t\r\n" + kPackage + "bogus\n", "invalid manifest line 8"},
      {"a comment-only value", kHead + "description = # gone\n", "invalid or unsupported manifest field 'description' on line 11"},
      {"a key without a name", kHead + "= \"x\"\n", "invalid or unsupported manifest field '' on line 11"},
      {"an unknown feature key", kHead + "colour = \"red\"\n", "invalid or unsupported manifest field 'colour' on line 11"},
      // headers
      {"single brackets", kHead + "[feature]\n", "invalid manifest line 11"},
      {"an unclosed header", kHead + "[[feature]\n", "invalid manifest line 11"},
      {"a plural section", kHead + "[[features]]\n", "unsupported manifest section [[features]]"},
      {"an empty section name", kHead + "[[ ]]\n", "unsupported manifest section [[]]"},
      {"a package key after a header", kHead + "license = \"MIT\"\n", "invalid or unsupported manifest field 'license' on line 11"},
      {"the byte-order mark", "\xEF\xBB\xBF" + kHead,
       "invalid or unsupported manifest field '\xEF\xBB\xBF" "format_version' on line 1"},
      // package keys
      {"format_version 2", "format_version = 2\n" + kHead.substr(19), "invalid or unsupported manifest field 'format_version' on line 1"},
      {"format_version as a string", "format_version = \"1\"\n" + kHead.substr(19),
       "invalid or unsupported manifest field 'format_version' on line 1"},
      {"no format_version", kHead.substr(19), "manifest is missing required package fields"},
      {"no target", kPackage + "[[feature]]\nid = \"wide\"\nname = \"Wide\"\n", "manifest is missing required package fields"},
      {"no feature", kPackage + "[[target]]\ngame_id = \"q\"\nrom_sha256 = \"" + kSha + "\"\n",
       "manifest is missing required package fields"},
      {"an upper-case package id", "format_version = 1\nid = \"Demo\"\nversion = \"1\"\nname = \"D\"\n" + kTargetFeature,
       "manifest is missing required package fields"},
      {"an empty version", "format_version = 1\nid = \"d\"\nversion = \"\"\nname = \"D\"\n" + kTargetFeature,
       "manifest is missing required package fields"},
      {"another resolver", "resolver = \"script\"\n" + kHead, "invalid or unsupported manifest field 'resolver' on line 1"},
      {"an upper-case target digest",
       kPackage + "[[target]]\ngame_id = \"q\"\nrom_sha256 = \"" + std::string(63, 'a') + "A\"\n[[feature]]\nid = \"w\"\nname = \"W\"\n",
       "manifest has an invalid target"},
      {"a target without a game", kPackage + "[[target]]\nrom_sha256 = \"" + kSha + "\"\n[[feature]]\nid = \"w\"\nname = \"W\"\n",
       "manifest has an invalid target"},
      // features and requires
      {"a duplicate feature", kHead + "[[feature]]\nid = \"wide\"\nname = \"Again\"\n", "manifest has an invalid or duplicate feature"},
      {"a feature without a name", kHead + "[[feature]]\nid = \"other\"\n", "manifest has an invalid or duplicate feature"},
      {"an empty requires", kHead + "requires = \"\"\n", "invalid or unsupported manifest field 'requires' on line 11"},
      {"a trailing comma in requires", kHead + "requires = \"a/b,\"\n", "invalid or unsupported manifest field 'requires' on line 11"},
      {"a reference without a slash", kHead + "requires = \"a/b, ab\"\n", "invalid or unsupported manifest field 'requires' on line 11"},
      {"a reference with two slashes", kHead + "requires = \"a/b/c\"\n", "invalid or unsupported manifest field 'requires' on line 11"},
      {"a reference without a package", kHead + "requires = \"/b\"\n", "invalid or unsupported manifest field 'requires' on line 11"},
      {"requires as a bare word", kHead + "requires = a/b\n", "invalid or unsupported manifest field 'requires' on line 11"},
      {"a capitalised boolean", kHead + "default_enabled = True\n",
       "invalid or unsupported manifest field 'default_enabled' on line 11"},
      // options and choices
      {"a default that is no kind", kHead + kIntOption + "default = 3.5\n",
       "invalid or unsupported manifest field 'default' on line 18"},
      {"an unknown option type", kHead + "[[option]]\ntype = \"float\"\n", "invalid or unsupported manifest field 'type' on line 12"},
      {"an option of an unknown feature", kHead + "[[option]]\nfeature = \"narrow\"\nid = \"o\"\nlabel = \"O\"\n",
       "manifest has an invalid option"},
      {"a duplicate option", kHead + kIntOption + "default = 1\n" + kIntOption + "default = 2\n", "manifest has an invalid option"},
      {"a boolean default that is no boolean", kHead + "[[option]]\nfeature = \"wide\"\nid = \"o\"\nlabel = \"Flag\"\ndefault = \"yes\"\n",
       "Flag must be true or false"},
      {"a choice before any option", kHead + "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n", "option.choice appears before option"},
      {"a default matching no choice", kHead + kChoiceOption + "default = \"slow\"\n[[option.choice]]\nvalue = \"fast\"\nlabel = \"Fast\"\n",
       "Mode has an unknown choice"},
      {"a choice option without choices", kHead + kChoiceOption + "default = \"fast\"\n", "Mode has an unknown choice"},
      {"a choice without a label", kHead + kChoiceOption + "default = \"fast\"\n[[option.choice]]\nvalue = \"fast\"\n",
       "choice option has no valid choices"},
      {"an integer option with step 0", kHead + kIntOption + "default = 0\nstep = 0\n", "Level is outside its allowed range"},
      {"an integer option with a negative step", kHead + kIntOption + "default = 0\nstep = -1\n", "Level is outside its allowed range"},
      {"an integer option without a default", kHead + kIntOption, "Level is outside its allowed range"},
      {"an integer out of range", kHead + kIntOption + "min = 9223372036854775808\n",
       "invalid or unsupported manifest field 'min' on line 18"},
      // plug-ins
      {"a plug-in before its feature",
       kPackage + "[[target]]\ngame_id = \"q\"\nrom_sha256 = \"" + kSha + "\"\n[[plugin]]\nid = \"p\"\nfeature = \"wide\"\n"
                  "[[feature]]\nid = \"wide\"\nname = \"Wide\"\n",
       "plugin has an invalid feature or id"},
      {"a plug-in at the end with a bad id", kHead + "[[plugin]]\nid = \"P\"\nfeature = \"wide\"\n", "plugin has an invalid feature or id"},
      {"a plug-in without a feature", kHead + "[[plugin]]\nid = \"p\"\n", "plugin has an invalid feature or id"},
      {"a plug-in completed before a bad header", kHead + "[[plugin]]\nfeature = \"narrow\"\n[[features]]\n",
       "plugin has an invalid feature or id"},
      // resources
      {"size 0", kHead + "[[resource]]\nsize = 0\n", "invalid or unsupported manifest field 'size' on line 12"},
      {"required as a string", kHead + "[[resource]]\nrequired = \"true\"\n", "invalid or unsupported manifest field 'required' on line 12"},
      {"two external ROMs with one id",
       kHead + "[[external_rom]]\nfeature = \"wide\"\nid = \"r\"\nlabel = \"R\"\n[[external_rom]]\nfeature = \"wide\"\nid = \"r\"\nlabel = \"S\"\n",
       "manifest has an invalid resource"},
      {"one resource in both section kinds",
       kHead + "[[resource]]\nfeature = \"wide\"\nid = \"r\"\nlabel = \"R\"\n[[external_rom]]\nfeature = \"wide\"\nid = \"r\"\nlabel = \"S\"\n",
       "manifest has an invalid resource"},
      {"a resource without a label", kHead + "[[resource]]\nfeature = \"wide\"\nid = \"r\"\n", "manifest has an invalid resource"},
      {"an upper-case shared key", kHead + "[[resource]]\nfeature = \"wide\"\nid = \"r\"\nlabel = \"R\"\nshared_key = \"Key\"\n",
       "manifest has an invalid shared resource key or sha256"},
      {"a short normalised digest", kHead + "[[resource]]\nnormalized_sha256 = \"abc\"\n",
       "manifest has an invalid shared resource key or sha256"},
      {"a bad normalised sha1", kHead + "[[resource]]\nfeature = \"wide\"\nid = \"r\"\nlabel = \"R\"\nnormalized_sha1 = \"" + kSha + "\"\n",
       "manifest has an invalid resource sha1"},
      {"a bad resource digest", kHead + "[[resource]]\nfeature = \"wide\"\nid = \"r\"\nlabel = \"R\"\nsha256 = \"" + std::string(40, 'a') + "\"\n",
       "manifest has an invalid resource sha256"},
      // patches
      {"a patch file climbing out", kHead + "[[patch]]\nfeature = \"wide\"\nid = \"p\"\nfile = \"a/../b.bps\"\n", "manifest has an invalid patch"},
      {"a patch file from the root", kHead + "[[patch]]\nfeature = \"wide\"\nid = \"p\"\nfile = \"/b.bps\"\n", "manifest has an invalid patch"},
      {"a patch file after a backslash", kHead + "[[patch]]\nfeature = \"wide\"\nid = \"p\"\nfile = \"\\\\b.bps\"\n",
       "manifest has an invalid patch"},
      {"a patch file on a drive", kHead + "[[patch]]\nfeature = \"wide\"\nid = \"p\"\nfile = \"c:b.bps\"\n", "manifest has an invalid patch"},
      {"a duplicate patch",
       kHead + "[[patch]]\nfeature = \"wide\"\nid = \"p\"\nfile = \"a.bps\"\n[[patch]]\nfeature = \"wide\"\nid = \"p\"\nfile = \"b.bps\"\n",
       "manifest has an invalid patch"},
      {"a bad patch target", kHead + "[[patch]]\nfeature = \"wide\"\nid = \"p\"\nfile = \"a.bps\"\ntarget_sha256 = \"x\"\n",
       "manifest has an invalid patch target_sha256"},
      // variants
      {"a variant without a module", kHead + "[[variant]]\nfeature = \"wide\"\nid = \"v\"\n", "manifest has an invalid or duplicate variant"},
      {"one variant id in two features", kHead + "[[feature]]\nid = \"two\"\nname = \"Two\"\n" + kVariant +
                                             "[[variant]]\nfeature = \"two\"\nid = \"v\"\nmodule = \"m\"\n",
       "manifest has an invalid or duplicate variant"},
      {"an undeclared source ROM", kHead + kVariant + "source_rom = \"rom\"\n",
       "variant 'v' names a source_rom that is not an external_rom of its feature"},
      {"a source ROM of another feature",
       kHead + "[[feature]]\nid = \"two\"\nname = \"Two\"\n[[external_rom]]\nfeature = \"two\"\nid = \"rom\"\nlabel = \"R\"\n" + kVariant +
           "source_rom = \"rom\"\n",
       "variant 'v' names a source_rom that is not an external_rom of its feature"},
      {"an undeclared patch", kHead + kVariant + "patch = \"p\"\n", "variant 'v' names a patch that is not declared by its feature"},
      {"nine boot pokes", kHead + kVariant + "boot_pokes = \"1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8,9=9\"\n",
       "invalid or unsupported manifest field 'boot_pokes' on line 15"},
      {"a boot poke without a value", kHead + kVariant + "boot_pokes = \"0x10\"\n",
       "invalid or unsupported manifest field 'boot_pokes' on line 15"},
      {"a boot poke past the bus", kHead + kVariant + "boot_pokes = \"0x1000000=1\"\n",
       "invalid or unsupported manifest field 'boot_pokes' on line 15"},
      {"a boot poke of a word", kHead + kVariant + "boot_pokes = \"0x10=256\"\n",
       "invalid or unsupported manifest field 'boot_pokes' on line 15"},
      {"a boot entry past 24 bits", kHead + kVariant + "boot_entry = 0x1000000\n",
       "invalid or unsupported manifest field 'boot_entry' on line 15"},
      {"a boot entry in bad octal", kHead + kVariant + "boot_entry = 08\n", "invalid or unsupported manifest field 'boot_entry' on line 15"},
      {"a boot entry with only a prefix", kHead + kVariant + "boot_entry = 0x\n",
       "invalid or unsupported manifest field 'boot_entry' on line 15"},
      {"a number past 32 bits", kHead + kVariant + "boot_entry = 0x100000000\n",
       "invalid or unsupported manifest field 'boot_entry' on line 15"},
      {"a predicate past work RAM", kHead + kVariant + "selector_wram = \"0x20000=1\"\n",
       "invalid or unsupported manifest field 'selector_wram' on line 15"},
      {"a predicate of a word", kHead + kVariant + "selector_wram = \"0x10=0x100\"\n",
       "invalid or unsupported manifest field 'selector_wram' on line 15"},
  };
  for (const auto &c : kCases) {
    Package package;
    std::string error;
    EXPECT_FALSE(read(c.text, package, error)) << c.what;
    EXPECT_EQ(error, c.message) << c.what;
  }
}

TEST_F(ModManifest, AcceptedFormsStoreWhatTheySay) {
  const struct {
    const char *what;
    std::string text;
    std::function<void(const Package &)> check;
  } kCases[] = {
      {"a comment after a value", kHead + "description = \"d\" # note\n",
       [](const Package &p) { EXPECT_EQ(p.features[0].description, "d"); }},
      {"a # inside a string", kHead + "description = \"a # b\"\n",
       [](const Package &p) { EXPECT_EQ(p.features[0].description, "a # b"); }},
      {"an escaped quote before a #", kHead + "description = \"x\\\"#\" # note\n",
       [](const Package &p) { EXPECT_EQ(p.features[0].description, "x\"#"); }},
      {"the five escapes", kHead + "description = \"a\\\\b\\\"c\\nd\\re\\tf\"\n",
       [](const Package &p) { EXPECT_EQ(p.features[0].description, "a\\b\"c\nd\re\tf"); }},
      {"a bare quote inside a string", kHead + "description = \"a\"b\"\n",
       [](const Package &p) { EXPECT_EQ(p.features[0].description, "a\"b"); }},
      {"an empty string", kHead + "description = \"\"\n", [](const Package &p) { EXPECT_EQ(p.features[0].description, ""); }},
      {"a header with blanks inside", kHead + "[[  feature\t]]\nid = \"two\"\nname = \"Two\"\n",
       [](const Package &p) {
         ASSERT_EQ(p.features.size(), 2u);
         EXPECT_EQ(p.features[1].id, "two");
         EXPECT_EQ(p.features[1].group, "General");
       }},
      {"carriage returns before line feeds", "format_version = 1\r\nid = \"crlf\"\r\nversion = \"1\"\r\nname = \"C\"\r\n" + kTargetFeature,
       [](const Package &p) { EXPECT_EQ(p.id, "crlf"); }},
      {"no line feed after the last line", kHead + "group = \"Look\"",
       [](const Package &p) { EXPECT_EQ(p.features[0].group, "Look"); }},
      {"a key given twice", kHead + "group = \"A\"\ngroup = \"B\"\n", [](const Package &p) { EXPECT_EQ(p.features[0].group, "B"); }},
      {"the accepted package extras", "resolver = \"declarative\"\nsave_compatibility = \"anything\"\n" + kHead,
       [](const Package &p) { EXPECT_EQ(p.format_version, 1); }},
      {"two requirements", kHead + "requires = \"core/base, other.pack/x\t\"\n",
       [](const Package &p) { EXPECT_EQ(p.features[0].requires_, (std::vector<std::string>{"core/base", "other.pack/x"})); }},
      {"a later requires replacing", kHead + "requires = \"a/b,c/d\"\nrequires = \"e/f\"\n",
       [](const Package &p) { EXPECT_EQ(p.features[0].requires_, (std::vector<std::string>{"e/f"})); }},
      {"a bare integer default", kHead + kIntOption + "default = 3\n",
       [](const Package &p) { EXPECT_EQ(p.options[0].default_value, "3"); }},
      {"a signed integer default", kHead + kIntOption + "default = +04\n",
       [](const Package &p) { EXPECT_EQ(p.options[0].default_value, "4"); }},
      {"a bare boolean default", kHead + "[[option]]\nfeature = \"wide\"\nid = \"o\"\nlabel = \"O\"\ndefault = true\n",
       [](const Package &p) { EXPECT_EQ(p.options[0].default_value, "true"); }},
      {"a string default", kHead + kChoiceOption + "default = \"fast\"\n[[option.choice]]\nvalue = \"fast\"\nlabel = \"Fast\"\n",
       [](const Package &p) {
         EXPECT_EQ(p.options[0].default_value, "fast");
         ASSERT_EQ(p.options[0].choices.size(), 1u);
         EXPECT_EQ(p.options[0].choices[0].label, "Fast");
       }},
      {"an empty plug-in section", kHead + "[[plugin]]\n[[plugin]]\n", [](const Package &p) { EXPECT_TRUE(p.features[0].plugins.empty()); }},
      {"one plug-in twice", kHead + "[[plugin]]\nid = \"p\"\nfeature = \"wide\"\n[[plugin]]\nfeature = \"wide\"\nid = \"p\"\n",
       [](const Package &p) { EXPECT_EQ(p.features[0].plugins, (std::vector<std::string>{"p", "p"})); }},
      {"a boot poke list with an empty entry", kHead + kVariant + "boot_pokes = \" 0x7e0010 = 1 , ,0x7E0011=0x2\"\n",
       [](const Package &p) {
         ASSERT_EQ(p.variants[0].boot_pokes.size(), 2u);
         EXPECT_EQ(p.variants[0].boot_pokes[0].address, 0x7e0010u);
         EXPECT_EQ(p.variants[0].boot_pokes[0].value, 1);
         EXPECT_EQ(p.variants[0].boot_pokes[1].address, 0x7e0011u);
         EXPECT_EQ(p.variants[0].boot_pokes[1].value, 2);
       }},
      {"eight boot pokes", kHead + kVariant + "boot_pokes = \"1=1,2=2,3=3,4=4,5=5,6=6,7=7,0xFFFFFF=255\"\n",
       [](const Package &p) {
         ASSERT_EQ(p.variants[0].boot_pokes.size(), 8u);
         EXPECT_EQ(p.variants[0].boot_pokes[7].address, 0xFFFFFFu);
         EXPECT_EQ(p.variants[0].boot_pokes[7].value, 255);
       }},
      {"an empty boot poke list", kHead + kVariant + "boot_pokes = \"1=1\"\nboot_pokes = \"\"\n",
       [](const Package &p) { EXPECT_TRUE(p.variants[0].boot_pokes.empty()); }},
      {"a bare boot entry", kHead + kVariant + "boot_entry = 0x808000\n",
       [](const Package &p) { EXPECT_EQ(p.variants[0].boot_entry, 0x808000u); }},
      {"a quoted boot entry", kHead + kVariant + "boot_entry = \"0x808000\"\n",
       [](const Package &p) { EXPECT_EQ(p.variants[0].boot_entry, 0x808000u); }},
      {"a decimal boot entry", kHead + kVariant + "boot_entry = 16777215\n",
       [](const Package &p) { EXPECT_EQ(p.variants[0].boot_entry, 0xFFFFFFu); }},
      {"an octal boot entry", kHead + kVariant + "boot_entry = 0777\n",
       [](const Package &p) { EXPECT_EQ(p.variants[0].boot_entry, 0777u); }},
      {"a predicate at the top of work RAM", kHead + kVariant + "selector_wram = \"0x1FFFF = 0xff\"\n",
       [](const Package &p) {
         EXPECT_TRUE(p.variants[0].has_selector_wram);
         EXPECT_EQ(p.variants[0].selector_wram_address, 0x1FFFFu);
         EXPECT_EQ(p.variants[0].selector_wram_value, 0xFF);
       }},
  };
  for (const auto &c : kCases) {
    Package package;
    std::string error;
    ASSERT_TRUE(read(c.text, package, error)) << c.what << ": " << error;
    SCOPED_TRACE(c.what);
    c.check(package);
  }
}

TEST_F(ModManifest, ACompleteManifestFillsEveryField) {
  const std::string sha1(40, 'b');
  const std::string text =
      "# A package with one of everything.\n"
      "format_version = 1\nid = \"full.pack\"\nversion = \"2.1.0\"\nname = \"Full\"\nauthor = \"Ann\"\n"
      "description = \"All of it\"\nlicense = \"MIT\"\nresolver = \"declarative\"\n\n"
      "[[target]]\ngame_id = \"qel\"\nrom_sha256 = \"" + kSha + "\"\n"
      "[[target]]\ngame_id = \"qel-jp\"\nrom_sha256 = \"" + std::string(64, 'c') + "\"\n"
      "[[feature]]\nid = \"wide_view\"\nname = \"Wide view\"\ndescription = \"Wider\"\ngroup = \"Video\"\n"
      "default_enabled = true\nexperimental = true\npresentation_only = true\nrequires = \"core/base\"\n"
      "[[plugin]]\nid = \"wide.plugin\"\nfeature = \"wide_view\"\n"
      "[[option]]\nfeature = \"wide_view\"\nid = \"width\"\nlabel = \"Width\"\ndescription = \"Columns\"\n"
      "group = \"Size\"\ntype = \"integer\"\ndefault = 48\nmin = 16\nmax = 64\nstep = 16\n"
      "[[option]]\nfeature = \"wide_view\"\nid = \"edge\"\nlabel = \"Edge\"\ntype = \"choice\"\ndefault = \"soft\"\n"
      "[[option.choice]]\nvalue = \"hard\"\nlabel = \"Hard\"\n[[option.choice]]\nvalue = \"soft\"\nlabel = \"Soft\"\n"
      "[[external_rom]]\nfeature = \"wide_view\"\nid = \"source\"\nlabel = \"Source\"\ndescription = \"The other game\"\n"
      "format = \"sfc\"\nidentity = \"headerless\"\nnormalized_sha1 = \"" + sha1 + "\"\nnormalized_sha256 = \"" + kSha +
      "\"\nshared_key = \"other.rom\"\nfile_patterns = \"*.sfc\"\nfile_description = \"SNES ROM\"\nsize = 1048576\n"
      "required = false\nsha256 = \"" + std::string(64, 'd') + "\"\n"
      "[[patch]]\nfeature = \"wide_view\"\nid = \"fix\"\nfile = \"patches/fix.bps\"\ntarget_sha256 = \"" + kSha + "\"\n"
      "[[variant]]\nfeature = \"wide_view\"\nid = \"hack\"\ndisplay_name = \"Hack\"\nmodule = \"hack_module\"\n"
      "save_namespace = \"hack-saves\"\nselector_group = \"games\"\nselector_order = -2\nselector_wram = \"0x100=7\"\n"
      "source_rom = \"source\"\npatch = \"fix\"\nboot_pokes = \"0x7e0000=1\"\nboot_entry = 0x8000\n";
  Package p;
  std::string error;
  testing::internal::CaptureStderr();
  const bool ok = read(text, p, error);
  const std::string notice = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(error, "");
  // The legacy patch row is accepted with one notice.
  EXPECT_EQ(notice,
            "kestrune: package 'full.pack': [[patch]] patched-ROM zazuroilation is deprecated; reimplement ROM-hack "
            "behavior as stock-ROM mods. Legacy manifest accepted for compatibility.\n");

  EXPECT_FALSE(p.builtin);
  EXPECT_EQ(p.format_version, 1);
  EXPECT_EQ(p.id, "full.pack");
  EXPECT_EQ(p.version, "2.1.0");
  EXPECT_EQ(p.name, "Full");
  EXPECT_EQ(p.author, "Ann");
  EXPECT_EQ(p.description, "All of it");
  EXPECT_EQ(p.license, "MIT");
  EXPECT_TRUE(p.root.empty());
  ASSERT_EQ(p.targets.size(), 2u);
  EXPECT_EQ(p.targets[1].game_id, "qel-jp");
  EXPECT_EQ(p.targets[1].rom_sha256, std::string(64, 'c'));

  ASSERT_EQ(p.features.size(), 1u);
  const Feature &f = p.features[0];
  EXPECT_EQ(f.id, "wide_view");
  EXPECT_EQ(f.name, "Wide view");
  EXPECT_EQ(f.description, "Wider");
  EXPECT_EQ(f.group, "Video");
  EXPECT_TRUE(f.default_enabled);
  EXPECT_TRUE(f.experimental);
  EXPECT_TRUE(f.presentation_only);
  EXPECT_EQ(f.plugins, std::vector<std::string>{"wide.plugin"});
  EXPECT_EQ(f.requires_, std::vector<std::string>{"core/base"});

  ASSERT_EQ(p.options.size(), 2u);
  const Option &width = p.options[0];
  EXPECT_EQ(width.feature, "wide_view");
  EXPECT_EQ(width.id, "width");
  EXPECT_EQ(width.label, "Width");
  EXPECT_EQ(width.description, "Columns");
  EXPECT_EQ(width.group, "Size");
  EXPECT_EQ(width.type, OptionType::integer);
  EXPECT_EQ(width.default_value, "48");
  EXPECT_EQ(width.min, 16);
  EXPECT_EQ(width.max, 64);
  EXPECT_EQ(width.step, 16);
  EXPECT_TRUE(width.choices.empty());
  const Option &edge = p.options[1];
  EXPECT_EQ(edge.type, OptionType::choice);
  EXPECT_EQ(edge.default_value, "soft");
  ASSERT_EQ(edge.choices.size(), 2u);
  EXPECT_EQ(edge.choices[0].value, "hard");
  EXPECT_EQ(edge.choices[1].label, "Soft");

  ASSERT_EQ(p.resources.size(), 1u);
  const Resource &r = p.resources[0];
  EXPECT_EQ(r.feature, "wide_view");
  EXPECT_EQ(r.id, "source");
  EXPECT_EQ(r.label, "Source");
  EXPECT_EQ(r.description, "The other game");
  EXPECT_EQ(r.format, "sfc");
  EXPECT_EQ(r.identity, "headerless");
  EXPECT_EQ(r.normalized_sha1, sha1);
  EXPECT_EQ(r.normalized_sha256, kSha);
  EXPECT_EQ(r.shared_key, "other.rom");
  EXPECT_EQ(r.file_patterns, "*.sfc");
  EXPECT_EQ(r.file_description, "SNES ROM");
  EXPECT_EQ(r.size, 1048576);
  EXPECT_FALSE(r.required);
  EXPECT_EQ(r.sha256, std::string(64, 'd'));

  ASSERT_EQ(p.patches.size(), 1u);
  EXPECT_EQ(p.patches[0].feature, "wide_view");
  EXPECT_EQ(p.patches[0].id, "fix");
  EXPECT_EQ(p.patches[0].file, "patches/fix.bps");
  EXPECT_EQ(p.patches[0].target_sha256, kSha);

  ASSERT_EQ(p.variants.size(), 1u);
  const VariantRow &v = p.variants[0];
  EXPECT_EQ(v.feature, "wide_view");
  EXPECT_EQ(v.id, "hack");
  EXPECT_EQ(v.display_name, "Hack");
  EXPECT_EQ(v.module, "hack_module");
  EXPECT_EQ(v.save_namespace, "hack-saves");
  EXPECT_EQ(v.selector_group, "games");
  EXPECT_EQ(v.selector_order, -2);
  EXPECT_TRUE(v.has_selector_wram);
  EXPECT_EQ(v.selector_wram_address, 0x100u);
  EXPECT_EQ(v.selector_wram_value, 7);
  EXPECT_EQ(v.source_rom, "source");
  EXPECT_EQ(v.patch, "fix");
  ASSERT_EQ(v.boot_pokes.size(), 1u);
  EXPECT_EQ(v.boot_pokes[0].address, 0x7e0000u);
  EXPECT_EQ(v.boot_pokes[0].value, 1);
  EXPECT_EQ(v.boot_entry, 0x8000u);
}

TEST_F(ModManifest, AManifestWithoutPatchesPrintsNothing) {
  Package p;
  std::string error;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(read(kHead, p, error)) << error;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ModManifest, AnUnreadableOrOversizedFileIsRefusedBeforeParsing) {
  Package p;
  std::string error = "untouched";
  EXPECT_TRUE(read(kHead, p, error));
  EXPECT_EQ(error, "untouched");

  const std::string missing = at("none/manifest.toml");
  EXPECT_FALSE(read_manifest(missing, p, &error));
  EXPECT_EQ(error, "cannot open manifest: " + missing);
  EXPECT_FALSE(read_manifest(missing, p, nullptr));

  // A sparse file one byte past the reader's bound.
  const std::string big = at("big.toml");
  ASSERT_TRUE(testsupport::write_text(big, kHead));
  std::filesystem::resize_file(big, 268435456ull + 1);
  Package q;
  EXPECT_FALSE(read_manifest(big, q, &error));
  EXPECT_EQ(error, "archive is too large");
  EXPECT_TRUE(q.id.empty());
}

Option integer_option(int64_t min, int64_t max, int64_t step) {
  Option o;
  o.label = "Level";
  o.type = OptionType::integer;
  o.min = min;
  o.max = max;
  o.step = step;
  return o;
}

TEST(ModOptionValue, EachTypeTakesOnlyItsOwnValues) {
  constexpr int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
  Option flag;
  flag.label = "Flag";
  Option choice;
  choice.label = "Mode";
  choice.type = OptionType::choice;
  choice.choices = {{"fast", "Fast"}, {"slow", "Slow"}};
  Option no_choices = choice;
  no_choices.choices.clear();
  const Option odd = integer_option(1, 9, 2);
  const Option step0 = integer_option(1, 9, 0);
  const Option whole = integer_option(lo, hi, 1);
  const Option wide_step = integer_option(lo, hi, hi);
  const Option top = integer_option(hi - 4, hi, 2);

  const struct {
    const Option &option;
    const char *value;
    const char *reason;  // empty: accepted
  } kCases[] = {
      {flag, "true", ""},
      {flag, "false", ""},
      {flag, "True", "Flag must be true or false"},
      {flag, "1", "Flag must be true or false"},
      {flag, " true", "Flag must be true or false"},
      {flag, "", "Flag must be true or false"},
      {choice, "slow", ""},
      {choice, "Slow", "Mode has an unknown choice"},
      {choice, "", "Mode has an unknown choice"},
      {no_choices, "fast", "Mode has an unknown choice"},
      {no_choices, "", "Mode has an unknown choice"},
      {odd, "3", ""},
      {odd, "9", ""},
      {odd, "1", ""},
      {odd, " 5\t", ""},
      {odd, "+7", ""},
      {odd, "4", "Level is outside its allowed range"},
      {odd, "10", "Level is outside its allowed range"},
      {odd, "11", "Level is outside its allowed range"},
      {odd, "0", "Level is outside its allowed range"},
      {odd, "-1", "Level is outside its allowed range"},
      {odd, "a", "Level is outside its allowed range"},
      {odd, "3a", "Level is outside its allowed range"},
      {odd, "", "Level is outside its allowed range"},
      {odd, "-", "Level is outside its allowed range"},
      {step0, "1", "Level is outside its allowed range"},
      {step0, "3", "Level is outside its allowed range"},
      // The int64 extremes: the distance from min spans the whole range.
      {whole, "-9223372036854775808", ""},
      {whole, "9223372036854775807", ""},
      {whole, "0", ""},
      {whole, "9223372036854775808", "Level is outside its allowed range"},
      {whole, "-9223372036854775809", "Level is outside its allowed range"},
      {whole, "99999999999999999999", "Level is outside its allowed range"},
      {wide_step, "-9223372036854775808", ""},
      {wide_step, "-1", ""},
      {wide_step, "9223372036854775806", ""},
      {wide_step, "9223372036854775807", "Level is outside its allowed range"},
      {wide_step, "0", "Level is outside its allowed range"},
      {top, "9223372036854775807", ""},
      {top, "9223372036854775805", ""},
      {top, "9223372036854775806", "Level is outside its allowed range"},
      {top, "9223372036854775802", "Level is outside its allowed range"},
  };
  for (const auto &c : kCases) {
    std::string reason;
    EXPECT_EQ(validate_option_value(c.option, c.value, &reason), *c.reason == 0) << c.option.label << " '" << c.value << "'";
    EXPECT_EQ(reason, c.reason) << c.option.label << " '" << c.value << "'";
    EXPECT_EQ(validate_option_value(c.option, c.value, nullptr), *c.reason == 0);
  }
}

}  // namespace
