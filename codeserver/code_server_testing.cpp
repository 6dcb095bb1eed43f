// The setter of the hand-off server's test seam.
#include "codeserver/code_server_testing.h"

#include "codeserver/code_server_seams.h"

void code_server_test_set_timing(const code_server_timing *timing) {
    g_code_server_timing.store(timing);
}
