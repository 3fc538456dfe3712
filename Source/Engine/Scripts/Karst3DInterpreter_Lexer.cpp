// The interpreter's lexer: reserved words and identifiers in any letter case; comments in
// braces, "(* *)" and "//" (directives "{$...}" are comments too); decimal and "$" hex
// integers, reals; strings in quotes with "''", "#13" and "#$0D" pieces run together.
// CR, LF and CR LF end lines; bytes above 127 are allowed only in strings and comments.
#include "Karst3DCompilerInternal.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace Karst3DScript
{
namespace
{
// Word has to be written in lower case, because Word() compares it with the lower-cased text of
// the token.
struct Reserved
{
    const char* Word;
    TokenKind Kind;
};

// Searched from the top both by Word(), to recognise a reserved word, and by TokenName(), to print
// one. A word left out here is read as a plain identifier.
constexpr Reserved kReserved[] = {
    {"and", kwAnd},
    {"array", kwArray},
    {"as", kwAs},
    {"begin", kwBegin},
    {"case", kwCase},
    {"class", kwClass},
    {"const", kwConst},
    {"constructor", kwConstructor},
    {"destructor", kwDestructor},
    {"div", kwDiv},
    {"do", kwDo},
    {"downto", kwDownto},
    {"else", kwElse},
    {"end", kwEnd},
    {"except", kwExcept},
    {"exports", kwExports},
    {"file", kwFile},
    {"finally", kwFinally},
    {"for", kwFor},
    {"function", kwFunction},
    {"goto", kwGoto},
    {"if", kwIf},
    {"implementation", kwImplementation},
    {"in", kwIn},
    {"inherited", kwInherited},
    {"initialization", kwInitialization},
    {"interface", kwInterface},
    {"is", kwIs},
    {"label", kwLabel},
    {"library", kwLibrary},
    {"mod", kwMod},
    {"nil", kwNil},
    {"not", kwNot},
    {"object", kwObject},
    {"of", kwOf},
    {"or", kwOr},
    {"packed", kwPacked},
    {"procedure", kwProcedure},
    {"program", kwProgram},
    {"property", kwProperty},
    {"raise", kwRaise},
    {"record", kwRecord},
    {"repeat", kwRepeat},
    {"set", kwSet},
    {"shl", kwShl},
    {"shr", kwShr},
    {"then", kwThen},
    {"to", kwTo},
    {"try", kwTry},
    {"type", kwType},
    {"unit", kwUnit},
    {"until", kwUntil},
    {"uses", kwUses},
    {"var", kwVar},
    {"while", kwWhile},
    {"with", kwWith},
    {"xor", kwXor},
};

// ASCII only, so bytes above 127 are no letters and cannot start or continue an identifier; the
// underscore can do both.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}

const char* TokenName(TokenKind kind)
{
    // Indexed directly by the token kind, so the order must stay that of the enum from its first
    // value up to tkAt. "number" stands twice because integer and real literals are separate
    // kinds.
    static const char* const kSymbols[] = {"end of file", "identifier", "number", "number", "string", "'+'", "'-'",
                                           "'*'",         "'/'",        "'='",    "'<>'",   "'<'",    "'>'", "'<='",
                                           "'>='",        "':='",       "'('",    "')'",    "'['",    "']'", "'.'",
                                           "'..'",        "','",        "';'",    "':'",    "'^'",    "'@'"};
    if (kind <= tkAt)
        return kSymbols[kind];
    for (const Reserved& r : kReserved)
        if (r.Kind == kind)
            return r.Word;
    return "token";
}

Lexer::Lexer(std::string_view source) : Src(source)
{
    // The UTF-8 byte order mark is stepped over without Advance(), so the first real character
    // keeps its column. Left in place, its first byte would end up in Symbol() as illegal
    // character #239.
    if (Src.size() >= 3 && Src.substr(0, 3) == "\xEF\xBB\xBF")
        Pos = 3;
}

void Lexer::Error(int32_t line, int32_t column, const std::string& text) const
{
    // Throwing means that control never comes back; the callers go on after their checks without a
    // return of their own.
    throw CompileError{line, column, text};
}

// Takes one byte and keeps Line and Column in step with Pos. The caller must have checked that a
// byte is left. Columns count bytes, so a tab is one column and a two-byte UTF-8 character is two.
void Lexer::Advance()
{
    char c = Src[Pos++];
    if (c == '\r' && Peek() == '\n')
        return; // the LF counts the line
    if (c == '\n' || c == '\r') {
        ++Line;
        Column = 1;
    } else {
        ++Column;
    }
}

void Lexer::SkipBlanksAndComments()
{
    while (Pos < Src.size()) {
        char c = Peek();
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            Advance();
        } else if (c == '/' && Peek(1) == '/') {
            // The line break itself is left for the next turn of the outer loop, where Advance()
            // counts it.
            while (Pos < Src.size() && Peek() != '\n' && Peek() != '\r')
                Advance();
        } else if (c == '{') {
            // The opening position is kept so that an unterminated comment is reported where it
            // starts and not at the end of the source. Comments do not nest: the first closing
            // brace ends this one.
            int32_t line = Line, column = Column;
            while (Pos < Src.size() && Peek() != '}')
                Advance();
            if (Pos >= Src.size())
                Error(line, column, "unterminated comment");
            Advance();
        } else if (c == '(' && Peek(1) == '*') {
            int32_t line = Line, column = Column;
            // Both opening characters are taken before the search, so the star of "(*)" cannot
            // also serve as the start of the closing pair.
            Advance();
            Advance();
            while (Pos < Src.size() && !(Peek() == '*' && Peek(1) == ')'))
                Advance();
            if (Pos >= Src.size())
                Error(line, column, "unterminated comment");
            Advance();
            Advance();
        } else {
            return;
        }
    }
}

// Stamps the current position on the token, so it must be called before any character of the token
// is taken.
Token Lexer::Start(TokenKind kind) const
{
    Token t;
    t.Kind = kind;
    t.Line = Line;
    t.Column = Column;
    return t;
}

Token Lexer::Next()
{
    SkipBlanksAndComments();
    // Pos stays at the end, so further calls keep returning tkEnd.
    if (Pos >= Src.size())
        return Start(tkEnd);
    char c = Peek();
    if (IsLetter(c))
        return Word();
    // The first character alone picks the reader; a lone "$" therefore goes to Number(), which
    // reports the missing digit.
    if (IsDigit(c) || c == '$')
        return Number();
    if (c == '\'' || c == '#')
        return StringLiteral();
    return Symbol();
}

Token Lexer::Word()
{
    Token t = Start(tkIdent);
    // Text is lower-cased for lookups while Spelling keeps the source's case for messages: "BeGin"
    // gives the text "begin" and becomes kwBegin. Digits are fine here because Next() has already
    // seen a letter first.
    while (Pos < Src.size() && (IsLetter(Peek()) || IsDigit(Peek()))) {
        t.Spelling += Peek();
        t.Text += Lower(Peek());
        Advance();
    }
    // The whole word must match, so "ending" stays an identifier.
    for (const Reserved& r : kReserved)
        if (t.Text == r.Word) {
            t.Kind = r.Kind;
            break;
        }
    return t;
}

// A sign is never part of the literal; it arrives as a token of its own.
Token Lexer::Number()
{
    Token t = Start(tkIntLit);
    if (Peek() == '$') {
        Advance();
        uint64_t value = 0;
        int digits = 0;
        // The cast matters because std::isxdigit is undefined for negative char values.
        for (char d = Peek(); std::isxdigit(static_cast<unsigned char>(d)); d = Peek()) {
            int v = IsDigit(d) ? d - '0' : Lower(d) - 'a' + 10;
            // Tested before the shift, which would otherwise push the top four bits out. Leading
            // zeros do no harm, since the value is checked and not the digit count.
            if (value > (UINT64_MAX >> 4))
                Error(t.Line, t.Column, "number too large");
            value = value << 4 | static_cast<uint64_t>(v);
            ++digits;
            Advance();
        }
        if (digits == 0)
            Error(t.Line, t.Column, "hex digit expected");
        // Hex literals may use all 64 bits, so $FFFFFFFFFFFFFFFF becomes -1, whereas decimal ones
        // stop at INT64_MAX.
        t.IntValue = static_cast<int64_t>(value);
        return t;
    }
    size_t start = Pos;
    while (IsDigit(Peek()))
        Advance();
    bool real = false;
    // A dot belongs to the number only if a digit follows. This keeps "1..5" as 1, '..' and 5.
    if (Peek() == '.' && IsDigit(Peek(1))) {
        real = true;
        Advance();
        while (IsDigit(Peek()))
            Advance();
    }
    // The "e" is taken only with a digit, or a sign and a digit, behind it. "1E3" is the real
    // 1000, but "2e" gives the number 2 and then the identifier "e".
    if ((Peek() == 'e' || Peek() == 'E') &&
        (IsDigit(Peek(1)) || ((Peek(1) == '+' || Peek(1) == '-') && IsDigit(Peek(2))))) {
        real = true;
        Advance();
        if (Peek() == '+' || Peek() == '-')
            Advance();
        while (IsDigit(Peek()))
            Advance();
    }
    std::string_view text = Src.substr(start, Pos - start);
    if (real) {
        t.Kind = tkRealLit;
        // from_chars does not depend on the locale, and a value out of range such as 1e999 comes
        // back as an error.
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), t.RealValue);
        if (ec != std::errc() || !std::isfinite(t.RealValue))
            Error(t.Line, t.Column, "bad real number");
        return t;
    }
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || value > static_cast<uint64_t>(INT64_MAX))
        Error(t.Line, t.Column, "number too large");
    t.IntValue = static_cast<int64_t>(value);
    return t;
}

