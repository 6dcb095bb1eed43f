// rclone as the peer of the benchmark: a throw-away configuration (a
// "dropbox" remote whose token comes from the emulator, and whose client id
// and secret are the emulator's application key and secret, so that
// rclone's own token refreshes work), a throw-away home, and the proxy as
// its only way out. rclone knows only the service's host names; the proxy
// maps those to the emulator and refuses every other host, and no rclone is
// started unless the proxy shows that refusal first.
#pragma once

#include "bench/connect_proxy.h"
#include "emulator/emulator.h"

#include <string>
#include <vector>

namespace wfbench {

// The remote every rclone path names: "emu:small" is the emulator's /small.
inline constexpr const char *kRcloneRemote = "emu:";

struct RcloneRun {
    bool ok = false;
    double seconds = -1;
    long peak_kb = -1;
    std::string error; // why it failed (the tail of rclone's own log)
};

class Rclone {
public:
    // dir: an existing private folder for the configuration, home and logs;
    // app_secret: the secret the emulator was started with.
    Rclone(wfemu::Emulator &emu, std::string app_secret, const ConnectProxy &proxy,
           std::string dir);
    ~Rclone(); // stops the daemon
    Rclone(const Rclone &) = delete;
    Rclone &operator=(const Rclone &) = delete;

    // Whether rclone may run: the program is there and the proxy answers a
    // CONNECT to a foreign host with 403 without connecting. Checked again
    // before every start; *why says what is missing.
    bool ready(std::string *why);
    std::string version() const { return m_version; }
    // How many refusals the checks of ready() asked the proxy for.
    int self_tests() const { return m_selfTests; }

    // Cold: one `rclone copy src dst extra...` process with a new
    // configuration whose access token has expired, so that its token
    // refresh, its connections and its start are all inside the time.
    RcloneRun copy(const std::string &src, const std::string &dst,
                   const std::vector<std::string> &extra = {});

    // Warm: `rclone rcd` keeps its remotes and their connections between
    // calls. start_daemon starts one with a new configuration; rc_copy runs
    // its sync/copy (or operations/copyfile when file is not empty) with
    // `config` (JSON members of rclone's _config, e.g. "\"MultiThreadStreams\": 4")
    // and times the call; peak_kb is the daemon's peak so far.
    bool start_daemon(std::string *why);
    RcloneRun rc_copy(const std::string &src, const std::string &dst,
                      const std::string &config = "", const std::string &file = "");
    void stop_daemon();

private:
    bool write_config();
    std::vector<std::string> env() const;
    std::string log_tail(const std::string &log) const;

    wfemu::Emulator &m_emu;
    const ConnectProxy &m_proxy;
    std::string m_secret, m_dir, m_config, m_version;
    int m_daemon = -1;
    uint16_t m_rcPort = 0;
    int m_runs = 0, m_selfTests = 0;
};

} // namespace wfbench
