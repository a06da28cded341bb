// Numbers of the scene file's mesh records, written and read with a decimal point whatever the user's
// locale: floats as the shortest text of eight significant digits ("%.8g"), read back strictly.
#pragma once

#include <cctype>
#include <charconv>
#include <cstring>

class ZpSceneNumber
{
public:
    // The text lives until the next call.
    const char* format(float value)
    {
        const std::to_chars_result r =
            std::to_chars(buffer, buffer + sizeof(buffer) - 1, value, std::chars_format::general, 8);
        *r.ptr = '\0';
        return buffer;
    }

    // The value of the text, or the fallback when it is missing or is not a number.
    static float parse(const char* text, float fallback)
    {
        if (!text)
            return fallback;
        while (std::isspace(static_cast<unsigned char>(*text)))
            ++text;
        if (*text == '+')
            ++text;
        float value = fallback;
        const std::from_chars_result r = std::from_chars(text, text + std::strlen(text), value);
        return r.ec == std::errc() ? value : fallback;
    }

private:
    char buffer[32] = {};
};
