// An emulator with its control listener on, for the tests that change it from
// outside the process as the demo does.
#pragma once

#include "tests/emulator/http_client.h"
#include "tests/support/emulator_fixture.h"

#include <string>

namespace wftest {

class EmulatorControlTest : public EmulatorTest {
protected:
    wfemu::Options options() const override {
        wfemu::Options o;
        o.control = true;
        return o;
    }
    // A call to the control listener, which takes no token.
    HttpAnswer ctl(const std::string &route, const std::string &json) {
        return rpc(m_emu->control_origin(), route, ca(), "", json);
    }
};

} // namespace wftest