// Quoted pieces and #codes run together into one literal.
Token Lexer::StringLiteral()
{
    Token t = Start(tkStringLit);
    // Each turn reads one quoted piece or one character code. The first other character ends the
    // literal, even a blank, so 'a' #13 is two tokens and 'a'#13 is one.
    for (;;) {
        if (Peek() == '\'') {
            Advance();
            for (;;) {
                // A string must close on the line where it began.
                if (Pos >= Src.size() || Peek() == '\n' || Peek() == '\r')
                    Error(t.Line, t.Column, "unterminated string");
                char c = Peek();
                Advance();
                if (c == '\'') {
                    // A quote followed by another stands for one quote in the text; otherwise it
                    // closes the piece. So 'It''s' gives It's, and '' gives an empty text.
                    if (Peek() != '\'')
                        break;
                    Advance();
                }
                t.Text += c;
            }
        } else if (Peek() == '#') {
            int32_t column = Column;
            Advance();
            int64_t code = 0;
            int digits = 0;
            if (Peek() == '$') {
                Advance();
                // Stopping once the code passes 255 keeps it from overflowing on long input: #$1FF
                // runs 1, 31, 511 and is then refused below.
                while (std::isxdigit(static_cast<unsigned char>(Peek())) && code <= 255) {
                    char d = Peek();
                    code = code * 16 + (IsDigit(d) ? d - '0' : Lower(d) - 'a' + 10);
                    ++digits;
                    Advance();
                }
            } else {
                while (IsDigit(Peek()) && code <= 255) {
                    code = code * 10 + (Peek() - '0');
                    ++digits;
                    Advance();
                }
            }
            if (digits == 0 || code > 255)
                Error(t.Line, column, "bad character code");
            // A code adds exactly one byte to the text, and zero is allowed.
            t.Text += static_cast<char>(code);
        } else {
            return t;
        }
    }
}

