// The agent link's reading of WebSocket messages: record splitting across messages, the JSON of
// each record, and the members the link dispatches on (type, typeCode, the pushed message and
// the completion's result).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "Communication/genericresponse.h"
#include "Communication/hubrecord.h"
#include "Entities/result.h"
#include "fuzzcheck.h"
#include "fuzztargets.h"

namespace orv_fuzz::records {

using nlohmann::json;
using tavero::orv::communication::GenericResponse;
using tavero::orv::communication::IsRecordType;
using tavero::orv::communication::TakeRecords;
using tavero::orv::communication::TypeCodeKey;
using tavero::orv::entities::Result;

namespace {

// The records the stream holds up to its first record that is not JSON, and whether there was one.
struct Reading {
    std::vector<json> records;
    bool failed = false;
};

// Feeds the stream as messages of the given sizes (the last one takes the rest).
Reading Read(std::string_view stream, const std::vector<std::size_t>& sizes) {
    Reading reading;
    std::string carryOver;
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < stream.size() || i == 0; ++i) {
        const std::size_t size = i < sizes.size() ? sizes[i] : stream.size() - offset;
        const std::string_view message = stream.substr(offset, size);
        offset += message.size();
        try {
            for (json& record : TakeRecords(carryOver, message)) {
                reading.records.push_back(std::move(record));
            }
        } catch (const json::exception&) {
            // Not JSON, or a number beyond a double: the link gives up on the connection.
            reading.failed = true;
            return reading;
        }
        // Nothing but the unfinished record may be carried: it never holds a separator.
        ORV_FUZZ_CHECK(carryOver.find('\x1e') == std::string::npos);
    }
    return reading;
}

// The records as the protocol defines them: the separator ends each one, empty ones do not count,
// and reading stops at the first that is not JSON (or nests deeper than the link allows).
Reading Reference(std::string_view stream) {
    Reading reading;
    for (std::size_t end = stream.find('\x1e'); end != std::string_view::npos; end = stream.find('\x1e')) {
        const std::string_view piece = stream.substr(0, end);
        stream.remove_prefix(end + 1);
        if (piece.empty()) {
            continue;
        }
        // Nested deeper than the link's bound counts as not JSON.
        json value =
            tavero::orv::communication::NestsDeeperThan(piece, tavero::orv::communication::kMaxJsonDepth)
                ? json(json::value_t::discarded)
                : json::parse(piece, nullptr, false);
        if (value.is_discarded()) {
            reading.failed = true;
            return reading;
        }
        reading.records.push_back(std::move(value));
    }
    return reading;
}

// Message sizes that cut the stream anywhere, separators and UTF-8 sequences included, chosen
// from the stream itself so that a finding replays.
std::vector<std::size_t> CutSizes(std::string_view stream) {
    std::vector<std::size_t> sizes;
    std::uint32_t state = static_cast<std::uint32_t>(stream.size()) * 2654435761u + 1;
    for (std::size_t covered = 0; covered < stream.size();) {
        state = state * 1664525u + 1013904223u;
        const std::size_t size = 1 + (state >> 16) % 64;
        sizes.push_back(size);
        covered += size;
    }
    return sizes;
}

// What the link reads from one record.
void Dispatch(const json& record) {
    (void)IsRecordType(record, 3);
    (void)IsRecordType(record, 6);
    (void)IsRecordType(record, 7);

    if (const auto key = TypeCodeKey(record)) {
        const json& code = record.at("typeCode");
        if (code.is_number_float()) {
            ORV_FUZZ_CHECK(std::trunc(code.get<double>()) == static_cast<double>(*key));
        } else {
            ORV_FUZZ_CHECK(code == *key);
        }
    } else if (record.is_object() && record.contains("typeCode") && record["typeCode"].is_number_integer()) {
        // An integer code the link ignores must be one an int cannot hold.
        const json& code = record["typeCode"];
        const bool fits = code.is_number_unsigned()
                              ? code.get<std::uint64_t>() <= std::numeric_limits<int>::max()
                              : code.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                    code.get<std::int64_t>() <= std::numeric_limits<int>::max();
        ORV_FUZZ_CHECK(!fits);
    }

    const GenericResponse generic = GenericResponse::FromMessage(record);
    (void)generic.loggableResponse();
    (void)Result::FromAnswer(record);

    // Answers are logged as compact JSON; whatever was read must print and read back the same.
    const std::string text = record.dump();
    ORV_FUZZ_CHECK(json::parse(text) == record);
}

}  // namespace

int TestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);

    const Reading expected = Reference(stream);
    const Reading whole = Read(stream, {});
    const Reading cut = Read(stream, CutSizes(stream));
    // However the agent's bytes are cut into messages, the same records come out; after a record
    // that is not JSON nothing more is read (what came before it may or may not have been handed
    // out, depending on the message it shared).
    for (const Reading* reading : {&whole, &cut}) {
        ORV_FUZZ_CHECK(reading->failed == expected.failed);
        ORV_FUZZ_CHECK(reading->records.size() <= expected.records.size());
        ORV_FUZZ_CHECK(
            std::equal(reading->records.begin(), reading->records.end(), expected.records.begin()));
        if (!expected.failed) {
            ORV_FUZZ_CHECK(reading->records.size() == expected.records.size());
        }
    }

    for (const json& record : expected.records) {
        Dispatch(record);
    }
    return 0;
}

}  // namespace orv_fuzz::records
