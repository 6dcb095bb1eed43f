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

void EmulatorTest::SetUp() {
    m_emu = start_emulator(options());
    ASSERT_TRUE(m_emu);
    m_tokens = m_emu->mint_tokens();
}

void EmulatorTest::TearDown() {
    if (m_emu)
        m_emu->stop();
}

} // namespace wftest
