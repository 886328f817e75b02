#pragma once

#include <cctype>
#include <string>

// A test parameter as part of a test's name: letters and digits kept, the rest '_'.
inline std::string testParamName(std::string text) {
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return text;
}
