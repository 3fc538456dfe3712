/*
 * Converts between text and numbers, and trims and compares text by ASCII rules. The Try functions
 * do the parsing and write their output only on success; the throwing forms wrap them and quote
 * the offending text in an EConvertError. Both integer widths share ParseInteger, which takes the
 * allowed range as arguments, and booleans are tried as real numbers before the words.
 */
#include "PlatformConvert.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Platform
{
namespace
{
// Without the cast, bytes above 127 would be negative where char is signed and would count as
// blanks, so trimming would eat into UTF-8 text.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Magnitude of the digits with the given base; false on an empty, bad or too large number.
bool ParseMagnitude(std::string_view digits, int base, uint64_t limit, uint64_t& magnitude)
{
    if (digits.empty())
        return false;
    uint64_t result = 0;
    for (char c : digits) {
        int d = base == 16 ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (d < 0)
            return false;
        // Tests for overflow before multiplying. With limit 2147483647 and base 10, result
        // 214748364 may still take a 7, as (limit - 7) / 10 is 214748364, but not an 8, where the
        // quotient drops to 214748363. The limit must be at least 15, or subtracting a hex digit
        // could wrap.
        if (result > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
            return false;
        result = result * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    magnitude = result;
    return true;
}

bool ParseInteger(std::string_view text, int64_t minValue, int64_t maxValue, int64_t& value)
{
    size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
    }
    int base = 10;
    if (pos < text.size() && text[pos] == '$') {
        base = 16;
        // Needs a character after the 0, so "0" alone stays decimal. "0x" alone leaves no digits
        // and is refused by ParseMagnitude.
        ++pos;
    } else if (pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        base = 16;
        pos += 2;
    } else if (pos < text.size() && (text[pos] == 'x' || text[pos] == 'X')) {
        base = 16;
        ++pos;
    }
    // The negative side reaches one further than the positive. Adding 1 before negating avoids
    // overflow at the lowest int64_t; for int32_t it gives 2147483647 + 1 = 2147483648. Hex obeys
    // the same limits, so "$FFFFFFFF" is out of range for 32 bits, not -1.
    uint64_t limit = negative ? static_cast<uint64_t>(-(minValue + 1)) + 1u : static_cast<uint64_t>(maxValue);
    uint64_t magnitude = 0;
    if (!ParseMagnitude(text.substr(pos), base, limit, magnitude))
        return false;
    // A magnitude of 2^63 does not fit int64_t, so one less is negated and the 1 subtracted
    // afterwards. Zero is handled apart because magnitude - 1 would wrap.
    if (negative)
        value = magnitude == 0 ? 0 : -static_cast<int64_t>(magnitude - 1) - 1;
    else
        value = static_cast<int64_t>(magnitude);
    return true;
}

std::string Quoted(std::string_view text)
{
    std::string quoted(1, '\'');
    quoted.append(text);
    quoted.push_back('\'');
    return quoted;
}
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool TryStrToInt(std::string_view text, int32_t& value)
{
    int64_t wide = 0;
    // Parsing in 64 bits with the 32-bit limits means the cast below cannot lose anything.
    if (!ParseInteger(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), wide))
        return false;
    value = static_cast<int32_t>(wide);
    return true;
}

bool TryStrToInt64(std::string_view text, int64_t& value)
{
    return ParseInteger(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), value);
}

void RaiseConvertErrorAt(const std::string& where, const EConvertError& error)
{
    // The type stays EConvertError, so an outer caller can catch it again and put its own place in
    // front.
    throw EConvertError(where + ": " + error.what());
}

int32_t StrToInt(std::string_view text)
{
    int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(Quoted(text) + " is not a valid integer value");
    return value;
}

int64_t StrToInt64(std::string_view text)
{
    int64_t value = 0;
    if (!TryStrToInt64(text, value))
        throw EConvertError(Quoted(text) + " is not a valid integer value");
    return value;
}

int32_t StrToIntDef(std::string_view text, int32_t fallback)
{
    int32_t value = 0;
    // Out-of-range numbers give the fallback too, just like text that is no number.
    return TryStrToInt(text, value) ? value : fallback;
}

bool TryStrToFloat(std::string_view text, double& value)
{
    std::string trimmed = Trim(text);
    std::string_view body = trimmed;
    // One plus sign is dropped here; a second one, as in "++5", is refused below.
    if (!body.empty() && body.front() == '+')
        body.remove_prefix(1);
    if (body.empty() || body.front() == '+')
        return false;
    // from_chars takes no leading '+' and no "inf"/"nan" words we would want to accept.
    for (char c : body)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+'))
            return false;
    double result = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), result);
    // The whole text must be consumed: "1.5-2" passes the character test, but parsing stops at the
    // second sign. "1e999" is refused as out of range.
    if (ec != std::errc() || end != body.data() + body.size() || !std::isfinite(result))
        return false;
    value = result;
    return true;
}

double StrToFloat(std::string_view text)
{
    double value = 0;
    if (!TryStrToFloat(text, value))
        throw EConvertError(Quoted(text) + " is not a valid floating point value");
    return value;
}

bool TryStrToBool(std::string_view text, bool& value)
{
    double number = 0;
    // Numbers come first, so "0.0" is false and "2" or "-1" is true.
    if (TryStrToFloat(text, number)) {
        value = number != 0.0;
        return true;
    }
    if (SameText(text, "True") || SameText(text, "False")) {
        value = SameText(text, "True");
        return true;
    }
    return false;
}

bool StrToBool(std::string_view text)
{
    bool value = false;
    if (!TryStrToBool(text, value))
        throw EConvertError(Quoted(text) + " is not a valid boolean value");
    return value;
}

std::string TrimLeft(std::string_view text)
{
    size_t start = 0;
    while (start < text.size() && IsBlank(text[start]))
        ++start;
    // For text of blanks only, start equals the size, which substr accepts and turns into an empty
    // string.
    return std::string(text.substr(start));
}

std::string TrimRight(std::string_view text)
{
    size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1]))
        --end;
    return std::string(text.substr(0, end));
}

std::string Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

namespace
{
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}

std::string LowerCase(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = LowerAscii(c);
    return result;
}

std::string UpperCase(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}

// Compares in place: name lookups call it for every slot.
bool SameText(std::string_view a, std::string_view b)
{
    // Folding ASCII case never changes the length, so unequal sizes settle the answer without
    // looking at the characters.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

bool StartsText(std::string_view prefix, std::string_view text)
{
    // The size test comes first so that a text shorter than the prefix is refused. An empty prefix
    // matches any text.
    return text.size() >= prefix.size() && SameText(prefix, text.substr(0, prefix.size()));
}
}
