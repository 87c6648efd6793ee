/*
 * Runs environment values through ResolveAgentPort and checks both the port returned and the one
 * log line written. Values that are not whole decimal numbers from 1 to 65535 give 5050 with a
 * warning.
 */
#include <gtest/gtest.h>

#include "agentport.h"
#include "fakes/logcapture.h"

namespace {

using tavero::orv::testing::LogCapture;

// The accepted flag is needed beside the port because "5050" and a rejected value both return
// 5050; only the log line tells them apart.
struct PortCase {
    const char* value;
    int port;
    bool accepted;
};

class ResolveAgentPortTest : public testing::TestWithParam<PortCase> {};

TEST_P(ResolveAgentPortTest, AcceptsOnlyDecimalPortsInRange) {
    const auto& c = GetParam();
    // The capture has to exist before the call, or the line logged by it would be missed.
    LogCapture capture;
    EXPECT_EQ(tavero::orv::ResolveAgentPort(QString::fromUtf8(c.value)), c.port) << c.value;
    if (c.accepted) {
        EXPECT_EQ(capture.Text(),
                  "info Communication agent port from environment " + std::to_string(c.port) + "\n");
    } else {
        EXPECT_EQ(capture.Text(),
                  "warning LYN_LOCAL_COMMUNICATION_PORT is missing, invalid, or out of range (1-65535). "
                  "Using default port 5050\n");
    }
}

// The rows sit on both sides of each limit: 1 and 65535 pass, 0 and 65536 do not. 99999999999 does
// not fit a 32-bit integer and must not wrap into range.
INSTANTIATE_TEST_SUITE_P(Values, ResolveAgentPortTest,
                         testing::Values(PortCase{"", 5050, false}, PortCase{"5051", 5051, true},
                                         PortCase{"1", 1, true}, PortCase{"65535", 65535, true},
                                         PortCase{"0", 5050, false}, PortCase{"65536", 5050, false},
                                         PortCase{"-1", 5050, false}, PortCase{"abc", 5050, false},
                                         PortCase{"50.5", 5050, false}, PortCase{"0x10", 5050, false},
                                         PortCase{"99999999999", 5050, false}, PortCase{"5050", 5050, true}));

}  // namespace
