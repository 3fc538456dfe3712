// Text and number conversions with the framework's rules, locale-free.
// Integers: leading blanks, an optional sign, then decimal digits or hex after "$", "x" or "0x";
// nothing after the number; out-of-range values are errors, never wrapped.
// Reals: "." as the decimal separator, always.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Platform
{
// The framework's conversion error (raised by StrToInt and the like).
class EConvertError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Raises the error again with where it was read in front: where + ": " + its text
// (where names the file and the key, or the line).
[[noreturn]] void RaiseConvertErrorAt(const std::string& where, const EConvertError& error);

bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);
// Throws EConvertError("'<text>' is not a valid integer value").
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);
int32_t StrToIntDef(std::string_view text, int32_t fallback);

// Leading and trailing blanks, sign, digits with an optional "." part and exponent.
bool TryStrToFloat(std::string_view text, double& value);
// Throws EConvertError("'<text>' is not a valid floating point value").
double StrToFloat(std::string_view text);

// A number (True when not zero) or "True" / "False" in any letter case.
bool TryStrToBool(std::string_view text, bool& value);
// Throws EConvertError("'<text>' is not a valid boolean value").
bool StrToBool(std::string_view text);

// The value of a hex digit in either case; -1 for any other character.
int HexDigit(char c);

// Characters up to and including ' ' are blanks.
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
// A-Z / a-z only; other bytes stay as they are.
std::string LowerCase(std::string_view text);
std::string UpperCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view text);
}
