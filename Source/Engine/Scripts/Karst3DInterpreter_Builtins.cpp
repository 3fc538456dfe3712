// The interpreter's built-in routines that run as calls: conversions, string routines,
// the random generator (the process-wide one) and Format. Each reads its arguments from
// the call window and writes its result to the window's first cell.
#include "Karst3DInterpreterInternal.h"
#include "PlatformConvert.h"
#include "PlatformRandom.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Karst3DScript
{
namespace
{
// Scanning or copying text costs the budget an instruction per 16 bytes.
void Work(Machine& vm, size_t bytes) { vm.Charge(static_cast<int64_t>(bytes / 16)); }

// Used in the messages of failed conversions, as in 'abc' is not a valid integer value. Quote
// marks inside s are not doubled, so the result is for reading and cannot be parsed back.
std::string Quoted(std::string_view s)
{
    std::string text(1, '\'');
    text.append(s);
    text += '\'';
    return text;
}

void IntToStr(Machine&, Cell* dest, Cell* args)
{
    // The longest result, -9223372036854775808, has 20 characters, so to_chars cannot run out of
    // room and ec needs no check. It writes no terminating zero, which is why the length comes
    // from end - buffer.
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, args[0].I);
    SetString(*dest, std::string_view(buffer, static_cast<size_t>(end - buffer)));
}

void FloatToStr(Machine&, Cell* dest, Cell* args) { SetString(*dest, FormatFloat(args[0].F)); }

void StrToInt(Machine&, Cell* dest, Cell* args)
{
    int32_t value = 0;
    // The line after the test relies on Fail not returning: dest is written just for text that did
    // convert.
    if (!Platform::TryStrToInt(View(args[0]), value))
        Fail(Quoted(View(args[0])) + " is not a valid integer value");
    dest->I = value;
}

void StrToInt64(Machine&, Cell* dest, Cell* args)
{
    int64_t value = 0;
    if (!Platform::TryStrToInt64(View(args[0]), value))
        Fail(Quoted(View(args[0])) + " is not a valid integer value");
    dest->I = value;
}

void StrToIntDef(Machine&, Cell* dest, Cell* args)
{
    int32_t value = 0;
    // A failed conversion raises no run-time error here, unlike StrToInt: value is ignored and the
    // script's default, args[1], becomes the result.
    dest->I = Platform::TryStrToInt(View(args[0]), value) ? value : args[1].I;
}

void StrToFloat(Machine&, Cell* dest, Cell* args)
{
    double value = 0;
    if (!Platform::TryStrToFloat(View(args[0]), value))
        Fail(Quoted(View(args[0])) + " is not a valid floating point value");
    dest->F = value;
}

// Index below 1 counts from 1; beyond the end, or a count below 1, gives ''.
void Copy(Machine& vm, Cell* dest, Cell* args)
{
    std::string_view s = View(args[0]);
    Work(vm, s.size());
    // Raising the index to 1 does not shorten the count: Copy('hello', -1, 2) gives 'he'.
    int64_t index = std::max<int64_t>(args[1].I, 1);
    int64_t count = args[2].I;
    if (index > static_cast<int64_t>(s.size()) || count <= 0) {
        SetString(*dest, {});
        return;
    }
    // The index now lies inside the text, as substr demands of its start, and substr itself cuts
    // the count at the end: Copy('hello', 4, 10) reads from offset 3 and gives 'lo'.
    SetString(*dest, s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count)));
}

void Pos(Machine& vm, Cell* dest, Cell* args)
{
    std::string_view sub = View(args[0]);
    std::string_view s = View(args[1]);
    // A search may compare much of sub at one position after another, so the charge grows with the
    // length of sub, up to a factor of 64; an empty sub counts as 1. Looking for 4 bytes in 1600
    // costs 1600 * 4 / 16 = 400 instructions.
    Work(vm, s.size() * std::max<size_t>(1, std::min<size_t>(sub.size(), 64)));
    // find would report an empty sub at offset 0, but the result for it must be 0, "not found".
    // Other hits move from 0-based to 1-based: 'lo' in 'hello' is found at 3 and gives 4.
    size_t at = sub.empty() ? std::string_view::npos : s.find(sub);
    dest->I = at == std::string_view::npos ? 0 : static_cast<int64_t>(at) + 1;
}

