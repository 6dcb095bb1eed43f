// What every thread that makes requests to the service sets up first (the
// worker's, the change poller's and each transfer lane's).
#pragma once

#include <pthread.h>
#include <signal.h>

// Stopping a thread shuts down the sockets of its request in flight; libcurl
// (told not to touch signals) or TLS may still write to one, and that write
// must fail with EPIPE on this thread rather than end the process.
inline void WFBlockSigpipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}
