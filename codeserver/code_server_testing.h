// Test seam of the hand-off server, for tests only; the program never links
// it (tests/app/check_no_test_seams.sh checks the binary).
#pragma once

#include "codeserver/code_server.h"

// The timings of every server that code_server_start makes from now on;
// NULL restores the fixed ones. The record is read, not copied, by each
// start: it must outlive the starts that follow, so tests pass a static or a
// fixture member and restore NULL when done.
void code_server_test_set_timing(const code_server_timing *timing);