void Delete(Machine& vm, Cell*, Cell* args)
{
    // S is a var parameter, so its argument cell refers to the caller's variable. The new text
    // goes back through that reference and no result cell is written.
    Cell& s = *args[0].Ref;
    Work(vm, View(s).size());
    int64_t length = static_cast<int64_t>(View(s).size());
    int64_t index = args[1].I;
    int64_t count = args[2].I;
    // An index outside the text leaves the variable as it was; it is not clamped as Copy and
    // Insert do.
    if (index < 1 || index > length || count <= 0)
        return;
    std::string text(View(s));
    // Taking the smaller of count and the remaining length avoids adding index and count, which
    // could overflow. For 'hello', index 4 and count 10, the rest is 5 - 4 + 1 = 2 bytes and 'hel'
    // remains.
    text.erase(static_cast<size_t>(index - 1), static_cast<size_t>(std::min(count, length - index + 1)));
    SetString(s, text);
}

void Insert(Machine& vm, Cell*, Cell* args)
{
    // Source is copied first so that the text stays intact even when it comes from the variable
    // rewritten below.
    std::string source(View(args[0]));
    Cell& s = *args[1].Ref;
    Work(vm, View(s).size() + source.size());
    std::string text(View(s));
    // The upper limit is one past the last character, which means appending: index 10 on 'abc'
    // becomes 4, offset 3. An index below 1 inserts at the front.
    int64_t index = std::clamp<int64_t>(args[2].I, 1, static_cast<int64_t>(text.size()) + 1);
    // Tested before the insertion, so the caller's variable keeps its old value when this fails.
    if (text.size() + source.size() > static_cast<size_t>(kMaxStringLength))
        Fail("string too long");
    text.insert(static_cast<size_t>(index - 1), source);
    SetString(s, text);
}

// A string routine of one string argument and a string result.
template <std::string (*F)(std::string_view)> void StringRoutine(Machine& vm, Cell* dest, Cell* args)
{
    Work(vm, View(args[0]).size());
    SetString(*dest, F(View(args[0])));
}

void StringOfChar(Machine& vm, Cell* dest, Cell* args)
{
    int64_t count = args[1].I;
    // The clamp stops a negative count from turning into a huge size_t, and the charge is made
    // before the string is allocated.
    Work(vm, static_cast<size_t>(std::clamp<int64_t>(count, 0, kMaxStringLength)));
    if (count <= 0) {
        SetString(*dest, {});
        return;
    }
    StrRep* s = NewString(count);
    std::memset(s->Data(), static_cast<int>(args[0].I), static_cast<size_t>(count));
    // The new string is filled before the old content of dest is released. Storing the pointer
    // directly hands the string over without the second copy that SetString would need.
    Release(*dest);
    dest->P = s;
}

void BoolToStr(Machine&, Cell* dest, Cell* args) { SetString(*dest, args[0].I != 0 ? "True" : "False"); }

void IntToHex(Machine&, Cell* dest, Cell* args)
{
    int64_t v = args[0].I;
    // Negative values that fit 32 bits are shown as 32-bit numbers: -1 gives FFFFFFFF, while
    // -2147483649 gives the 16 digits FFFFFFFF7FFFFFFF.
    uint64_t bits = v < 0 && v >= INT32_MIN ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(bits));
    std::string text(buffer);
    // Digits is a minimum, limited to 32: 255 with 4 digits gives 00FF, and a longer number is not
    // cut.
    int64_t digits = std::clamp<int64_t>(args[1].I, 0, 32);
    if (static_cast<int64_t>(text.size()) < digits)
        text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
    SetString(*dest, text);
}

