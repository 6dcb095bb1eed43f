// The places where tests put something of their own in place of the real
// thing: the waits between retries, the retry notice, the rate-limit gate's
// clock, the service origins, the download's free-space query and its file
// steps. Each slot is empty in the program, which then sleeps, writes to
// standard error, reads the steady clock, uses the configured origins and
// calls the system. Only the test-support library
// (client/dbx_testing.h, linked by tests and benchmarks, never by the
// program) fills them; the client itself only reads them.
#pragma once

#include <sys/types.h>

#include <atomic>

// Called instead of sleeping, on the thread that waits.
typedef void (*dbx_sleep_fn)(double seconds, void *user);
struct dbx_sleep_hook {
    dbx_sleep_fn fn;
    void *user;
};

// Called instead of writing a notice line to standard error.
typedef void (*dbx_notice_fn)(const char *line, void *user);
struct dbx_notice_hook {
    dbx_notice_fn fn;
    void *user;
};

// Origins taken as given (even when not https, so that tests can check that
// the engine refuses other schemes); a NULL member keeps the configured one.
struct dbx_origins {
    const char *api;
    const char *content;
    const char *auth;
    const char *notify;
};

// The rate-limit gate's clock: seconds on a steady clock.
typedef double (*dbx_clock_fn)(void *user);
struct dbx_clock_hook {
    dbx_clock_fn fn;
    void *user;
};

// The free-space rule of downloads: returns 0 and the bytes available to an
// unprivileged user in *out_bytes, or an errno value.
typedef int (*dbx_free_space_fn)(const char *folder, double *out_bytes);

// The download's durability and naming steps (fsync and close of the
// temporary file; link, the exclusive placeholder, rename and unlink of the
// placement). The placement names its files relative to the descriptor of
// their folder, so each member behaves like the *at system call of its name
// (-1 with errno on failure). A table in the slot has every member set.
typedef struct dbx_file_ops {
    int (*fsync_fd)(int fd);
    int (*close_fd)(int fd);
    int (*link_at)(int from_dir, const char *from, int to_dir, const char *to, int flags);
    int (*rename_at)(int from_dir, const char *from, int to_dir, const char *to);
    int (*open_at)(int dir, const char *name, int flags, mode_t mode);
    int (*unlink_at)(int dir, const char *name, int flags);
} dbx_file_ops;

// The slots. A filled slot points at a record that outlives its use: tests
// fill a slot before the requests that read it and empty it after them.
struct dbx_seam_slots {
    std::atomic<const dbx_sleep_hook *> sleep{nullptr};
    std::atomic<const dbx_notice_hook *> notice{nullptr};
    std::atomic<const dbx_origins *> origins{nullptr};
    std::atomic<const dbx_clock_hook *> clock{nullptr};
    std::atomic<dbx_free_space_fn> free_space{nullptr};
    std::atomic<const dbx_file_ops *> file_ops{nullptr};
};

extern dbx_seam_slots g_dbx_seams;
