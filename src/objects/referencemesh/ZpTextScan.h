// Line and number scanning for the reference readers of text formats (PLY, OFF, STL): no locale, never
// past the end of the text.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

inline bool zpIsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

inline bool zpIsSpace(char c)
{
    return c == '\n' || zpIsBlank(c);
}

// Past blanks, not past a line end.
inline const char* zpSkipBlanks(const char* p, const char* e)
{
    while (p < e && zpIsBlank(*p))
        ++p;
    return p;
}

// Past blanks and line ends.
inline const char* zpSkipSpace(const char* p, const char* e)
{
    while (p < e && zpIsSpace(*p))
        ++p;
    return p;
}

// The line feed that ends the line of p, or the end of the text.
inline const char* zpLineEnd(const char* p, const char* e)
{
    const void* lf = p < e ? std::memchr(p, '\n', size_t(e - p)) : nullptr;
    return lf ? static_cast<const char*>(lf) : e;
}

// The start of the line after the one that ends at lineEnd, or the end of the text.
inline const char* zpNextLine(const char* lineEnd, const char* e)
{
    return lineEnd < e ? lineEnd + 1 : e;
}

// The start of every `every`-th record line from p, for `count` record lines (those for which
// isRecord(line, lineEnd) holds; the others are passed over), and the end of the last of them: where
// parallel parsers of a one-record-per-line section start. False when the text holds fewer record lines.
template <class IsRecord>
bool zpFindLineChunks(const char* p, const char* e, uint64_t count, uint64_t every, IsRecord&& isRecord,
                      std::vector<const char*>& starts, const char*& sectionEnd)
{
    starts.clear();
    uint64_t n = 0;
    while (n < count) {
        if (p >= e)
            return false;
        const char* lineEnd = zpLineEnd(p, e);
        if (isRecord(p, lineEnd)) {
            if (n % every == 0)
                starts.push_back(p);
            ++n;
        }
        p = zpNextLine(lineEnd, e);
    }
    sectionEnd = p;
    return true;
}

// Where the digits of a number at p start: past one leading '+', which may not stand before a '-'.
// False for "+-".
inline bool zpSkipPlus(const char* p, const char* e, const char*& digits)
{
    digits = p;
    if (digits < e && *digits == '+') {
        ++digits;
        if (digits < e && *digits == '-')
            return false;
    }
    return true;
}

// A decimal number at p, as the C library reads one (a leading '+', "inf" and "nan" included); p moves
// past it. False, with p unchanged, when no number starts at p.
inline bool zpScanDouble(const char*& p, const char* e, double& value)
{
    const char* q = nullptr;
    if (!zpSkipPlus(p, e, q))
        return false;
    const std::from_chars_result r = std::from_chars(q, e, value);
    if (r.ec == std::errc::invalid_argument)
        return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the C library's answer (infinity, or zero or a denormal).
        char buffer[128];
        const size_t n = size_t(r.ptr - p);
        if (n < sizeof(buffer)) {
            std::memcpy(buffer, p, n);
            buffer[n] = 0;
            value = std::strtod(buffer, nullptr);
        } else {
            value = *q == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        }
    }
    p = r.ptr;
    return true;
}

// The same as a float, rounded once from the decimal text (as the C library's "%f" reads it).
inline bool zpScanFloat(const char*& p, const char* e, float& value)
{
    const char* q = nullptr;
    if (!zpSkipPlus(p, e, q))
        return false;
    const std::from_chars_result r = std::from_chars(q, e, value);
    if (r.ec == std::errc::invalid_argument)
        return false;
    if (r.ec == std::errc::result_out_of_range) {
        double wide = 0.0;
        const char* d = p;
        if (!zpScanDouble(d, e, wide))
            return false;
        value = float(wide);
    }
    p = r.ptr;
    return true;
}

// A decimal integer at p (a leading '+' allowed); p moves past it. Values beyond 64 bits saturate, so that
// they stay out of every range. False, with p unchanged, when no integer starts at p.
inline bool zpScanInt(const char*& p, const char* e, int64_t& value)
{
    const char* q = nullptr;
    if (!zpSkipPlus(p, e, q))
        return false;
    const std::from_chars_result r = std::from_chars(q, e, value);
    if (r.ec == std::errc::invalid_argument)
        return false;
    if (r.ec == std::errc::result_out_of_range)
        value = *q == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    p = r.ptr;
    return true;
}
