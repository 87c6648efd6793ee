#include "Communication/genericresponse.h"

namespace tavero::orv::communication {

GenericResponse GenericResponse::FromMessage(const nlohmann::json& message) {
    GenericResponse generic;
    if (!message.is_object()) {
        return generic;
    }
    const auto arguments = message.find("arguments");
    if (arguments == message.end() || !arguments->is_array() || arguments->empty()) {
        return generic;
    }
    const auto& first = arguments->front();
    if (!first.is_object()) {
        return generic;
    }
    if (const auto response = first.find("response"); response != first.end() && response->is_string()) {
        generic.response = response->get<std::string>();
    }
    if (const auto typeCode = first.find("typeCode"); typeCode != first.end() && typeCode->is_number()) {
        if (typeCode->is_number_float()) {
            const double value = typeCode->get<double>();
            // A value outside int would be undefined behaviour to convert; such a code names nothing.
            if (value > -2147483649.0 && value < 2147483648.0) {
                generic.typeCode = static_cast<int>(value);
            }
        } else if (typeCode->is_number_unsigned()) {
            generic.typeCode = static_cast<int>(typeCode->get<std::uint64_t>());
        } else {
            generic.typeCode = static_cast<int>(typeCode->get<std::int64_t>());
        }
    }
    return generic;
}

std::string GenericResponse::loggableResponse() const {
    if (typeCode == kOneTimePasswordTypeCode) {
        std::string hidden(1, '<');
        hidden.append(std::to_string(response.size())).append(" bytes hidden>");
        return hidden;
    }
    return response;
}

}  // namespace tavero::orv::communication
