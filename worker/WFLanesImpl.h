// Internals of the transfer lanes shared by their source files: a lane's
// state, a queued job, and the job bodies that run on a lane's thread.
#pragma once

#include "worker/WFTransferLanes.h"

#include <atomic>
#include <cstdint>
#include <thread>

struct dbx_ctx;
struct dbx_abort;

struct WFTransferLanes::Job {
    quint64 id = 0;
    WFLaneJob job;
    quint64 place = 0; // the queue is in the order of places (a job's own id, or the one it took)
};

struct WFTransferLanes::Lane {
    // Its own hook, so that cancelling this lane's job ends only its request.
    // A raised hook cannot be lowered: after a cancel the lane frees its
    // context and takes a new hook. Replaced by the lane's thread and raised
    // by others only with the lanes' lock held; freed after the context that
    // points at it.
    dbx_abort *abort = nullptr;
    quint64 job = 0;                              // the running job, 0 when none (lock held)
    WFLaneJobKind kind = WFLaneJobKind::Download; // the running job's kind (lock held)
    bool retiring = false;              // shrunk away: end instead of taking a job (lock held)
    bool finished = false;              // the thread is past its last use of the lock (lock held)
    bool aborted = false;               // its hook has been raised (lock held)
    std::atomic<bool> cancelled{false}; // the running job is to stop
    std::thread thread;

    // The lane's thread only: its context and the credentials' generation
    // it was made from.
    dbx_ctx *ctx = nullptr;
    std::uint64_t generation = 0;
};

// What a running job tells the lanes; called on the job's lane thread.
class WFLaneReporter {
public:
    virtual ~WFLaneReporter() = default;
    // Whether the job is to stop (asked by the client's callbacks).
    virtual bool cancelled() const = 0;
    // Bytes (or items) done and in total; throttled here, not by the caller.
    virtual void progress(qint64 done, qint64 total) = 0;
};

// Runs one job with the lane's context (null when signed out) and returns its
// result.
WFLaneResult WFRunLaneJob(dbx_ctx *ctx, const WFLaneJob &job, WFLaneReporter &reporter);

// The result of a job of that kind that failed before it could start.
WFLaneResult WFLaneFailed(WFLaneJobKind kind, WFFailure failure);
