/*
 * Stores received records in a vector behind one mutex and lets threads wait for records that
 * match a predicate. Add appends and wakes the waiters, which search the vector again under the
 * lock until they have a match or time out. Predicates therefore run with the mutex held and must
 * not call back into the log. The functions at the end build common predicates.
 */
#include "recordlog.h"

#include <algorithm>

#include "hubprotocol.h"

namespace tavero::orv::agentsim {

void RecordLog::Add(ReceivedRecord record) {
    {
        std::lock_guard lock(mutex_);
        records_.push_back(std::move(record));
    }
    // Wakes all waiters, since each may be waiting for a different record.
    changed_.notify_all();
}

std::vector<ReceivedRecord> RecordLog::Snapshot() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::size_t RecordLog::Size() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

void RecordLog::Clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

std::optional<ReceivedRecord> RecordLog::WaitFor(const Predicate& predicate,
                                                 std::chrono::milliseconds timeout, std::size_t from) const {
    std::unique_lock lock(mutex_);
    std::optional<ReceivedRecord> found;
    // The search runs once before any waiting, so a zero timeout still finds a record already
    // present.
    changed_.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < records_.size(); ++i) {
            if (predicate(records_[i])) {
                found = records_[i];
                return true;
            }
        }
        // Records already rejected are not tested again on the next wake-up.
        from = std::max(from, records_.size());
        return false;
    });
    return found;
}

std::vector<ReceivedRecord> RecordLog::WaitForCount(const Predicate& predicate, std::size_t count,
                                                    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    std::vector<ReceivedRecord> found;
    changed_.wait_for(lock, timeout, [&] {
        // Each wake-up counts from the start, so earlier matches must go or they would appear
        // twice.
        found.clear();
        for (const auto& record : records_) {
            if (predicate(record)) {
                found.push_back(record);
            }
        }
        return found.size() >= count;
    });
    return found;
}

namespace {

// A type written as 1.0 does not match, as it is not an integer.
bool IsOfType(const nlohmann::json& record, int type) {
    if (!record.is_object()) {
        return false;
    }
    const auto t = record.find("type");
    return t != record.end() && t->is_number_integer() && t->get<int>() == type;
}

}  // namespace

RecordLog::Predicate InvocationOf(Hub hub, std::string target) {
    return [hub, target = std::move(target)](const ReceivedRecord& r) {
        if (r.hub != hub || !IsOfType(r.json, hubprotocol::kInvocation)) {
            return false;
        }
        const auto t = r.json.find("target");
        return t != r.json.end() && t->is_string() && t->get<std::string>() == target;
    };
}

// Looks only at the first argument: {"arguments":[{"TypeCode":1400}]} matches 1400, whatever the
// record's type.
RecordLog::Predicate RequestWithTypeCode(Hub hub, int typeCode) {
    return [hub, typeCode](const ReceivedRecord& r) {
        if (r.hub != hub || !r.json.is_object()) {
            return false;
        }
        const auto arguments = r.json.find("arguments");
        if (arguments == r.json.end() || !arguments->is_array() || arguments->empty() ||
            !arguments->front().is_object()) {
            return false;
        }
        const auto code = arguments->front().find("TypeCode");
        return code != arguments->front().end() && code->is_number_integer() && code->get<int>() == typeCode;
    };
}

RecordLog::Predicate RecordOfType(Hub hub, int type) {
    return [hub, type](const ReceivedRecord& r) { return r.hub == hub && IsOfType(r.json, type); };
}

}  // namespace tavero::orv::agentsim
