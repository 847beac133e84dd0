// The media set-up pieces the model's initialisation shares with the set-up
// operations: the BIOS status, the memory-card summary and the password.
#pragma once
#include <cstdint>

#include "launcher/model/launcher_model.h"

// Recomputes bios_verified, the second flag, bios_needs_regen and
// bios_status from the settings' BIOS path and the host's check.
void launcher_model_refresh_bios_status(LauncherModel *model);
// Re-reads the used-block summary of memory-card slot 0 or 1.
void lm_inspect_memcard(LauncherModel *model, int slot);
// Re-reads the password shown from the record file or the text file.
void launcher_model_password_reload(LauncherModel *model);

// The password record: magic, version, twelve digits 1..8 and a check byte.
constexpr int kPasswordRecordSize = 22;
constexpr int kPasswordDigits = 12;
// The record's check byte over its twelve digits; writer and reader share it.
uint8_t lm_password_check(const uint8_t digits[kPasswordDigits]);
// The record for twelve digits 1..8 (lm_password_parse_record reads it).
void lm_password_build_record(const uint8_t digits[kPasswordDigits], uint8_t record[kPasswordRecordSize]);