// compare promises just the sign of its result, so it is reduced to -1, 0 or 1 for scripts. The
// order is by byte value, and a text sorts before a longer one that begins with it.
int Compare(std::string_view a, std::string_view b)
{
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void CompareText(Machine& vm, Cell* dest, Cell* args)
{
    Work(vm, View(args[0]).size() + View(args[1]).size());
    dest->I = Compare(Platform::LowerCase(View(args[0])), Platform::LowerCase(View(args[1])));
}

void SameText(Machine&, Cell* dest, Cell* args) { dest->I = Platform::SameText(View(args[0]), View(args[1])); }
void CompareStr(Machine&, Cell* dest, Cell* args) { dest->I = Compare(View(args[0]), View(args[1])); }

void RandomInt(Machine&, Cell* dest, Cell* args) { dest->I = Platform::Random64(args[0].I); }
void RandomReal(Machine&, Cell* dest, Cell*) { dest->F = Platform::RandomUnit(); }
void RandomizeGenerator(Machine&, Cell*, Cell*) { Platform::Randomize(); }

// Format: args[0] the format, args[1] the count, then a tag (0 integer, 1 real, 2 string,
// 3 Char, 4 Boolean) and a value per argument. Specs: %[-][width][.precision]type with
// d, u, x, X, s, f, e, g, n and %%.
void Format(Machine& vm, Cell* dest, Cell* args)
{
    std::string_view f = View(args[0]);
    int64_t count = args[1].I;
    std::string out;
    int64_t next = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            out += f[i];
            continue;
        }
        // Steps past the percent sign. If the text ends here, i equals f.size() and the tests
        // below fall through to the "incomplete specifier" error.
        if (++i < f.size() && f[i] == '%') {
            out += '%';
            continue;
        }
        bool left = i < f.size() && f[i] == '-';
        if (left)
            ++i;
        // Precision -1 stands for "not given"; printf treats a negative precision passed through *
        // as if it were absent.
        int width = 0, precision = -1;
        // The limit ends the loop at four digits at the latest, long before int could overflow:
        // 12345 stops at 1234 and is then refused as too large.
        while (i < f.size() && f[i] >= '0' && f[i] <= '9' && width < 1000)
            width = width * 10 + (f[i++] - '0');
        if (i < f.size() && f[i] == '.') {
            precision = 0;
            ++i;
            while (i < f.size() && f[i] >= '0' && f[i] <= '9' && precision < 1000)
                precision = precision * 10 + (f[i++] - '0');
        }
        if (i >= f.size())
            Fail("Format: incomplete specifier");
        // These limits also keep the output inside buffer: the largest double printed with %f has
        // 309 digits, which with a sign, a point and 50 decimals makes 361 of the 512 characters.
        if (width > 200 || precision > 50)
            Fail("Format: width or precision too large");
        char type = f[i];
        if (next >= count)
            Fail("Format: not enough arguments");
        // Tag and value lie side by side after the first two cells: the first argument is in
        // args[2] and args[3], the second in args[4] and args[5]. Arguments left over at the end
        // are ignored.
        int64_t tag = args[2 + 2 * next].I;
        const Cell& value = args[3 + 2 * next];
        ++next;
        std::string number = std::to_string(next);
        char buffer[512];
        long long integer = static_cast<long long>(value.I);
        switch (type) {
        case 'd':
        case 'D':
        case 'u':
        case 'U':
        case 'x':
        case 'X':
            // The tag has to match the specifier because Cell is a union: without the test, the
            // bits of a real would be printed as an integer.
            if (tag != 0)
                Fail("Format: argument " + number + " is not an integer");
            if (type == 'x')
                std::snprintf(buffer, sizeof buffer, left ? "%-*.*llx" : "%*.*llx", width, precision, integer);
            else if (type == 'X')
                std::snprintf(buffer, sizeof buffer, left ? "%-*.*llX" : "%*.*llX", width, precision, integer);
            else if (type == 'u' || type == 'U')
                std::snprintf(buffer, sizeof buffer, left ? "%-*.*llu" : "%*.*llu", width, precision, integer);
            else
                std::snprintf(buffer, sizeof buffer, left ? "%-*.*lld" : "%*.*lld", width, precision, integer);
            out += buffer;
            break;
        case 'f':
        case 'F':
        case 'n':
        case 'N':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            if (tag != 1)
                Fail("Format: argument " + number + " is not a real");
            // Without a precision, g keeps printf's own default of six significant digits, whereas
            // e and f use two decimals.
            if (type == 'g' || type == 'G')
                std::snprintf(buffer, sizeof buffer, left ? "%-*.*g" : "%*.*g", width, precision, value.F);
            else if (type == 'e' || type == 'E')
                std::snprintf(buffer, sizeof buffer, left ? "%-*.*E" : "%*.*E", width, precision < 0 ? 2 : precision,
                              value.F);
            else
                std::snprintf(buffer, sizeof buffer, left ? "%-*.*f" : "%*.*f", width, precision < 0 ? 2 : precision,
                              value.F);
            out += buffer;
            break;
        case 's':
        case 'S': {
            if (tag != 2 && tag != 3 && tag != 4)
                Fail("Format: argument " + number + " is not a string");
            std::string text = tag == 2   ? std::string(View(value))
                               : tag == 3 ? std::string(1, static_cast<char>(value.I))
                                          : std::string(value.I ? "True" : "False");
            // The text is cut before it is padded: %5.2s with 'abc' gives three spaces and 'ab'.
            // With a minus sign the spaces go behind the text.
            if (precision >= 0 && static_cast<size_t>(precision) < text.size())
                text.resize(static_cast<size_t>(precision));
            if (static_cast<int>(text.size()) < width)
                text.insert(left ? text.size() : 0, static_cast<size_t>(width) - text.size(), ' ');
            out += text;
            break;
        }
        default: Fail(std::string("Format: unknown specifier %") + type);
        }
        if (out.size() > static_cast<size_t>(kMaxStringLength))
            Fail("string too long");
    }
    Work(vm, out.size() + f.size());
    SetString(*dest, out);
}
}

