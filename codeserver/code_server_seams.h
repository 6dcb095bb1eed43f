// The place where tests put timings of their own in place of the loop's
// fixed ones. Empty in the program, which then uses CODE_SERVER_LIFETIME,
// CODE_SERVER_HEADER_DEADLINE and CODE_SERVER_WAIT. Only the test-support
// library (codeserver/code_server_testing.h, linked by tests, never by the
// program) fills it; code_server_start only reads it, and copies what it
// finds into the record before the server thread starts.
#pragma once

#include "codeserver/code_server.h"

#include <atomic>

extern std::atomic<const code_server_timing *> g_code_server_timing;
