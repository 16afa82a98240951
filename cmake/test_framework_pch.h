// Precompiled into every test program: the test framework's large headers.
// Marked as a system header so that warnings inside the framework stay
// system warnings.
#pragma GCC system_header
#include <gmock/gmock.h>
#include <gtest/gtest.h>
