// The upload reference of the transfer benchmark: libcurl's easy interface on
// one handle doing what the client does with a large file (an upload session:
// start, one append of 16 MiB after another, finish) over one kept connection,
// on the TLS suite named by WF_BENCH_TLS_VERSION and WF_BENCH_TLS_CIPHER.
#pragma once

#include <string>

// Child process entry: uploads local to remote on the content origin
// WF_BENCH_CONTENT (CA WF_BENCH_CA, token WF_BENCH_TOKEN) and prints one line
// "rc=0 seconds=... maxrss_kb=0 tail=0 cpu=0 message=ok, 1 connection(s), <suite>"
// (rc=1 and the failing step instead of ok). Returns 2 when it cannot start.
int reference_upload_main(const std::string &remote, const std::string &local);
