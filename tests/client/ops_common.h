// The signed-in client of the browsing-operation tests: the files fixture,
// pointed at the emulator's notify listener too, whose long polls wait a
// hundredth of their timeout.
#pragma once

#include "client/dbx_ops.h"
#include "tests/client/files_common.h"

#include <string>
#include <vector>

namespace wftest {

class OpsTest : public FilesTest {
protected:
    wfemu::Options options() const override {
        wfemu::Options o;
        o.longpoll_scale = 0.01; // a 30-second poll answers after 0.3 s
        return o;
    }
    void SetUp() override {
        FilesTest::SetUp();
        if (m_emu)
            dbx_test_set_notify_origin(notify().c_str());
    }
    void TearDown() override {
        dbx_test_set_notify_origin(nullptr);
        FilesTest::TearDown();
    }
    // The record of the next call: the one of the last is released first.
    dbx_resp *next_resp() {
        dbx_resp_free(&m_resp);
        return &m_resp;
    }
    // Readies the next call to meet fault f, on new connections (libcurl sends
    // a request once more by itself when a reused connection closes before
    // answering, which would hide a dropped answer) and with an empty request
    // log; armed_waits() are the waits recorded from here on.
    void arm(const wfemu::Fault &f) {
        fresh_context();
        m_emu->clear_log();
        m_armed = m_sleeps.waits().size();
        m_emu->add_fault(f);
    }
    std::vector<double> armed_waits() const {
        const std::vector<double> all = m_sleeps.waits();
        return {all.begin() + long(m_armed), all.end()};
    }
    // The arguments of the requests of a route, in order.
    std::vector<std::string> args(const char *route) const {
        std::vector<std::string> out;
        for (const auto &r : m_emu->log_for(route))
            out.push_back(r.arg);
        return out;
    }

    size_t m_armed = 0; // waits recorded before the last arm()
};

// Copies of the entries a callback saw.
struct SeenEntry {
    int tag;
    std::string name, path;
    double size;
    std::string rev;
};

struct SeenEntries {
    std::vector<SeenEntry> all;
    int stop_after = 0; // answer non-zero after this many (0: never)
    int stop_asked = 0; // how often the stop check ran
    bool stop_now = false;
    static int fn(const dbx_entry *e, void *user) {
        auto *self = static_cast<SeenEntries *>(user);
        self->all.push_back({e->tag, e->name, e->path_display ? e->path_display : "", e->size,
                             e->rev ? e->rev : ""});
        return self->stop_after && int(self->all.size()) >= self->stop_after ? 1 : 0;
    }
    static int stop(void *user) {
        auto *self = static_cast<SeenEntries *>(user);
        self->stop_asked++;
        return self->stop_now ? 1 : 0;
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto &e : all)
            out.push_back(e.path);
        return out;
    }

    size_t m_armed = 0; // waits recorded before the last arm()
};

} // namespace wftest
