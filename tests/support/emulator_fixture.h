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

// Fixture: a TempDir `tmp` and a running emulator `emu` per test, plus a signed-in account
// (`tokens`: a refresh token and a fresh access token minted for the emulator's app key).
// Override options() to change how the emulator starts.
class EmulatorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual wfemu::Options options() const { return {}; }

    // Convenience accessors (valid after SetUp).
    std::string api() const { return emu->api_origin(); }
    std::string content() const { return emu->content_origin(); }
    std::string auth() const { return emu->auth_origin(); }
    std::string notify() const { return emu->notify_origin(); }
    std::string ca() const { return emu->ca_path(); }
    std::string app_key() const { return emu->app_key(); }

    TempDir tmp;
    std::unique_ptr<wfemu::Emulator> emu;
    wfemu::TokenPair tokens;
};

} // namespace wftest
