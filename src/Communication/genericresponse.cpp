/*
 * Reads a type code and text from the first argument of a pushed invocation, checking each JSON
 * level before going deeper; the stored code later decides whether the text is logged whole or as
 * a length.
 */
#include "Communication/genericresponse.h"

#include "Communication/hubrecord.h"
#include "Communication/typecodes.h"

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
    // Read independently of the type code: a response that is not a string stays empty while a
    // valid code is still taken.
    if (const auto response = first.find("response"); response != first.end() && response->is_string()) {
        generic.response = response->get<std::string>();
    }
    // A code an int cannot hold names nothing; cut to an int it could pass for another one.
    if (const auto typeCode = TypeCodeKey(first)) {
        generic.typeCode = *typeCode;
    }
    return generic;
}

std::string GenericResponse::loggableResponse() const {
    if (typeCode == typecode::kOneTimePassword) {
        std::string hidden(1, '<');
        // Counts bytes, not characters: a response of "123456" gives "<6 bytes hidden>".
        hidden.append(std::to_string(response.size())).append(" bytes hidden>");
        return hidden;
    }
    return response;
}

}  // namespace tavero::orv::communication
