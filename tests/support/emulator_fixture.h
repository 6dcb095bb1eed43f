// Starting a service emulator for a test, and pointing clients at it.
#pragma once

#include "emulator/emulator.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace wftest {

// Starts an emulator on system-chosen loopback ports (fails the current test with the reason and
// returns nullptr when it cannot start). The CA file goes to a private folder that the emulator
// removes when destroyed.
std::unique_ptr<wfemu::Emulator> start_emulator(wfemu::Options options = {});

// Fixture: a TempDir `m_tmp` and a running emulator `m_emu` per test, plus a signed-in account
// (`m_tokens`: a refresh token and a fresh access token minted for the emulator's app key).
// Override options() to change how the emulator starts.
class EmulatorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual wfemu::Options options() const { return {}; }

    // Convenience accessors (valid after SetUp).
    std::string api() const { return m_emu->api_origin(); }
    std::string content() const { return m_emu->content_origin(); }
    std::string auth() const { return m_emu->auth_origin(); }
    std::string notify() const { return m_emu->notify_origin(); }
    std::string ca() const { return m_emu->ca_path(); }
    std::string app_key() const { return m_emu->app_key(); }

    TempDir m_tmp;
    std::unique_ptr<wfemu::Emulator> m_emu;
    wfemu::TokenPair m_tokens;
};

} // namespace wftest
