#pragma once

#include <thread>

namespace tavero::orv {

// Reads the system's font configuration on a thread of its own while the main thread loads the
// toolkit and connects to the agent. The first font the program touches (installing its own
// fonts) then finds the configuration ready instead of parsing it on the user-interface thread.
// Where the toolkit does not use fontconfig this does nothing. The thread reads environment
// variables: nothing may change the environment until Finish() (or destruction) has joined it.
class FontConfigurationWarmUp {
public:
    FontConfigurationWarmUp();
    ~FontConfigurationWarmUp();

    // Waits for the thread; later calls return at once.
    void Finish();

    FontConfigurationWarmUp(const FontConfigurationWarmUp&) = delete;
    FontConfigurationWarmUp& operator=(const FontConfigurationWarmUp&) = delete;

private:
    std::thread thread_;
};

}  // namespace tavero::orv
