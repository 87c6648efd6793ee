// The readers of what the agent sends as JSON: a pushed message (GenericResponse, the first
// argument's "typeCode" and "response") and a completion's "result" (Result).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "Communication/genericresponse.h"
#include "Communication/typecodes.h"
#include "Entities/result.h"
#include "fuzzcheck.h"
#include "fuzztargets.h"

namespace orv_fuzz::answers {

using nlohmann::json;
using tavero::orv::communication::GenericResponse;
namespace typecode = tavero::orv::communication::typecode;
using tavero::orv::entities::Result;

namespace {

// Parses each input once as JSON and passes the same value to two checks. Each check runs one of
// the program's readers, works out the expected fields on its own through Member, and aborts
// through ORV_FUZZ_CHECK when the two differ. Member gives null for a missing key or a value that
// is not an object, so lookups chain without exceptions. Its pointers refer into the parsed value
// and must not outlive it.
const json* Member(const json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The type code a number names: itself when an int holds it (a fraction truncated), otherwise none.
int ExpectedTypeCode(const json* code) {
    if (code == nullptr || !code->is_number()) {
        return 0;
    }
    if (code->is_number_float()) {
        // The range is tested after truncation and before the cast, since casting a double that
        // int cannot hold is undefined. So 2147483647.9 gives 2147483647, while 2147483648.0 gives
        // 0.
        const double value = std::trunc(code->get<double>());
        return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()
                   ? static_cast<int>(value)
                   : 0;
    }
    // The parser stores non-negative integers as unsigned. Comparing in 64 bits keeps 4294967297
    // from wrapping to 1; it gives 0.
    if (code->is_number_unsigned()) {
        const auto value = code->get<std::uint64_t>();
        return value <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ? static_cast<int>(value)
                                                                                    : 0;
    }
    const auto value = code->get<std::int64_t>();
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()
               ? static_cast<int>(value)
               : 0;
}

void CheckGenericResponse(const json& message) {
    const GenericResponse generic = GenericResponse::FromMessage(message);

    const json* arguments = Member(message, "arguments");
    // front() on an empty array is undefined, so emptiness is tested first.
    const json* first =
        arguments != nullptr && arguments->is_array() && !arguments->empty() ? &arguments->front() : nullptr;
    const json* response = first != nullptr ? Member(*first, "response") : nullptr;
    const json* code = first != nullptr ? Member(*first, "typeCode") : nullptr;

    // A response that is missing or not a string must read as an empty string.
    ORV_FUZZ_CHECK(
        generic.response ==
        (response != nullptr && response->is_string() ? response->get<std::string>() : std::string()));
    ORV_FUZZ_CHECK(generic.typeCode == ExpectedTypeCode(code));

    // For a hidden response only the size in bytes may show: six bytes give "<6 bytes hidden>".
    const std::string loggable = generic.loggableResponse();
    if (generic.typeCode == typecode::kOneTimePassword) {
        // The one-time password never reaches a log.
        ORV_FUZZ_CHECK(loggable == "<" + std::to_string(generic.response.size()) + " bytes hidden>");
    } else {
        ORV_FUZZ_CHECK(loggable == generic.response);
    }
}

void CheckResult(const json& answer) {
    const Result result = Result::FromAnswer(answer);
    const json* inner = Member(answer, "result");
    const json* success = inner != nullptr ? Member(*inner, "success") : nullptr;
    const json* message = inner != nullptr ? Member(*inner, "message") : nullptr;
    // The type is tested first because get<bool>() throws on other types; a "success" of 1 or
    // "true" counts as false.
    ORV_FUZZ_CHECK(result.success == (success != nullptr && success->is_boolean() && success->get<bool>()));
    ORV_FUZZ_CHECK(result.message == (message != nullptr && message->is_string() ? message->get<std::string>()
                                                                                 : std::string()));
}

}  // namespace

int TestOneInput(const std::uint8_t* data, std::size_t size) {
    // The false argument turns off parse exceptions, so malformed input comes back as a discarded
    // value.
    const json value = json::parse(data, data + size, nullptr, false);
    if (value.is_discarded()) {
        return 0;
    }
    CheckGenericResponse(value);
    CheckResult(value);
    return 0;
}

}  // namespace orv_fuzz::answers
