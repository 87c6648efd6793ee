#pragma once

#include <string>

// Two-letter avatar text: the first byte of the first and of the last ASCII word of `text`
// ("##" when there is none). Bytes of non-ASCII characters separate words.
std::string BuildInitials(const std::string& text);
