#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "hub.h"

namespace tavero::orv::agentsim {

// One record a client sent, as the simulator received it.
struct ReceivedRecord {
    Hub hub = Hub::User;
    std::uint64_t connection = 0;  // numbered from 1 in accept order, across all hubs
    std::string text;              // the record's text without its separator
    nlohmann::json json;           // the parsed record; discarded (null) when it was not JSON
    std::chrono::steady_clock::time_point when;
};

// Every record received on every hub, in arrival order, readable from any thread.
class RecordLog {
public:
    using Predicate = std::function<bool(const ReceivedRecord&)>;

    void Add(ReceivedRecord record);

    std::vector<ReceivedRecord> Snapshot() const;
    std::size_t Size() const;
    void Clear();

    // The first record at index >= `from` that satisfies `predicate`, waiting up to `timeout`
    // for it to arrive.
    std::optional<ReceivedRecord> WaitFor(const Predicate& predicate, std::chrono::milliseconds timeout,
                                          std::size_t from = 0) const;

    // Waits until `count` records satisfy `predicate`; returns them (fewer on time-out).
    std::vector<ReceivedRecord> WaitForCount(const Predicate& predicate, std::size_t count,
                                             std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ReceivedRecord> records_;
};

// Predicates for the usual questions.
RecordLog::Predicate InvocationOf(Hub hub, std::string target);
RecordLog::Predicate RequestWithTypeCode(Hub hub, int typeCode);
RecordLog::Predicate RecordOfType(Hub hub, int type);

}  // namespace tavero::orv::agentsim
