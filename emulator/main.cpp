// wf-emulator: the service emulator as a program, for the demo and out-of-process tests.
#include "emulator/emulator.h"
#include "emulator/photos.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pthread.h>
#include <sstream>
#include <string>

namespace {

// Runs the emulator as a foreground process from its command line. main fills the options, blocks
// the stop signals, starts the emulator, stores the sample photos and the scenario if asked, and
// only then announces the addresses, so a reader of them finds the account already set up. It then
// sleeps until a stop signal arrives, stops the emulator and may save the account. The small
// parsers turn option text into bounded numbers and leave their target untouched when they refuse
// it. The exit status is 2 for a bad command line and 1 for a failure at run time.
void usage() {
    std::fprintf(stderr,
                 "usage: wf-emulator [options]\n"
                 "  --account DIR         load the account from DIR\n"
                 "  --save-on-exit        write the account back to DIR when stopped\n"
                 "  --scenario FILE       apply a scenario (JSON: faults, files, folders)\n"
                 "  --sample-photos       put generated photos (JPEG, PNG, GIF, WebP) in /Photos\n"
                 "  --api-port N, --content-port N, --auth-port N, --control-port N,\n"
                 "  --notify-port N       listener ports on 127.0.0.1 (default: chosen)\n"
                 "  --no-control          do not start the control listener\n"
                 "  --ca FILE             write the CA certificate there\n"
                 "  --dns NAME            extra DNS name for the certificate (repeatable)\n"
                 "  --app-key KEY         application key to accept (repeatable)\n"
                 "  --app-secret SECRET   the application's secret (client_secret)\n"
                 "  --token-lifetime S    access-token lifetime in seconds (default 14400)\n"
                 "  --info FILE           also write the addresses as JSON to FILE\n"
                 "  --verbose             one line per request on standard error\n"
                 "  --latency-ms N        add N ms before every answer and new connection\n"
                 "  --rate KIB            at most KIB KiB/s per connection, each way\n"
                 "  --longpoll-scale F    long polls wait F times their timeout (e.g. 0.01)\n"
                 "  --longpoll-jitter     add the service's random 0-90 s to long polls\n"
                 "  --commit-ms N         every commit holds the account's lock N ms (default 0:\n"
                 "                        no write contention)\n"
                 "  --commit-wait-ms N    a commit waits up to N ms for the lock, then answers\n"
                 "                        429 too_many_write_operations (default 2 x commit)\n");
}

// The whole text has to be a number: "80x" leaves end at the x, and the test of *s catches the
// empty string, which strtol would read as 0. The range is checked before the cast, which would
// otherwise turn 70000 into 4464. Port 0 is accepted.
bool port_arg(const char *s, uint16_t &out) {
    char *end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < 0 || v > 65535)
        return false;
    out = static_cast<uint16_t>(v);
    return true;
}

// The minus sign is refused explicitly because strtoull accepts it and wraps around:
// "-18446744073709551615" would come out as 1. A number too large for the type comes back as the
// largest value, which is above the max that each caller passes.
bool uint_arg(const char *s, uint64_t max, uint64_t &out) {
    char *end = nullptr;
    unsigned long long v = std::strtoull(s, &end, 10);
    if (!*s || *end || *s == '-' || v > max)
        return false;
    out = v;
    return true;
}

// Accepts 0 to 60000, at most one minute, so the cast to int loses nothing.
bool ms_arg(const char *s, int &out) {
    uint64_t ms = 0;
    if (!uint_arg(s, 60000, ms))
        return false;
    out = static_cast<int>(ms);
    return true;
}

// Limited to INT_MAX because the option is stored as an int; 0 is accepted.
bool lifetime_arg(const char *s, int &out) {
    uint64_t seconds = 0;
    if (!uint_arg(s, INT_MAX, seconds))
        return false;
    out = static_cast<int>(seconds);
    return true;
}

