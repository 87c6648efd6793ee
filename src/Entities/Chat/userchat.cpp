/*
 * Reads one specialist entry from JSON. from_json fills a local UserChat and moves it into the
 * target only after all three members were read, so a throw leaves the target unchanged.
 * ReadTenantId narrows the number to 32 bits on the way.
 */
#include "Entities/Chat/userchat.h"

#include <cmath>
#include <limits>

namespace tavero::orv::entities::chat {

namespace {

std::int32_t ReadTenantId(const nlohmann::json& value) {
    if (value.is_number_float()) {
        const double number = value.get<double>();
        const double truncated = std::trunc(number);
        // The range is tested on the truncated value: 2147483647.9 becomes 2147483647 and passes,
        // 2147483648.0 throws. The test must precede the cast, since casting a double that does
        // not fit is undefined behaviour.
        if (!std::isfinite(number) || truncated < std::numeric_limits<std::int32_t>::min() ||
            truncated > std::numeric_limits<std::int32_t>::max()) {
            throw nlohmann::json::out_of_range::create(406, "TenantId out of range", &value);
        }
        return static_cast<std::int32_t>(truncated);
    }
    // The library's own conversion of a wider integer would wrap it into another tenant.
    const bool outOfRange = value.is_number_unsigned()
                                ? value.get<std::uint64_t>() >
                                      static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                                : value.is_number_integer() &&
                                      (value.get<std::int64_t>() < std::numeric_limits<std::int32_t>::min() ||
                                       value.get<std::int64_t>() > std::numeric_limits<std::int32_t>::max());
    // A parsed 3000000000 is held as unsigned and exceeds 2147483647, so it throws; -5 takes the
    // signed branch and passes.
    if (outOfRange) {
        throw nlohmann::json::out_of_range::create(406, "TenantId out of range", &value);
    }
    // Integers and booleans: the library's own conversion (a boolean reads as 0 or 1, any other
    // type throws its type_error).
    return value.get<std::int32_t>();
}

}  // namespace

void from_json(const nlohmann::json& element, UserChat& entry) {
    if (!element.is_object()) {
        throw nlohmann::json::type_error::create(302, "specialist entry is not an object", &element);
    }
    UserChat read;
    read.name = element.at("Name").get<std::string>();
    read.tenantId = ReadTenantId(element.at("TenantId"));
    read.userName = element.at("UserName").get<std::string>();
    entry = std::move(read);
}

}  // namespace tavero::orv::entities::chat
