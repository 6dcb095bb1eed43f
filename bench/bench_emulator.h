// Pieces of the benchmarks that run against an in-process emulator: starting
// it with the client pointed at it, and the set of small files that the
// per-file benchmarks move both ways.
#pragma once

#include "bench/bench_support.h"
#include "emulator/emulator.h"

#include <cstddef>
#include <string>
#include <vector>

namespace wfbench {

// Starts emu on loopback and points the client's origins at it. Says why on
// standard error and returns false when it cannot start.
bool start_emulator(wfemu::Emulator &emu);

// kSmallFiles files from kSmallMinSize to kSmallMaxSize bytes, evenly spread.
constexpr int kSmallFiles = 100;
constexpr size_t kSmallMinSize = 1024, kSmallMaxSize = 64 * 1024;

// "f-NNN.bin", the name of small file i.
std::string small_file_name(int i);

// Puts the small files on the emulator as /small/f-NNN.bin, and
// /small/warm.bin of kSmallMinSize bytes for warm-ups; writes other
// pseudo-random files of the same sizes into the existing folder src to be
// uploaded, their paths in *up. Returns the bytes of one set, or 0 when a
// local file could not be written.
size_t make_small_files(wfemu::Emulator &emu, const std::string &src, std::vector<std::string> *up);

// Removes warm.bin and the small files from a local folder.
void empty_small_folder(const std::string &dir);

// A curl config file of requests to the emulator, one block per request
// separated by "next" (every block repeats the options, as "next" starts
// afresh), each writing "<status> <connections made>" on a line of its own.
// The token goes into a private file, never onto a command line.
class CurlRequests {
public:
    CurlRequests(const wfemu::Emulator &emu, const TlsSuite &suite, const std::string &token);

    // Lets every request added from now on be sent again up to `times` times
    // after a 429 (or another transient failure), waiting as Retry-After
    // says, as the service asks of clients under write contention. curl
    // truncates a request's output before it sends again, which /dev/null
    // refuses: the answers that would go there go to scratch/answer-N
    // instead (N the request's number from 0), which the caller removes.
    void retry_busy(int times, const std::string &scratch);
    void get_metadata(const std::string &remote);
    void download(const std::string &remote, const std::string &local);
    // A replacing upload, with the file time the client sends.
    void upload(const std::string &local, const std::string &remote);
    int requests() const { return m_requests; }
    bool write(const std::string &path) const;

private:
    void begin(const std::string &url);
    std::string sink() const; // where an answer nobody reads goes
    void line(const char *option, const std::string &value);

    std::string m_api, m_content, m_common, m_text, m_scratch;
    int m_requests = 0;
};

// What the curl tool did with a file of CurlRequests.
struct CurlResult {
    double seconds = -1; // its run time; -1 unless it exited well and every answer was 200
    long connects = 0;   // the connections it made
};
// Runs curl -K config over a file of `requests` CurlRequests, one after
// another, or with --parallel --parallel-max parallel_max when that is above
// 0; says what went wrong on standard output.
CurlResult run_curl_requests(const std::string &config, int requests, int parallel_max = 0);

} // namespace wfbench
