// The libcurl share of a session's contexts, and how many connections their
// requests open.
#include "tests/client/engine_common.h"

#include <string>
#include <thread>
#include <vector>

namespace wftest {
namespace {

class EngineShare : public EngineTest {
protected:
    void TearDown() override {
        release_contexts();
        dbx_share_free(m_share); // after every context pointing at it
        EngineTest::TearDown();
    }
    dbx_share *m_share = nullptr;
};

TEST_F(EngineShare, AHundredSmallDownloadsOnEightThreadsOpenOneConnectionPerHostAndContext) {
    m_share = dbx_share_new();
    ASSERT_NE(m_share, nullptr);
    for (int i = 0; i < 100; i++)
        ASSERT_TRUE(m_emu->put_file("/s/f" + std::to_string(i) + ".txt", pattern(2000, i)));
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        dbx_ctx *c = other_context();
        dbx_set_share(c, m_share);
        threads.emplace_back([&, t, c] {
            for (int i = t; i < 100; i += 8) {
                const std::string remote = "/s/f" + std::to_string(i) + ".txt";
                const std::string local = m_tmp.path() + "/" + std::to_string(i);
                char out[DBX_LOCAL_PATH_SIZE];
                dbx_meta meta;
                dbx_resp_guard r;
                if (dbx_download_file(c, remote.c_str(), local.c_str(), DBX_CONFLICT_FAIL, nullptr,
                                      nullptr, out, &meta, &r.resp) != DBX_OK)
                    failures[t]++;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
    // Each context opens one connection to each host it asks (the lookup on
    // the API host, the body on the content host) and keeps them.
    EXPECT_EQ(dbx_share_connections(m_share), 16u);
    EXPECT_EQ(m_emu->log_for("/2/files/download").size(), 100u);
}

} // namespace
} // namespace wftest
