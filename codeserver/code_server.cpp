// The hand-off server's socket side: start, the select loop on its own thread,
// the answers, and stop. Every decision about a request's bytes is made by
// code_server_parse; this file only moves bytes and descriptors.
#include "codeserver/code_server.h"

#include "codeserver/code_server_seams.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

std::atomic<const code_server_timing *> g_code_server_timing{nullptr};

namespace {

const char k_header_format[] =
    "HTTP/1.1 %s\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: %lu\r\n"
    "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nX-Content-Type-Options: "
    "nosniff\r\nContent-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; "
    "form-action 'self'\r\nConnection: close\r\n\r\n";

const char k_form_format[] =
    "<form method=\"post\" action=\"%s\"><textarea name=\"code\" rows=\"3\" autocomplete=\"off\" "
    "autocapitalize=\"off\" autocorrect=\"off\" spellcheck=\"false\" "
    "placeholder=\"%s\"></textarea><button>%s</button></form>";

const char k_page_format[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
    "content=\"width=device-width,initial-scale=1\"><title>%s</title><style>body{font:17px "
    "-apple-system,sans-serif;margin:32px "
    "20px;color:#222;background:#fff}h1{font-size:22px}textarea{width:100%%;box-sizing:border-"
    "box;font:17px monospace;padding:12px;border:3px solid "
    "#2a6bc7;border-radius:8px;background:#eef5ff;color:#000;-webkit-appearance:none}textarea::"
    "placeholder{color:#4a5a70;font-family:-apple-system,sans-serif}button{width:100%%;margin-"
    "top:14px;padding:14px;font-size:18px;border:0;border-radius:8px;background:#2a6bc7;color:#"
    "fff}</style></head><body><h1>%s</h1><p>%s</p>%s</body></html>";

char *copy_text(const char *text) {
    return strdup(text ? text : "");
}

void free_text(char **text) {
    if (*text) {
        OPENSSL_cleanse(*text, strlen(*text));
        free(*text);
        *text = nullptr;
    }
}

void close_fd(int *fd) {
    if (*fd >= 0) {
        (void)close(*fd);
        *fd = -1;
    }
}

// Sends the whole of len bytes with MSG_NOSIGNAL: a phone that went away must
// give an error here, not a SIGPIPE that ends the program. Returns the bytes
// that went out with the first send (the header rule) or the loop (the body).
ssize_t send_once(int fd, const char *data, size_t len) {
    ssize_t n;
    do {
        n = send(fd, data, len, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

void code_server_close_slot(code_server_slot *slot) {
    close_fd(&slot->fd);
    // The buffer held the request, the code among it.
    OPENSSL_cleanse(slot, sizeof *slot);
    slot->fd = -1;
}

void code_server_respond(int fd, const char *status, const char *body) {
    char header[512];
    size_t body_len = strlen(body);
    int n = snprintf(header, sizeof header, k_header_format, status, (unsigned long)body_len);
    size_t header_len = n < 0 ? 0 : ((size_t)n < sizeof header ? (size_t)n : sizeof header - 1);
    ssize_t sent = send_once(fd, header, header_len);
    OPENSSL_cleanse(header, sizeof header);
    if (sent < (ssize_t)header_len)
        return;
    size_t done = 0;
    while (done < body_len) {
        ssize_t m = send_once(fd, body + done, body_len - done);
        if (m <= 0)
            return;
        done += (size_t)m;
    }
    // Only a complete answer is ended cleanly; the caller closes either way.
    shutdown(fd, SHUT_WR);
}

void code_server_page(const code_server *server, int fd, const char *status, const char *paragraph,
                      bool with_form) {
    char form[1024];
    char page[4096];
    form[0] = '\0';
    if (with_form)
        snprintf(form, sizeof form, k_form_format, server->path, server->placeholder,
                 server->button);
    snprintf(page, sizeof page, k_page_format, server->title, server->title, paragraph, form);
    code_server_respond(fd, status, page);
    // Both hold the secret path.
    OPENSSL_cleanse(form, sizeof form);
    OPENSSL_cleanse(page, sizeof page);
}

void code_server_free(code_server *server) {
    if (!server)
        return;
    for (code_server_slot &slot : server->conn_slots)
        code_server_close_slot(&slot);
    free_text(&server->title);
    free_text(&server->instruction);
    free_text(&server->button);
    free_text(&server->done);
    free_text(&server->invalid);
    free_text(&server->placeholder);
    close_fd(&server->listen_fd);
    close_fd(&server->wake_rd);
    close_fd(&server->wake_wr);
    OPENSSL_cleanse(server, sizeof *server);
    free(server);
}

// Answers one complete request, or waits for more. Returns true when the slot
// is done with (the caller closes it).
bool serve_slot(code_server *server, code_server_slot *slot) {
    char code[CODE_SERVER_MAX_CODE + 1];
    code_server_verdict verdict = code_server_parse(slot->buf, slot->received, server->path, code);
    switch (verdict) {
    case CODE_SERVER_INCOMPLETE:
        return false;
    case CODE_SERVER_DROP:
        break;
    case CODE_SERVER_BAD_REQUEST:
        code_server_respond(slot->fd, "400 Bad Request", "400");
        break;
    case CODE_SERVER_NOT_FOUND:
        code_server_respond(slot->fd, "404 Not Found", "404");
        break;
    case CODE_SERVER_NOT_ALLOWED:
        code_server_respond(slot->fd, "405 Method Not Allowed", "405");
        break;
    case CODE_SERVER_FORM:
        code_server_page(server, slot->fd, "200 OK", server->instruction, true);
        break;
    case CODE_SERVER_INVALID:
        code_server_page(server, slot->fd, "400 Bad Request", server->invalid, true);
        break;
    case CODE_SERVER_CODE:
        // The phone gets its answer before the sheet hears of the code.
        code_server_page(server, slot->fd, "200 OK", server->done, false);
        server->callback(code, server->user);
        break;
    }
    OPENSSL_cleanse(code, sizeof code);
    return true;
}

void read_slot(code_server *server, code_server_slot *slot) {
    ssize_t n;
    do {
        n = recv(slot->fd, slot->buf + slot->received, CODE_SERVER_BUF - slot->received, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (n <= 0) {
        code_server_close_slot(slot);
        return;
    }
    slot->received += (size_t)n;
    slot->buf[slot->received] = '\0';
    if (serve_slot(server, slot))
        code_server_close_slot(slot);
}

void accept_one(code_server *server) {
    struct sockaddr_in peer;
    socklen_t peer_len = sizeof peer;
    memset(&peer, 0, sizeof peer);
    int fd = accept4(server->listen_fd, (struct sockaddr *)&peer, &peer_len,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    code_server_slot *free_slot = nullptr;
    int held = 0;
    for (code_server_slot &slot : server->conn_slots) {
        if (slot.fd < 0) {
            if (!free_slot)
                free_slot = &slot;
        } else if (slot.peer == peer.sin_addr.s_addr) {
            held++;
        }
    }
    // A peer that keeps its connections open without finishing a request
    // (slowloris) fills at most its share; the other slots stay free for the
    // phone. select cannot watch a descriptor above FD_SETSIZE - 1.
    if (!free_slot || held >= CODE_SERVER_PEER_SLOTS || fd > CODE_SERVER_MAX_FD) {
        (void)close(fd);
        return;
    }
    free_slot->fd = fd;
    free_slot->accepted_at = time(nullptr);
    free_slot->peer = peer.sin_addr.s_addr;
    free_slot->received = 0;
}

// Reads the readable slots and closes the ones whose time is up: idle past
// the lifetime, or still without their header block past the header
// deadline. A slow peer that sends a byte now and then is never idle, so
// only the deadline ends it.
void sweep_slots(code_server *server, const fd_set *readable) {
    time_t now = time(nullptr);
    const code_server_timing *timing = &server->timing;
    for (code_server_slot &slot : server->conn_slots) {
        if (slot.fd < 0)
            continue;
        if (FD_ISSET(slot.fd, readable)) {
            read_slot(server, &slot);
        } else if (now - slot.accepted_at > timing->lifetime) {
            code_server_close_slot(&slot);
            continue;
        }
        if (slot.fd >= 0 && now - slot.accepted_at > timing->header_deadline &&
            code_server_header_end(slot.buf, slot.received) == 0)
            code_server_close_slot(&slot);
    }
}

void *code_server_thread(void *arg) {
    code_server *server = static_cast<code_server *>(arg);
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(server->listen_fd, &readable);
        FD_SET(server->wake_rd, &readable);
        int top = server->listen_fd > server->wake_rd ? server->listen_fd : server->wake_rd;
        bool any_open = false;
        for (const code_server_slot &slot : server->conn_slots) {
            if (slot.fd >= 0) {
                FD_SET(slot.fd, &readable);
                top = slot.fd > top ? slot.fd : top;
                any_open = true;
            }
        }
        struct timeval wait = {server->timing.wait_ms / 1000,
                               (suseconds_t)(server->timing.wait_ms % 1000) * 1000};
        int rc = select(top + 1, &readable, nullptr, nullptr, any_open ? &wait : nullptr);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return nullptr; // the record stays valid until code_server_stop
        }
        if (FD_ISSET(server->wake_rd, &readable))
            return nullptr;
        sweep_slots(server, &readable);
        if (FD_ISSET(server->listen_fd, &readable))
            accept_one(server);
    }
}

bool make_path(code_server *server) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        OPENSSL_cleanse(bytes, sizeof bytes);
        return false;
    }
    server->path[0] = '/';
    for (size_t i = 0; i < sizeof bytes; i++)
        snprintf(server->path + 1 + 2 * i, 3, "%02x", bytes[i]);
    OPENSSL_cleanse(bytes, sizeof bytes);
    return true;
}

// A non-blocking listening socket on addr:port, or -1. With SO_REUSEADDR,
// Linux lets two sockets bind the same port while neither listens yet, so a
// port taken at the same moment by another program shows up only as listen()
// failing: both count as "cannot be bound".
int listen_on(const struct in_addr *addr, uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Should the option fail, the fixed port may be refused while a recent
    // run's connections linger, and the caller falls back to a chosen one.
    int one = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in sin;
    memset(&sin, 0, sizeof sin);
    sin.sin_family = AF_INET;
    sin.sin_addr = *addr;
    sin.sin_port = htons(port);
    int flags = 0;
    if (bind(fd, (struct sockaddr *)&sin, sizeof sin) != 0 || (flags = fcntl(fd, F_GETFL)) < 0 ||
        fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || listen(fd, CODE_SERVER_BACKLOG) != 0) {
        (void)close(fd);
        return -1;
    }
    return fd;
}

bool open_listener(code_server *server, const struct in_addr *addr) {
    server->listen_fd = listen_on(addr, CODE_SERVER_PORT);
    if (server->listen_fd < 0)
        server->listen_fd = listen_on(addr, 0);
    if (server->listen_fd < 0)
        return false;
    struct sockaddr_in sin;
    socklen_t sin_len = sizeof sin;
    if (getsockname(server->listen_fd, (struct sockaddr *)&sin, &sin_len) != 0)
        return false;
    server->port = ntohs(sin.sin_port);
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return false;
    server->wake_rd = pipe_fds[0];
    server->wake_wr = pipe_fds[1];
    // The loop watches these with select as well.
    return server->listen_fd <= CODE_SERVER_MAX_FD && server->wake_rd <= CODE_SERVER_MAX_FD;
}

} // namespace

code_server *code_server_start(const char *address, const code_server_texts *texts,
                               code_server_fn callback, void *user, char *url_buf,
                               size_t url_size) {
    if (!address || !texts || !callback)
        return nullptr;
    code_server *server = static_cast<code_server *>(calloc(1, sizeof(code_server)));
    if (!server)
        return nullptr;
    server->listen_fd = server->wake_rd = server->wake_wr = -1;
    for (code_server_slot &slot : server->conn_slots)
        slot.fd = -1;
    server->callback = callback;
    server->user = user;
    const code_server_timing *timing = g_code_server_timing.load();
    server->timing = timing ? *timing
                            : code_server_timing{CODE_SERVER_LIFETIME, CODE_SERVER_HEADER_DEADLINE,
                                                 CODE_SERVER_WAIT * 1000};
    server->title = copy_text(texts->title);
    server->instruction = copy_text(texts->instruction);
    server->button = copy_text(texts->button);
    server->done = copy_text(texts->done);
    server->invalid = copy_text(texts->invalid);
    server->placeholder = copy_text(texts->placeholder);
    struct in_addr addr;
    if (!server->title || !server->instruction || !server->button || !server->done ||
        !server->invalid || !server->placeholder || !make_path(server) ||
        inet_pton(AF_INET, address, &addr) != 1 || !open_listener(server, &addr)) {
        code_server_free(server);
        return nullptr;
    }
    if (url_buf && url_size > 0)
        snprintf(url_buf, url_size, "http://%s:%d%s", address, server->port, server->path);
    if (pthread_create(&server->thread, nullptr, code_server_thread, server) != 0) {
        if (url_buf && url_size > 0)
            OPENSSL_cleanse(url_buf, url_size);
        code_server_free(server);
        return nullptr;
    }
    server->thread_started = 1;
    return server;
}

void code_server_stop(code_server *server) {
    if (!server)
        return;
    if (server->thread_started) {
        char wake = 'x';
        while (write(server->wake_wr, &wake, 1) < 0 && errno == EINTR) {
        }
        pthread_join(server->thread, nullptr);
    }
    code_server_free(server);
}
