#include "tests/support/emulator_fixture.h"

#include <cstdlib>

namespace wftest {

std::unique_ptr<wfemu::Emulator> start_emulator(wfemu::Options options) {
    // WFEMU_VERBOSE=1 shows every request a test sends (route and status) on standard error.
    const char *v = std::getenv("WFEMU_VERBOSE");
    if (v && *v && *v != '0')
        options.verbose = true;
    auto emu = std::make_unique<wfemu::Emulator>(std::move(options));
    std::string err;
    if (!emu->start(&err)) {
        ADD_FAILURE() << "emulator did not start: " << err;
        return nullptr;
    }
    return emu;
}

void export_emulator_env(const wfemu::Emulator &emu) {
    setenv("WF_API_ORIGIN", emu.api_origin().c_str(), 1);
    setenv("WF_CONTENT_ORIGIN", emu.content_origin().c_str(), 1);
    setenv("WF_AUTH_ORIGIN", emu.auth_origin().c_str(), 1);
    setenv("WF_NOTIFY_ORIGIN", emu.notify_origin().c_str(), 1);
    setenv("WF_APP_KEY", emu.app_key().c_str(), 1);
    setenv("WF_CA_BUNDLE", emu.ca_path().c_str(), 1);
}

void EmulatorTest::SetUp() {
    emu = start_emulator(options());
    ASSERT_TRUE(emu);
    tokens = emu->mint_tokens();
}

void EmulatorTest::TearDown() {
    if (emu)
        emu->stop();
}

} // namespace wftest
