/*
 * Defines the global pointer to the hockey module, null at first.
 */
#include "app/hockey_module.h"

TDM_hokej* DM_hokej = nullptr;
