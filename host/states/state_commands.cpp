// The key-command path: a slot saved or loaded straight from a key, with a
// question first when a state would be overwritten or replaced.
#include <cstdio>

#include "host/services/ovl/ovl_kit.h"
#include "host/states/savestate.h"
#include "runtime/switches/host_getenv.h"

namespace {

StateSlotAskFn s_ask;
bool (*s_scripted)();
int g_state_ask_save;
int g_state_ask_slot;

// STATE_CONFIRM, when set, overrides the rest, and a value starting with '0' turns questions off.
// Otherwise a run with RUN_FRAMES or a script gets none, as nobody may be there to answer.
bool wants_question() {
  if (const char *v = HostGetenv("STATE_CONFIRM")) return v[0] != '0';
  return !HostGetenv("RUN_FRAMES") && !(s_scripted && s_scripted());
}

void perform(int save, int slot) {
  if (save)
    snes_savestate_menu_write_slot(slot);
  else
    StateSlotDo(0, slot);
}

}  // namespace

void StateSlotSetPrompt(StateSlotAskFn ask) { s_ask = ask; }
void StateSlotSetScripted(bool (*scripted)()) { s_scripted = scripted; }

void RequestStateSlot(int save, int slot, int command) {
  if (wants_question() && s_ask && snes_savestate_slot_exists(unsigned(slot))) {
    // The text is static because the question carries only a pointer, and the prompt may still
    // show it after this function has returned.
    static char text[160];
    if (save)
      std::snprintf(text, sizeof text, "%s %d?", snes_ui_tr("SAVE OVER STATE"), slot + 1);
    else
      std::snprintf(text, sizeof text, "%s %d?\n%s", snes_ui_tr("LOAD STATE"), slot + 1,
                    snes_ui_tr("UNSAVED PROGRESS IS LOST"));
    const StateSlotQuestion q = {text,        snes_ui_tr(save ? "YES, SAVE" : "YES, LOAD"), snes_ui_tr("NO"),
                                 save != 0, command,                                     StateSlotAnswered};
    // The pending slot is stored only once the prompt accepts, so a refused question cannot
    // redirect the answer to an earlier one. A refusal falls through and acts at once.
    if (s_ask(q)) {
      g_state_ask_save = save;
      g_state_ask_slot = slot;
      return;
    }
  }
  perform(save, slot);
}

void StateSlotAnswered(int yes) {
  if (yes) perform(g_state_ask_save, g_state_ask_slot);
}
