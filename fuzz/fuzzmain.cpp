// The entry points libFuzzer calls: the target is chosen once, from the name the program was
// started under (fuzz_<name>) or, when started as orv_fuzz, from ORV_FUZZ_TARGET.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzztargets.h"

namespace orv_fuzz {
namespace {

// Holds the one target that LLVMFuzzerInitialize finds in kTargets by the name from TargetName;
// LLVMFuzzerTestOneInput then sends each input through it. It is null until that lookup succeeds,
// so initialization must run first.
TestOneInputFunction selected = nullptr;

std::string_view TargetName(const char* programPath) {
    // A non-empty variable wins over the program name; an empty one counts as unset.
    if (const char* chosen = std::getenv("ORV_FUZZ_TARGET"); chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    std::string_view name = programPath != nullptr ? programPath : "";
    // The directory goes first, then the prefix: "/usr/bin/fuzz_url" becomes "url".
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    constexpr std::string_view kPrefix = "fuzz_";
    if (name.substr(0, kPrefix.size()) == kPrefix) {
        name.remove_prefix(kPrefix.size());
    }
    return name;
}

}  // namespace
}  // namespace orv_fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string_view name = orv_fuzz::TargetName(*argc > 0 ? (*argv)[0] : nullptr);
    for (const auto& target : orv_fuzz::kTargets) {
        if (name == target.name) {
            orv_fuzz::selected = target.run;
            return 0;
        }
    }
    // A string_view need not end in a null byte, so its length is passed to printf as an int.
    std::fprintf(
        stderr,
        "Unknown fuzz target '%.*s'. Start the program as fuzz_<target> or set ORV_FUZZ_TARGET; targets:\n",
        static_cast<int>(name.size()), name.data());
    for (const auto& target : orv_fuzz::kTargets) {
        std::fprintf(stderr, "  %s\n", target.name);
    }
    // Exiting here keeps an input from ever being run through a null pointer.
    std::exit(2);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return orv_fuzz::selected(data, size);
}
