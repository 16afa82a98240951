#pragma once
// The Windows API calls the program's code makes, implemented on Linux with
// Windows semantics. Include this for all of them, or the header of one
// concept.

#include "platform/os/byte_locks.h"
#include "platform/os/file_api.h"
#include "platform/os/process.h"
#include "platform/os/registry.h"
#include "platform/os/resources.h"
#include "platform/os/system_time.h"
#include "platform/os/temp_files.h"
#include "platform/os/version_info.h"
#include "platform/os/windows_error.h"
#include "platform/os/windows_types.h"