// The compiler refers to entries by their position. Header is parsed to check calls, so its
// parameters must agree in order and type with what the function reads from args. Entries with a
// null Header get no name in the system scope and are found by Key. The entry with a null Key ends
// the loops over the table.
const BuiltinInfo kBuiltins[] = {
    {"function IntToStr(Value: Int64): string;", "IntToStr", IntToStr},
    {"function FloatToStr(Value: Double): string;", "FloatToStr", FloatToStr},
    {"function StrToInt(S: string): Integer;", "StrToInt", StrToInt},
    {"function StrToInt64(S: string): Int64;", "StrToInt64", StrToInt64},
    {"function StrToIntDef(S: string; Default: Integer): Integer;", "StrToIntDef", StrToIntDef},
    {"function StrToFloat(S: string): Double;", "StrToFloat", StrToFloat},
    {"function Copy(S: string; Index, Count: Integer): string;", "Copy", Copy},
    {"function Pos(SubStr, S: string): Integer;", "Pos", Pos},
    {"procedure Delete(var S: string; Index, Count: Integer);", "Delete", Delete},
    {"procedure Insert(Source: string; var S: string; Index: Integer);", "Insert", Insert},
    {"function UpperCase(S: string): string;", "UpperCase", StringRoutine<Platform::UpperCase>},
    {"function LowerCase(S: string): string;", "LowerCase", StringRoutine<Platform::LowerCase>},
    {"function Trim(S: string): string;", "Trim", StringRoutine<Platform::Trim>},
    {"function TrimLeft(S: string): string;", "TrimLeft", StringRoutine<Platform::TrimLeft>},
    {"function TrimRight(S: string): string;", "TrimRight", StringRoutine<Platform::TrimRight>},
    {"function StringOfChar(C: Char; Count: Integer): string;", "StringOfChar", StringOfChar},
    {"function BoolToStr(B: Boolean): string;", "BoolToStr", BoolToStr},
    {"function IntToHex(Value: Int64; Digits: Integer): string;", "IntToHex", IntToHex},
    {"function CompareText(S1, S2: string): Integer;", "CompareText", CompareText},
    {"function SameText(S1, S2: string): Boolean;", "SameText", SameText},
    {"function CompareStr(S1, S2: string): Integer;", "CompareStr", CompareStr},
    {nullptr, "$RandomInt", RandomInt},
    {nullptr, "$RandomReal", RandomReal},
    {nullptr, "$Randomize", RandomizeGenerator},
    {nullptr, "$Format", Format},
    {nullptr, nullptr, nullptr},
};

// Keys are compared exactly, letter case included. An unknown key is a mistake in the interpreter
// and not in a script, hence a logic_error instead of a compile message.
int32_t BuiltinIndex(std::string_view key)
{
    for (int32_t i = 0; kBuiltins[i].Key != nullptr; ++i)
        if (key == kBuiltins[i].Key)
            return i;
    throw std::logic_error("no built-in " + std::string(key));
}

// Gives up to 15 significant digits without trailing zeros. NaN and infinities are handled first
// because their printf text has no exponent to look for below; the zero test also turns -0 into
// "0".
std::string FormatFloat(double value)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    if (value == 0)
        return "0";
    char buffer[64];
    // The exponent is read from the rounded text, so rounding up to the next power of ten is
    // already included: 999.9999999999999 prints as 1.00000000000000e+03, has exponent 3 and ends
    // as "1000".
    std::snprintf(buffer, sizeof buffer, "%.14e", value);
    const char* e = std::strchr(buffer, 'e');
    int exponent = std::atoi(e + 1);
    auto stripZeros = [](std::string s) {
        // Without a point the zeros are part of the number: 100000000000000 must stay whole.
        if (s.find('.') == std::string::npos)
            return s;
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
        return s;
    };
    // Fixed notation with 14 - exponent decimals keeps 15 significant digits: 1234.5 has exponent
    // 3, gets 11 decimals and is stripped to "1234.5". 0.00001 is still written this way, while
    // 0.000001 becomes "1E-6" and 1e15 becomes "1E+15".
    if (exponent >= -5 && exponent < 15) {
        std::snprintf(buffer, sizeof buffer, "%.*f", std::max(0, 14 - exponent), value);
        return stripZeros(buffer);
    }
    std::string mantissa = stripZeros(std::string(buffer, static_cast<size_t>(e - buffer)));
    return mantissa + "E" + (exponent < 0 ? "-" : "+") + std::to_string(std::abs(exponent));
}
}
