// The agent simulator's reading of the workstation's bytes: record splitting and the handshake
// check. Every test above unit level stands on it.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "fuzzcheck.h"
#include "fuzztargets.h"
#include "hubprotocol.h"

namespace orv_fuzz::simulator_records {

namespace hubprotocol = tavero::orv::agentsim::hubprotocol;

int TestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);

    hubprotocol::RecordReader whole;
    const std::vector<std::string> records = whole.Append(stream);

    // The same bytes in messages of varying sizes give the same records.
    hubprotocol::RecordReader cut;
    std::vector<std::string> pieces;
    std::uint32_t state = static_cast<std::uint32_t>(size) * 2654435761u + 7;
    for (std::size_t offset = 0; offset < size;) {
        state = state * 1664525u + 1013904223u;
        const std::string_view message = stream.substr(offset, 1 + (state >> 16) % 48);
        offset += message.size();
        for (std::string& record : cut.Append(message)) {
            pieces.push_back(std::move(record));
        }
    }
    ORV_FUZZ_CHECK(pieces == records);
    ORV_FUZZ_CHECK(cut.PendingBytes() == whole.PendingBytes());

    for (const std::string& record : records) {
        ORV_FUZZ_CHECK(!record.empty() && record.find(hubprotocol::kRecordSeparator) == std::string::npos);
        const auto verdict = hubprotocol::CheckHandshake(record);
        if (verdict) {
            // The refusal goes back to the client as JSON.
            (void)hubprotocol::Frame(nlohmann::json{{"error", *verdict}});
        }
        // Every request is answered through the direct framing of a completion; it must write
        // what framing the record would, byte for byte (the invocation id is any client text).
        const nlohmann::json value = nlohmann::json::parse(record, nullptr, false);
        if (!value.is_discarded()) {
            const std::string_view id = std::string_view(record).substr(0, 8);
            ORV_FUZZ_CHECK(hubprotocol::CompletionWithResultFrame(id, value) ==
                           hubprotocol::Frame(hubprotocol::CompletionWithResult(id, value)));
        }
    }
    return 0;
}

}  // namespace orv_fuzz::simulator_records