Token Lexer::Symbol()
{
    // The kind is a placeholder that one() or two() replaces; the position is already that of the
    // first character.
    Token t = Start(tkEnd);
    char c = Peek();
    char d = Peek(1);
    auto two = [&](TokenKind kind) {
        Advance();
        Advance();
        t.Kind = kind;
        return t;
    };
    auto one = [&](TokenKind kind) {
        Advance();
        t.Kind = kind;
        return t;
    };
    switch (c) {
    case '+': return one(tkPlus);
    case '-': return one(tkMinus);
    case '*': return one(tkStar);
    case '/': return one(tkSlash);
    case '=': return one(tkEq);
    // The longer symbol wins, so "<>" and "<=" are tried before a single "<".
    case '<': return d == '>' ? two(tkNe) : d == '=' ? two(tkLe) : one(tkLt);
    case '>': return d == '=' ? two(tkGe) : one(tkGt);
    case ':': return d == '=' ? two(tkAssign) : one(tkColon);
    case '(': return one(tkLParen);
    case ')': return one(tkRParen);
    case '[': return one(tkLBracket);
    case ']': return one(tkRBracket);
    case '.': return d == '.' ? two(tkDotDot) : one(tkDot);
    case ',': return one(tkComma);
    case ';': return one(tkSemicolon);
    case '^': return one(tkCaret);
    case '@': return one(tkAt);
    default: break;
    }
    std::string shown(1, '#');
    // Printable characters are shown in quotes; others appear by number, such as #200.
    if (static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127) {
        shown.assign(3, '\'');
        shown[1] = c;
    } else {
        shown += std::to_string(static_cast<unsigned char>(c));
    }
    Error(Line, Column, "illegal character " + shown);
}
}
