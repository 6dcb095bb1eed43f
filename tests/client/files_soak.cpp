// Soak: a few hundred downloads and uploads of small random files with random
// faults, on one client context. Afterwards no descriptor is left open, no
// temporary download file remains, and every transfer reported as done
// holds exactly the bytes that were sent.
#include "tests/client/files_common.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using wfemu::Fault;
using wfemu::FaultAction;
using wftest::FilesTest;
using wftest::pattern;

int open_descriptors() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                n++;
        closedir(d);
    }
    return n - 1; // the directory stream itself
}

class FilesSoakTest : public FilesTest {};

// A random fault for one call of `route`, or none.
Fault random_fault(std::mt19937 &rng, const std::string &route, size_t size, bool download) {
    std::uniform_int_distribution<int> pick(0, download ? 9 : 7);
    Fault f = Fault::make(route, FaultAction::delay);
    switch (pick(rng)) {
    case 0:
    case 1:
        f.route = "";
        break; // no fault
    case 2:
        f.action = FaultAction::drop_before;
        break;
    case 3:
        f = Fault::http_status(route, 500);
        break;
    case 4:
        f = Fault::rate_limit(route, 1);
        break;
    case 5:
        f.action = FaultAction::drop_response;
        break;
    case 6:
        f = Fault::http_status(route, 503);
        break;
    case 7:
        f.ms = 20;
        break;
    case 8:
        f.action = FaultAction::drop_after_bytes;
        f.bytes = size ? std::uniform_int_distribution<size_t>(0, size - 1)(rng) : 0;
        break;
    case 9:
        f.action = size ? FaultAction::corrupt_byte : FaultAction::omit_result;
        f.offset = size ? std::uniform_int_distribution<size_t>(0, size - 1)(rng) : 0;
        break;
    }
    // Some rules hit a later call of the transfer (a resend).
    f.nth = std::uniform_int_distribution<int>(1, 2)(rng);
    return f;
}

TEST_F(FilesSoakTest, ManyTransfersWithRandomFaults) {
    // WF_SOAK_SEED repeats a run; the seed is in every failure message.
    const char *fixed = getenv("WF_SOAK_SEED");
    const unsigned seed = fixed ? static_cast<unsigned>(strtoul(fixed, nullptr, 10))
                                : static_cast<unsigned>(std::random_device{}());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const int start_fds = open_descriptors();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
    int downloads_ok = 0, uploads_ok = 0, failed = 0, rounds = 0;
    wftest::TempDir down;

    for (int i = 0; i < 600 && std::chrono::steady_clock::now() < deadline; i++, rounds++) {
        // Every 40th upload is large enough for an upload session.
        const bool session = i % 80 == 1;
        const size_t size =
            std::uniform_int_distribution<size_t>(0, 200000)(rng) + (session ? (16u << 20) + 1 : 0);
        const std::string data = pattern(size, seed + static_cast<unsigned>(i));
        const std::string name = "f" + std::to_string(i) + ".bin";
        m_emu->clear_faults();
        if (i % 2 == 0) {
            ASSERT_TRUE(m_emu->put_file("/soak/" + name, data));
            m_emu->add_fault(random_fault(rng, "/2/files/download", size, true));
            char out[DBX_LOCAL_PATH_SIZE];
            dbx_resp_free(&m_resp);
            // Now and then the name is taken locally: keep both must number it.
            const bool taken = i % 10 == 4;
            if (taken)
                down.write(name, "taken");
            int rc = dbx_download_file(m_ctx, ("/soak/" + name).c_str(), down.path().c_str(),
                                       taken ? DBX_CONFLICT_KEEP_BOTH : DBX_CONFLICT_FAIL, nullptr,
                                       nullptr, out, &m_meta, &m_resp);
            const std::string got = taken ? "f" + std::to_string(i) + " (1).bin" : name;
            if (rc == DBX_OK) {
                downloads_ok++;
                EXPECT_EQ(down.read(got), data) << name;
                EXPECT_EQ(std::string(out), down.file(got));
            } else {
                failed++;
                bool exists = false;
                down.read(got, &exists);
                EXPECT_FALSE(exists) << got << " failed with " << rc << " but exists";
            }
            if (taken) {
                EXPECT_EQ(down.read(name), "taken");
            }
        } else {
            const std::string local = m_tmp.write(name, data);
            m_emu->add_fault(random_fault(
                rng, session ? "/2/files/upload_session/*" : "/2/files/upload", size, false));
            dbx_resp_free(&m_resp);
            int rc = dbx_upload_file(m_ctx, local.c_str(), "/up/", DBX_CONFLICT_FAIL, nullptr,
                                     nullptr, &m_meta, &m_resp);
            if (rc == DBX_OK) {
                uploads_ok++;
                EXPECT_EQ(m_emu->read_file("/up/" + name).value_or("<missing>"), data) << name;
                EXPECT_STREQ(m_meta.content_hash, wfemu::content_hash(data).c_str()) << name;
            } else {
                failed++;
                EXPECT_NE(rc, DBX_ERR_INTERNAL) << name;
            }
            (void)unlink(local.c_str()); // a failed download left nothing there
        }
        EXPECT_FALSE(has_temp_file(down.path())) << "after " << name;
    }
    EXPECT_GE(rounds, 100) << "too few rounds in the time allowed";
    EXPECT_GT(downloads_ok, 0);
    EXPECT_GT(uploads_ok, 0);
    std::printf("soak: %d rounds, %d downloads and %d uploads done, %d failed (seed %u)\n", rounds,
                downloads_ok, uploads_ok, failed, seed);

    // The context's connection goes with the context; the emulator closes
    // its side when it notices, so wait a bounded time for that.
    dbx_free(m_ctx);
    m_ctx = nullptr;
    int now = open_descriptors();
    for (int tries = 0; tries < 100 && now > start_fds; tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        now = open_descriptors();
    }
    EXPECT_LE(now, start_fds);
}

} // namespace
