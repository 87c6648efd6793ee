#pragma once

#include <cstddef>
#include <cstdint>

// Every fuzz target: one function per reader of outside input, in <name>_fuzzer.cpp. They are
// linked into one program (their JSON and regex code is then compiled once); the program is
// installed as fuzz_<name> for each target and runs the target its name says.
namespace orv_fuzz {

using TestOneInputFunction = int (*)(const std::uint8_t* data, std::size_t size);

// clang-format off
namespace records { int TestOneInput(const std::uint8_t* data, std::size_t size); }
namespace answers { int TestOneInput(const std::uint8_t* data, std::size_t size); }
namespace confirm_user_request { int TestOneInput(const std::uint8_t* data, std::size_t size); }
namespace password { int TestOneInput(const std::uint8_t* data, std::size_t size); }
namespace url { int TestOneInput(const std::uint8_t* data, std::size_t size); }
namespace chat_message { int TestOneInput(const std::uint8_t* data, std::size_t size); }
namespace specialist_list { int TestOneInput(const std::uint8_t* data, std::size_t size); }
namespace simulator_records { int TestOneInput(const std::uint8_t* data, std::size_t size); }
// clang-format on

struct Target {
    const char* name;
    TestOneInputFunction run;
};

inline constexpr Target kTargets[] = {
    {"records", records::TestOneInput},
    {"answers", answers::TestOneInput},
    {"confirm_user_request", confirm_user_request::TestOneInput},
    {"password", password::TestOneInput},
    {"url", url::TestOneInput},
    {"chat_message", chat_message::TestOneInput},
    {"specialist_list", specialist_list::TestOneInput},
    {"simulator_records", simulator_records::TestOneInput},
};

}  // namespace orv_fuzz
