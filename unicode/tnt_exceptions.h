#pragma once
// The Unicode layer's two errors. Both carry only their message.
//  - ETntGeneralError: bad input (an invalid UTF-7 text, a code page this
//    system cannot convert);
//  - ETntInternalError: a broken internal assumption (a control that should
//    be Unicode and is not, a failed hot-key resynchronisation).

#include "platform/rtl/exceptions.h"

VELTO_DECLARE_EXCEPTION(ETntGeneralError, Exception)
VELTO_DECLARE_EXCEPTION(ETntInternalError, Exception)
