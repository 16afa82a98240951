#pragma once
// The component library's exception. Its families (application storage,
// the grid) descend from it so that callers can catch the library's
// failures as one.

#include "platform/rtl/exceptions.h"

VELTO_DECLARE_EXCEPTION(EJvLibException, Exception)