// Written as !(v > 0) so that "nan", which strtod accepts, is refused too: every comparison with
// NaN is false. "inf" fails the upper limit.
bool scale_arg(const char *s, double &out) {
    char *end = nullptr;
    double v = std::strtod(s, &end);
    if (!*s || *end || !(v > 0) || v > 1000)
        return false;
    out = v;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    wfemu::Options opt;
    opt.control = true;
    std::string scenario, info;
    bool save = false, photos = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the following argument as the option's value and advances i past it, so it may be
        // called only once per option and only for options that have a value. The value is not
        // inspected: "--ca --verbose" names a file "--verbose". When nothing follows, it exits, so
        // callers never get a null pointer.
        auto next = [&]() -> const char * {
            if (i + 1 >= argc) {
                usage();
                std::exit(2); // NOLINT(concurrency-mt-unsafe): no thread runs yet
            }
            return argv[++i];
        };
        bool ok = true;
        // A repeated option overwrites its earlier value, except --dns and --app-key, which add to
        // a list. The final else makes an unknown argument a usage error.
        if (a == "--account")
            opt.load_dir = next();
        else if (a == "--save-on-exit")
            save = true;
        else if (a == "--scenario")
            scenario = next();
        else if (a == "--sample-photos")
            photos = true;
        else if (a == "--api-port")
            ok = port_arg(next(), opt.api_port);
        else if (a == "--content-port")
            ok = port_arg(next(), opt.content_port);
        else if (a == "--auth-port")
            ok = port_arg(next(), opt.auth_port);
        else if (a == "--control-port")
            ok = port_arg(next(), opt.control_port);
        else if (a == "--notify-port")
            ok = port_arg(next(), opt.notify_port);
        else if (a == "--no-control")
            opt.control = false;
        else if (a == "--ca")
            opt.ca_path = next();
        else if (a == "--dns")
            opt.extra_dns_names.push_back(next());
        else if (a == "--app-key")
            opt.app_keys.push_back(next());
        else if (a == "--app-secret")
            opt.app_secret = next();
        else if (a == "--token-lifetime")
            ok = lifetime_arg(next(), opt.access_token_lifetime);
        else if (a == "--info")
            info = next();
        else if (a == "--verbose")
            opt.verbose = true;
        else if (a == "--latency-ms")
            ok = ms_arg(next(), opt.network.latency_ms);
        else if (a == "--rate")
            ok = uint_arg(next(), 1ull << 32, opt.network.rate_kib);
        else if (a == "--longpoll-scale")
            ok = scale_arg(next(), opt.longpoll_scale);
        else if (a == "--longpoll-jitter")
            opt.longpoll.jitter = true;
        else if (a == "--commit-ms")
            ok = ms_arg(next(), opt.commit.commit_ms);
        else if (a == "--commit-wait-ms")
            ok = ms_arg(next(), opt.commit.wait_ms);
        else if (a == "--help" || a == "-h")
            return usage(), 0;
        else
            ok = false;
        if (!ok) {
            usage();
            return 2;
        }
    }
    // Block the stop signals in every thread; the main thread waits for them below.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // New threads inherit the signal mask of their creator, so this has to come before the
    // emulator is created and started. A thread with these signals unblocked could receive one,
    // and its default action would end the process without the stop and save below.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    wfemu::Emulator emu(opt);
    std::string err;
    if (!emu.start(&err)) {
        std::fprintf(stderr, "wf-emulator: %s\n", err.c_str());
        return 1;
    }
    // The photos go in before the scenario, which therefore applies to an account that already has
    // them.
    if (photos && !wfemu::put_sample_photos(emu)) {
        std::fprintf(stderr, "wf-emulator: cannot store the sample photos\n");
        return 1;
    }
    if (!scenario.empty()) {
        std::ifstream f(scenario);
        std::stringstream ss;
        ss << f.rdbuf();
        // A file that cannot be opened leaves f failed, so apply_scenario is skipped and err,
        // which then holds no reason, is not printed. An empty file does not fail f: its empty
        // text goes to apply_scenario.
        if (!f || !emu.apply_scenario(ss.str(), &err)) {
            std::fprintf(stderr, "wf-emulator: scenario %s: %s\n", scenario.c_str(),
                         f ? err.c_str() : "cannot read it");
            return 1;
        }
    }
    std::printf("api      %s\ncontent  %s\nauth     %s\nnotify   %s\n", emu.api_origin().c_str(),
                emu.content_origin().c_str(), emu.auth_origin().c_str(),
                emu.notify_origin().c_str());
    if (opt.control)
        std::printf("control  %s\n", emu.control_origin().c_str());
    std::printf("ca       %s\napp_key  %s\n", emu.ca_path().c_str(), emu.app_key().c_str());
    // Whoever started the program waits for these lines (or the info file): failing to give
    // them is failing to start.
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "wf-emulator: cannot write the addresses to standard output\n");
        return 1;
    }
    if (!info.empty()) {
        std::ofstream f(info, std::ios::trunc);
        f << "{\"api\": \"" << emu.api_origin() << "\", \"content\": \"" << emu.content_origin()
          << "\", \"auth\": \"" << emu.auth_origin() << "\", \"notify\": \"" << emu.notify_origin()
          << "\", \"control\": \"" << emu.control_origin() << "\", \"ca\": \"" << emu.ca_path()
          << "\", \"app_key\": \"" << emu.app_key() << "\"}\n";
        // Closing writes out what is still buffered, so the test after it also catches a full
        // disk, which testing before the close could miss.
        f.close();
        if (!f) {
            std::fprintf(stderr, "wf-emulator: cannot write %s\n", info.c_str());
            return 1;
        }
    }
    int sig = 0;
    // A signal that came during startup has stayed pending because it was blocked; sigwait then
    // returns at once and the program shuts down normally.
    sigwait(&set, &sig);
    emu.stop();
    // Saving needs both --save-on-exit and --account, as the directory loaded from is the one
    // written to. The error returns above do not reach this point, so a failed start never saves.
    if (save && !opt.load_dir.empty() && !emu.save_to(opt.load_dir, &err)) {
        std::fprintf(stderr, "wf-emulator: saving the account: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
