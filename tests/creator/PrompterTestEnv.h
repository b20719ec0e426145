#pragma once
// The application frame the teleprompter tests run in: the same simulated
// services and language switch as the search tests'.
#include "tools/SearchTestEnv.h"

namespace promptertest {

using searchtest::frame;
using searchtest::useLanguage;

}  // namespace promptertest
