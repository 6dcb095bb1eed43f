// The code hand-off server: a one-page HTTP/1.1 server on the computer's
// private IPv4 address, run while the sign-in sheet shows its phone step. The
// phone opens the page at a secret path (GET), the user pastes the one-time
// code into the form and sends it (POST "code=..."), and the server hands
// the code to the sheet through a callback.
//
// One thread serves up to eight connections with select, at most four of
// them from any one peer address, so that a peer that holds connections open
// (a slowloris) cannot keep a phone out; a connection must have sent its
// request headers within a deadline, however busy it keeps itself. Memory is
// fixed at start: every request buffer lives inside the server record, and
// every buffer that held request bytes, the code or the secret path is wiped
// before it is reused or released.
//
// Pieces, each usable on its own (tests and the fuzz target drive them):
// - code_server_parse: the pure request parser (bytes in; a verdict out);
// - code_server_pick_address: the address chooser over interface records;
// - code_server_start / code_server_stop: the thin select loop around them.
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

struct ifaddrs;

enum {
    CODE_SERVER_PORT = 48123,         // preferred port; else any the system gives
    CODE_SERVER_BACKLOG = 8,          // listen backlog
    CODE_SERVER_SLOTS = 8,            // connections served at a time
    CODE_SERVER_PEER_SLOTS = 4,       // of them, connections one peer address may hold
    CODE_SERVER_MAX_FD = 1023,        // highest descriptor select can watch
    CODE_SERVER_BUF = 8192,           // request bytes per connection, headers and body
    CODE_SERVER_LIFETIME = 10,        // seconds after its accept an idle connection lives
    CODE_SERVER_HEADER_DEADLINE = 10, // seconds after its accept the request headers must be in
    CODE_SERVER_WAIT = 2,             // seconds the loop waits while connections are open
    CODE_SERVER_MAX_CODE = 256,       // longest code in characters
    CODE_SERVER_PATH_SIZE = 40,       // "/" + 32 hex digits + terminator fits
    CODE_SERVER_ADDRESS_SIZE = 64,    // what callers pass to code_server_address
};

// The six page texts (UTF-8, from the program's string table; inserted into
// the page as they are). code_server_start copies them; NULL reads as "".
typedef struct code_server_texts {
    const char *title;       // page title and heading
    const char *instruction; // paragraph of the form page
    const char *button;      // label of the send button
    const char *done;        // paragraph after an accepted code
    const char *invalid;     // paragraph after a rejected code
    const char *placeholder; // placeholder of the text area
} code_server_texts;

// Called on the server thread with an accepted code: 1 to 256 characters of
// A-Z a-z 0-9 "-._~", terminated. The text is wiped right after the callback
// returns, so the callee copies what it needs. The callback must not call
// code_server_stop (that joins the very thread it runs on).
typedef void (*code_server_fn)(const char *code, void *user);

// The loop's timings. code_server_start takes CODE_SERVER_LIFETIME,
// CODE_SERVER_HEADER_DEADLINE and CODE_SERVER_WAIT; only the test-support
// library (code_server_testing.h) gives it others.
typedef struct code_server_timing {
    int lifetime;        // seconds after its accept; then closed when idle at a wake-up
    int header_deadline; // seconds after its accept; then closed when its header
                         // block is not complete, idle or not
    int wait_ms;         // the loop's wait while connections are open
} code_server_timing;

// One connection. fd -1 = free. Wiped whole when closed.
typedef struct code_server_slot {
    int fd;
    time_t accepted_at; // seconds since 1970
    uint32_t peer;      // the peer's IPv4 address, network byte order
    size_t received;    // bytes in buf
    char buf[CODE_SERVER_BUF + 1];
} code_server_slot;

// The server record, made by code_server_start and released by
// code_server_stop. Only the server thread touches the sockets and the slots
// once it runs; the path and texts are written before it starts.
typedef struct code_server {
    int listen_fd; // -1 when none
    int wake_rd;   // wake pipe, read end; -1 when none
    int wake_wr;   // wake pipe, write end; -1 when none
    pthread_t thread;
    int thread_started;
    char path[CODE_SERVER_PATH_SIZE]; // "/" + 32 lower-case hex digits; secret
    char *title, *instruction, *button, *done, *invalid, *placeholder; // owned copies
    code_server_fn callback;
    void *user;
    code_server_slot conn_slots[CODE_SERVER_SLOTS];
    int port;                  // the bound port
    code_server_timing timing; // fixed at start
} code_server;

