// The built-in file browser, for machines where no desktop file-picker
// runs: a folder field with Up and Home, the filtered and sorted listing, a
// file field, accept and cancel. Shown as the modal popup "##builtin_picker"
// drawn by draw_ui, or embedded in the set-up wizard. Main thread.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

// What a chosen path is for.
enum BuiltinPickerKind : int32_t {
  kPickGame = 0,       // launcher_model_set_rom
  kPickBios = 1,       // launcher_model_request_bios_path
  kPickToolchain = 2,  // the tool-chain zip path
  kPickDisc = 3,       // launcher_model_set_disc_path(g_disc_slot_target)
  kPickCallback = 4,   // g_picker_callback
};

struct BuiltinPicker {
  uint8_t open = 0;
  uint8_t embedded = 0;
  uint8_t focus_file = 0;
  int32_t kind = kPickGame;
  char title[96] = "Select game file";
  char directory[1024] = "";
  char selected[1024] = "";
  char message[256] = "";
  std::vector<std::string> patterns;  // empty: every file
  std::string filter_label;
};
extern BuiltinPicker g_rom_picker;

using PickerCallback = std::function<void(const char *path)>;
extern PickerCallback g_picker_callback;  // set by pick_path for kind 4
extern uint8_t g_picker_folder;           // folder mode of kind 4
extern char g_pick_buf[512];              // the native picker's result
extern int32_t g_disc_slot_target;        // kind 3's disc, -1 when none
extern const char *const kBiosPatterns[2];

// Ask for the game's media / any kind / a BIOS image: the native picker
// when it runs (cancel or a refused file ends the request), else the
// built-in browser.
void request_rom_picker(LauncherModel *model, const char *title, const char *const *patterns, int count,
                        const char *filter_label, bool embedded);
void request_file_picker(LauncherModel *model, int32_t kind, const char *title, const char *const *patterns,
                         int count, const char *filter_label, bool embedded);
void request_bios_picker(LauncherModel *model, const char *title, bool embedded);

// Resets and opens the built-in browser at its start folder.
void open_builtin_file_picker(LauncherModel *model, int32_t kind, const char *title, const char *const *patterns,
                              int count, const char *filter_label, bool embedded);
// Applies a chosen path by g_rom_picker.kind; nothing for a null model or path.
void apply_builtin_picker_selection(LauncherModel *model, const char *path);
// The browser's content; with `in_popup`, accept and cancel also close the
// current popup.
void draw_builtin_rom_picker_contents(LauncherModel *model, const LauncherTheme &theme, bool in_popup);
// The modal popup around the content, opened while the browser is open and
// not embedded; draw_ui calls it after its dialogs.
void draw_builtin_rom_picker_popup(LauncherModel *model, const LauncherTheme &theme);
bool builtin_picker_matches(const char *path);
