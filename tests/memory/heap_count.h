// Counts the bytes the program holds through operator new, for tests that
// compare what code holds with what it was expected to hold. Every
// operator new and delete of the test binary goes through the counter (it
// replaces the global ones), so these tests have a binary of their own.
#pragma once

#include <cstdint>

namespace heap_count {

// Bytes held through operator new right now, by all threads.
int64_t current();

// The most bytes held at once since the last reset, counted from what was
// held at the reset.
int64_t peakSinceReset();
void reset();

}  // namespace heap_count