// ---------------------------------------------------------------------------
// Request parser.

typedef enum code_server_verdict {
    CODE_SERVER_INCOMPLETE = 0, // wait for more bytes
    CODE_SERVER_DROP,           // close without an answer (malformed, oversized,
                                // no Content-Length or one of 0)
    CODE_SERVER_BAD_REQUEST,    // 400 with the body "400": Content-Length not plain,
                                // or two of them, or with Transfer-Encoding
    CODE_SERVER_NOT_FOUND,      // 404: the target is not exactly the path
    CODE_SERVER_NOT_ALLOWED,    // 405: neither GET nor POST
    CODE_SERVER_FORM,           // GET on the path: 200 with the form page
    CODE_SERVER_INVALID,        // POST with a rejected code: 400 page with the form
    CODE_SERVER_CODE,           // POST with an accepted code, written to code
} code_server_verdict;

// Judges the bytes received so far on one connection (len <= 8192; data need
// not be terminated and may hold any bytes) against the secret path. Pure: no
// I/O, no allocation, no state. Only CODE_SERVER_CODE writes code (257 bytes:
// the decoded code and a terminator); on every other verdict code is left
// all zeros. The caller wipes code after use.
// Rules: header block ends at the first "\r\n\r\n" (none within 8192 bytes:
// DROP); request line "METHOD TARGET" (method up to 7, target up to 63
// characters); then, for every method, BAD_REQUEST when a Content-Length
// value (any case) is anything but a plain decimal number with optional
// blanks around it, when two Content-Length values differ (repeats of one
// value are fine), or when Content-Length and Transfer-Encoding come
// together; POST needs a Content-Length greater than 0 whose body fits into
// 8192 bytes with the headers, else DROP; the body must begin "code="; the
// value up to '&' is percent-decoded ('+', space, CR, LF and tab skipped;
// "%XX" with hex digits of either case; anything but A-Z a-z 0-9 "-._~"
// after decoding, or a 257th character, rejects) and must keep at least one
// character.
code_server_verdict code_server_parse(const char *data, size_t len, const char *path,
                                      char code[CODE_SERVER_MAX_CODE + 1]);

// Offset just past the header block's "\r\n\r\n" within the first len bytes
// of data (at most 8192; a zero byte ends the search), or 0 while the block
// is not complete. Pure, like code_server_parse.
size_t code_server_header_end(const char *data, size_t len);

// ---------------------------------------------------------------------------
// Address.

// Picks the first usable address from an interface list (in list order):
// IPv4, interface up, neither loopback nor point-to-point, in 10.0.0.0/8,
// 172.16.0.0/12 or 192.168.0.0/16. Writes it as dotted decimal text into buf
// (an entry whose text does not fit is skipped). Returns 0 when an address
// was written, else -1. Pure: reads only the list.
int code_server_pick_address(const struct ifaddrs *list, char *buf, size_t size);

// code_server_pick_address over this machine's interfaces (getifaddrs).
// Returns 0 with the address in buf, or -1 (no usable address, or the list
// could not be read). Callers pass a 64-byte buffer.
int code_server_address(char *buf, size_t size);

// ---------------------------------------------------------------------------
// Server.

// Starts the server on address (dotted IPv4 text; tests pass "127.0.0.1"),
// port 48123 or, when that cannot be bound, a port the system picks. Copies
// the texts, makes the secret path from 16 bytes of OpenSSL's generator, and
// writes "http://ADDRESS:PORT/PATH" into url_buf (cut to url_size; callers
// pass 128 bytes). Returns the new record, or NULL when the address is not an
// IPv4 address of this machine, a descriptor would be above 1023, or any
// allocation, the generator, a socket call, the pipe or the thread fails
// (everything made is released). Release it with code_server_stop.
code_server *code_server_start(const char *address, const code_server_texts *texts,
                               code_server_fn callback, void *user, char *url_buf, size_t url_size);

// Stops the server: wakes the thread through the pipe, joins it, closes every
// connection (slots wiped) and the sockets, and frees the record and its
// texts. NULL is ignored. Once it returns the callback is never called again.
// Must not be called from the callback.
void code_server_stop(code_server *server);
