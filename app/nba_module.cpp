/*
 * Defines the program-wide pointer to the basketball data module, null until assigned.
 */
#include "app/nba_module.h"

Tdm_nba* dm_nba = nullptr;
