/*
 * Leaves the language hooks empty and reports English as the language.
 */
#include "game/text/text_services.h"

void QelI18nBindStock() {}
void QelI18nInit() {}
const char *QelI18nCycle() { return "English"; }
void QelI18nFrame() {}
