/*
 * Defines the global pointer to the filter window, null at first.
 */
#include "app/filter_window.h"

TForm2* Form2 = nullptr;
