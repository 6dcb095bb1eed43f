// The transfer lanes' side of the transfer benchmark: a child process that
// moves files through WFTransferLanes as the window does, so that its time
// and its peak memory are its own.
#pragma once

// Child process entry, argv after the program name:
//   --lanes LANES COUNT download|upload REMOTE LOCAL
// Runs COUNT jobs at once on lanes of which LANES are configured: downloads
// of REMOTE to LOCAL (LOCAL-0, LOCAL-1, ... when COUNT > 1), with the size and
// revision a lookup before the timing found, or uploads of LOCAL to REMOTE
// (REMOTE-0, ...). The lanes make their own contexts from the
// refresh token WF_BENCH_REFRESH and the key WF_BENCH_APP_KEY; origins and CA
// as for the client child. Prints one line "rc=... seconds=... maxrss_kb=...
// tail=0 cpu=... message=..." (rc 0 when every job succeeded, else the first
// failure's code and text). Returns 2 when it cannot start.
int lanes_child_main(int argc, char **argv);
