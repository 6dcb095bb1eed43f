// Shared pieces of the thumbnail and preview tests: the signed-in fixture of
// the listing and transfer tests with its notices recorded, and the reading
// of the images the emulator makes.
#pragma once

#include "client/dbx_preview.h"
#include "emulator/image.h"
#include "emulator/photos.h"
#include "tests/client/files_common.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wftest {

// What an image is: its type and dimensions, read from its header.
struct Picture {
    wfemu::ImageType type = wfemu::ImageType::none;
    int width = 0;
    int height = 0;
    bool operator==(const Picture &o) const {
        return type == o.type && width == o.width && height == o.height;
    }
};

inline Picture picture_of(const std::string &bytes) {
    wfemu::ImageInfo info;
    if (!wfemu::read_image_info(bytes, info))
        return {};
    // Decoded too, so that a thumbnail that only starts like an image fails.
    wfemu::Image img;
    if (!wfemu::decode_image(bytes, info, 0, 0, img))
        return {};
    return {info.type, img.width, img.height};
}

inline std::ostream &operator<<(std::ostream &os, const Picture &p) {
    return os << "type " << static_cast<int>(p.type) << " " << p.width << "x" << p.height;
}

// One fault of a table, and what a call makes of it: its code, the waits
// recorded before it is sent again, the requests to its route.
struct FaultCase {
    const char *label;
    wfemu::Fault fault;
    int code;
    std::vector<double> waits;
    size_t requests;
};

class PreviewTest : public FilesTest {
protected:
    // Makes call once for each case, on a fresh context (a dropped first
    // answer is not hidden by a reused connection) with only the case's
    // fault, and checks its outcome against the case; then check(case).
    template <class Call, class Check>
    void run_faults(const std::vector<FaultCase> &cases, const std::string &route, Call call,
                    Check check) {
        for (const FaultCase &k : cases) {
            SCOPED_TRACE(k.label);
            fresh_context();
            m_emu->clear_faults();
            m_emu->clear_log();
            m_emu->add_fault(k.fault);
            const std::vector<double> before = m_sleeps.waits();
            EXPECT_EQ(call(), k.code) << m_resp.message;
            const std::vector<double> after = m_sleeps.waits();
            EXPECT_EQ(
                std::vector<double>(after.begin() + static_cast<long>(before.size()), after.end()),
                k.waits);
            EXPECT_EQ(count_of(route), k.requests);
            check(k);
        }
    }

    // An image file in the account; its metadata.
    wfemu::Metadata put_photo(const std::string &path, wfemu::ImageType type, int w, int h) {
        auto m = m_emu->put_file(path, wfemu::make_photo(type, w, h));
        EXPECT_TRUE(m.has_value()) << path;
        return m.value_or(wfemu::Metadata{});
    }
    size_t count_of(const std::string &route) const { return m_emu->log_for(route).size(); }

    DbxNoticeRecorder m_notices; // the retry notices, instead of standard error
};

// The first body bytes of a 200 batch answer with the given entries.
inline std::string batch_answer(const std::string &entries) {
    return "{\"entries\": [" + entries + "]}";
}

// A success entry of a batch answer for a file named name.
inline std::string success_entry(const std::string &name, const std::string &thumbnail) {
    return "{\".tag\": \"success\", \"metadata\": {\"name\": \"" + name +
           "\", \"path_display\": \"/" + name + "\", \"id\": \"id:x\", \"rev\": \"0123456789a\", " +
           "\"size\": 10, \"content_hash\": \"" + std::string(64, 'a') + "\"}, \"thumbnail\": \"" +
           thumbnail + "\"}";
}

} // namespace wftest
