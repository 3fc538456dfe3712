// The script interpreter on its own: small programs with the Log lines they must write,
// compile errors with their positions, run-time errors, host routines and their var
// parameters, calls into the script, stops and the instruction budget.
#include "Karst3DInterpreter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{
// Couples one interpreter with the lines its script logs. The compile hook captures this, so a
// Runner must stay where it was built: a copied or moved one would still log into the first one's
// Lines. A test builds it, adds its own host routines if it needs them, then compiles and runs.
struct Runner
{
    TKarst3D_Interpreter Script;
    // Grows with each Log call and is not emptied between runs, so a second run of the same Runner
    // appends to what the first one wrote.
    std::vector<std::string> Lines;

    // Stores the source and the hook but compiles nothing yet. That leaves a test room to register
    // further routines or set a budget before it calls Compile.
    explicit Runner(const std::string& source)
    {
        Script.SetSource(source);
        // Log is registered from the hook because a registration serves one compile only;
        // otherwise every test would have to register it by hand before compiling.
        Script.OnCompile = [this](TKarst3D_Interpreter& s) {
            s.RegisterRoutine("procedure Log(s : string);",
                              [this](TKarst3D_ScriptCall& call) { Lines.emplace_back(call.String(0)); });
        };
    }
    std::string Output() const
    {
        std::string all;
        // The separator goes in only when something is already there, so "a" and "b" give "a|b",
        // but empty lines at the start leave no trace: "" and "x" give just "x". A '|' inside a
        // logged text is not escaped; the Format case ends its text with one and therefore expects
        // "||" before the next line.
        for (const std::string& line : Lines)
            all += (all.empty() ? "" : "|") + line;
        return all;
    }
};

// One program that must compile, run to its end and log exactly the expected text. To cover a new
// language rule, add a row; the test body does not change.
struct Case
{
    // Becomes the last part of the test's name, so it must be unique within the table and made of
    // letters and digits; GoogleTest rejects duplicates and names with spaces or punctuation.
    const char* Name;
    const char* Source;
    const char* Expected; // Log lines joined by '|'
};

// A table case prints as its name, and its name names its test.
template <typename Table> void PrintCase(const Table& c, std::ostream* os) { *os << c.Name; }
// GoogleTest finds PrintTo by argument-dependent lookup on the exact struct type, so each table
// struct needs this small overload. Without it a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { PrintCase(c, os); }
// Handed to the instantiation macros as the name generator; without it the cases would be numbered
// by their position, and inserting a row would rename all those after it.
template <typename Table> std::string CaseName(const ::testing::TestParamInfo<Table>& info) { return info.param.Name; }

// Some results worked out. Div truncates toward zero and mod takes the sign of the dividend: -7
// div 2 is -3, -7 mod 3 is -1, 7 mod -3 is 1. Narrow types keep the low bits: 70000 in a Word is
// 70000 - 65536 = 4464, 200 in a ShortInt is 200 - 256 = -56. In the last case each level n of
// Deep adds 2n, so levels 0 to 300 sum to 300 * 301 = 90300; Big adds 7 and the second Deep
// another 90300, giving 180607.
const Case kPrograms[] = {
    {"Empty", "begin end.", ""},
    {"ProgramHeaderUsesAndTrailingText", "program p; uses SysUtils, Classes; begin Log('x') end. anything here", "x"},
    {"Precedence",
     "begin Log(IntToStr(2 + 3 * 4 - -2)); Log(IntToStr((2 + 3) * 4)); "
     "Log(BoolToStr(not False and True)); Log(IntToStr(7 - 2 - 1)); end.",
     "16|20|True|4"},
    {"DivModSigns",
     "begin Log(IntToStr(7 div 2) + ' ' + IntToStr(-7 div 2) + ' ' + IntToStr(7 div -2)); "
     "Log(IntToStr(7 mod 3) + ' ' + IntToStr(-7 mod 3) + ' ' + IntToStr(7 mod -3)); end.",
     "3 -3 -3|1 -1 1"},
    {"IntegerWrapsInt64DoesNot",
     "var i: Integer; j: Int64; begin i := MaxInt; i := i + 1; Log(IntToStr(i)); j := MaxInt; j := j + 1; "
     "Log(IntToStr(j)); i := 65536; i := i * i; Log(IntToStr(i)); end.",
     "-2147483648|2147483648|0"},
    {"NarrowTypes",
     "var b: Byte; w: Word; s: ShortInt; c: Cardinal; begin b := 255; Inc(b); w := 70000; "
     "s := 200; c := 0; Dec(c); Log(IntToStr(b) + ' ' + IntToStr(w) + ' ' + IntToStr(s) + ' ' + IntToStr(c)); end.",
     "0 4464 -56 4294967295"},
    {"RealDivisionAndFloatToStr",
     "var s: Single; begin Log(FloatToStr(7 / 2)); Log(FloatToStr(1 / 3)); s := 0.1; Log(FloatToStr(s)); "
     "Log(FloatToStr(1e15)); Log(FloatToStr(123456.75)); Log(FloatToStr(0.00001)); Log(FloatToStr(-2.5e-7)); end.",
     "3.5|0.333333333333333|0.100000001490116|1E+15|123456.75|0.00001|-2.5E-7"},
    {"RoundHalvesToEvenTruncTowardZero",
     "begin Log(IntToStr(Round(2.5)) + IntToStr(Round(3.5)) + IntToStr(Round(-2.5)) + ' ' + IntToStr(Trunc(-2.7)) + "
     "' ' + IntToStr(Floor(-2.5)) + IntToStr(Ceil(2.1))); end.",
     "24-2 -2 -33"},
    {"ShortCircuit",
     "function Side(v: Boolean): Boolean; begin Log('side'); Result := v; end; "
     "begin if False and Side(True) then Log('no'); if True or Side(True) then Log('yes'); "
     "if Side(False) and Side(True) then Log('no'); end.",
     "yes|side"},
    {"StringsAreOneBasedValues",
     "var s, t: string; begin s := 'Hello'; t := s; t[1] := 'J'; Log(s + ' ' + t + ' ' + s[5]); "
     "Log(Copy(s, 2, 3) + IntToStr(Pos('l', s)) + IntToStr(Length(s))); Delete(s, 2, 2); Insert('XY', s, 1); Log(s); "
     "Log(UpperCase('aB') + LowerCase('Cd') + Trim('  x  ') + StringOfChar('-', 3)); end.",
     "Hello Jello o|ell35|XYHlo|ABcdx---"},
    {"HexLiterals",
     "begin Log(IntToStr($FF) + ' ' + IntToStr($80000000) + ' ' + IntToStr($FFFFFFFFFFFFFFFF * 3)); end.",
     "255 2147483648 -3"},
    {"StringLiterals", "begin Log('it''s'); Log('a'#66'c'#$44); Log(IntToStr(Length(#13#10))); end.", "it's|aBcD|2"},
    {"WindowsBytesStayAsTheyAre",
     "{ caf\xE9 } begin Log('caf\xE9 ' + IntToStr(Ord('\xFF'))); if '\xE9' > 'z' then Log('after'); end.",
     "caf\xE9 255|after"},
    {"CharsAndOrd",
     "var c: Char; begin c := 'a'; Inc(c); Log(c + Chr(Ord(c) + 1) + IntToStr(Ord('A'))); "
     "if c in ['a'..'z'] then Log('lower'); end.",
     "bc65|lower"},
    {"IfWhileRepeatFor",
     "var i, s: Integer; begin s := 0; i := 0; while i < 5 do begin Inc(i); if i = 3 then Continue; s := s + i; end; "
     "Log(IntToStr(s)); repeat Dec(i) until i <= 2; Log(IntToStr(i)); s := 0; for i := 10 downto 1 do "
     "begin if i = 4 then Break; s := s + i end; Log(IntToStr(s)); for i := 3 to 1 do Log('never'); end.",
     "12|2|45"},
    {"ForBoundsEvaluatedOnce",
     "var i, n: Integer; begin n := 3; for i := 1 to n do begin n := 10; Log(IntToStr(i)) end; end.", "1|2|3"},
    {"Case",
     "var i: Integer; begin for i := 0 to 6 do case i of 0: Log('zero'); 1, 2: Log('small'); "
     "3..4: Log('mid'); else Log('big') end; end.",
     "zero|small|small|mid|mid|big|big"},
    {"CaseOnChars",
     "procedure P(c: Char); begin case c of 'a'..'m': Log('first'); 'n'..'z': Log('second') end end; "
     "begin P('c'); P('x'); P('!'); end.",
     "first|second"},
    {"FunctionsResultAndOwnName",
     "function Twice(x: Integer): Integer; begin Result := x * 2 end; "
     "function Thrice(x: Integer): Integer; begin Thrice := x * 3 end; "
     "function Fact(n: Integer): Int64; begin if n <= 1 then Result := 1 else Result := n * Fact(n - 1) end; "
     "begin Log(IntToStr(Twice(4) + Thrice(2))); Log(IntToStr(Fact(20))); end.",
     "14|2432902008176640000"},
    {"ExitWithValueAndUnassignedResult",
     "function F(x: Integer): Integer; begin if x > 0 then Exit(x * 10); end; "
     "function S: string; begin end; begin Log(IntToStr(F(2)) + ' ' + IntToStr(F(-1)) + '[' + S + ']'); end.",
     "20 0[]"},
    {"VarAndConstParameters",
     "procedure Swap(var a, b: Integer); var t: Integer; begin t := a; a := b; b := t end; "
     "procedure Add(const s: string; var out: string); begin out := out + s end; "
     "var x, y: Integer; t: string; begin x := 1; y := 2; Swap(x, y); t := 'a'; Add('b', t); Add(t, t); "
     "Log(IntToStr(x) + IntToStr(y) + t); end.",
     "21abab"},
    {"ForwardDeclarations",
     "function IsOdd(n: Integer): Boolean; forward; "
     "function IsEven(n: Integer): Boolean; begin if n = 0 then Result := True else Result := IsOdd(n - 1) end; "
     "function IsOdd(n: Integer): Boolean; begin if n = 0 then Result := False else Result := IsEven(n - 1) end; "
     "begin Log(BoolToStr(IsEven(10)) + BoolToStr(IsOdd(7))); end.",
     "TrueTrue"},
    {"ConstantsAndTypedConstants",
     "const N = 4; Name = 'lamp'; Half = N / 2; Big = N * 1000000000; Primes: array[0..3] of Integer = (2, 3, 5, 7); "
     "Origin: record X, Y: Integer end = (X: 1; Y: 2); "
     "var i, s: Integer; begin s := 0; for i := 0 to N - 1 do s := s + Primes[i]; Log(IntToStr(s) + Name + "
     "FloatToStr(Half) + IntToStr(Big) + IntToStr(Origin.Y)); end.",
     "17lamp240000000002"},
    {"StaticArraysMultiDimensional",
     "var a: array[1..3, 0..1] of Integer; i, j: Integer; begin for i := 1 to 3 do for j := 0 to 1 do "
     "a[i, j] := i * 10 + j; Log(IntToStr(a[3, 1]) + ' ' + IntToStr(a[2][0]) + ' ' + IntToStr(High(a)) + "
     "IntToStr(Low(a)) + IntToStr(Length(a))); end.",
     "31 20 313"},
    {"DynamicArrays",
     "var a, b: array of string; i: Integer; begin SetLength(a, 3); for i := 0 to High(a) do a[i] := IntToStr(i * i); "
     "b := a; b[0] := 'shared'; SetLength(a, 4); a[1] := 'own'; Log(a[0] + b[1] + a[1] + IntToStr(Length(a)) + "
     "IntToStr(Length(b))); SetLength(a, 0); Log(IntToStr(Length(a))); end.",
     "shared1own43|0"},
    {"Records",
     "type TPoint = record X, Y: Single; Name: string end; "
     "var p, q: TPoint; ps: array[0..1] of TPoint; "
     "procedure Move(var r: TPoint; dx: Single); begin r.X := r.X + dx end; "
     "function Make(x: Single): TPoint; begin Result.X := x; Result.Name := 'made' end; "
     "begin p.X := 1.5; p.Name := 'p'; q := p; q.Name := 'q'; Move(q, 2); ps[1] := q; p := Make(7); "
     "Log(p.Name + FloatToStr(p.X) + q.Name + FloatToStr(ps[1].X)); end.",
     "made7q3.5"},
    {"EnumsAndSets",
     "type TColor = (Red, Green, Blue); var c: TColor; s: set of TColor; n: Integer; begin s := [Red, Blue]; "
     "Include(s, Green); Exclude(s, Red); n := 0; for c := Red to Blue do if c in s then Inc(n); "
     "Log(IntToStr(n) + IntToStr(Ord(High(TColor)))); if Succ(Red) = Green then Log('succ'); "
     "if [Green] <= s then Log('subset'); if s * [Red] = [] then Log('disjoint'); end.",
     "22|succ|subset|disjoint"},
    {"TryExceptFinally",
     "var i: Integer; begin try i := StrToInt('abc'); Log('no') except on E: Exception do Log('caught: ' + E.Message) "
     "end; "
     "try try raise Exception.Create('inner') finally Log('finally') end except Log('outer') end; "
     "try Log('body') finally Log('always') end; end.",
     "caught: 'abc' is not a valid integer value|finally|outer|body|always"},
    {"JumpsThroughFinally",
     "function F: Integer; begin try Result := 1; Exit; finally Log('f') end; Result := 2 end; "
     "var i: Integer; begin Log(IntToStr(F)); for i := 1 to 3 do try if i = 2 then Break; Log(IntToStr(i)) "
     "finally Log('fin' + IntToStr(i)) end; end.",
     "f|1|1|fin1|fin2"},
    {"ReraiseAndNestedCalls",
     "procedure Deep(n: Integer); begin if n = 0 then raise Exception.Create('bottom'); Deep(n - 1) end; "
     "begin try try Deep(5) except Log('first'); raise end except on E: Exception do Log(E.Message) end; end.",
     "first|bottom"},
    {"MathBuiltins",
     "begin Log(FloatToStr(Sqrt(16)) + ' ' + FloatToStr(Abs(-2.5)) + ' ' + IntToStr(Abs(-3)) + ' ' + IntToStr(Sqr(5)) "
     "+ "
     "' ' + FloatToStr(Round(Sin(Pi / 2) * 100) / 100) + ' ' + FloatToStr(Power(2, 10)) + ' ' + IntToStr(Max(3, 9)) + "
     "' ' + FloatToStr(Min(1.5, -1)) + ' ' + FloatToStr(Frac(2.25)) + ' ' + IntToStr(Sign(-4))); end.",
     "4 2.5 3 25 1 1024 9 -1 0.25 -1"},
    {"ConversionsAndFormat",
     "begin Log(IntToStr(StrToInt(' $1F')) + ' ' + IntToStr(StrToIntDef('x', 7)) + ' ' + FloatToStr(StrToFloat('2.5')) "
     "+ "
     "' ' + IntToHex(255, 4)); Log(Format('%d-%s-%.2f-%x-%5s|', [42, 'ab', 3.14159, 255, 'r'])); "
     "Log(BoolToStr(SameText('AbC', 'aBc')) + IntToStr(CompareText('a', 'B'))); end.",
     "31 7 2.5 00FF|42-ab-3.14-ff-    r||True-1"},
    {"ShiftsAndBitwise",
     "var i: Integer; begin i := -1; Log(IntToStr(i shr 28) + ' ' + IntToStr(1 shl 31) + ' ' + IntToStr(6 and 3) + "
     "' ' + IntToStr(6 or 3) + ' ' + IntToStr(6 xor 3) + ' ' + IntToStr(not 0)); end.",
     "15 -2147483648 2 7 5 -1"},
    {"GlobalsInRoutines",
     "var Count: Integer; Names: string; procedure Add(const n: string); begin Inc(Count); Names := Names + n; end; "
     "begin Add('a'); Add('b'); Add(Names); Log(IntToStr(Count) + Names); end.",
     "3abab"},
    {"ReferencesSurviveResizeAndUnwinding",
     "type TItem = record Name: string; Tags: array of string end; var Items: array of TItem; k: Integer;\n"
     "procedure Grow(var s: string); begin SetLength(Items, 10); s := s + '!'; end;\n"
     "function Risky(n: Integer): string; var local: string; begin local := 'l' + IntToStr(n); "
     "if n = 3 then raise Exception.Create(local); Result := local + Risky(n + 1); end;\n"
     "begin SetLength(Items, 2); Items[0].Name := 'a' + IntToStr(1); SetLength(Items[0].Tags, 2); "
     "Items[0].Tags[1] := 'tag'; Items[1] := Items[0]; Items[1].Name := 'b'; Grow(Items[0].Name); "
     "Log(Items[0].Name + Items[1].Name + Items[1].Tags[1] + IntToStr(Length(Items)));\n"
     "for k := 1 to 3 do try Log(Risky(0)) except on E: Exception do Log(E.Message) end; end.",
     "a1b"
     "tag10|l3|l3|l3"},
    {"GlobalsAsLoopCountersAndStringsInRoutines",
     "var i: Integer; s: string; big: Int64;\n"
     "procedure Fill; begin s := 'abcd'; for i := 1 to Length(s) do s[i] := Chr(Ord(s[i]) + 1); end;\n"
     "procedure Sort(n: Int64); begin case n of 0..4000000000: Log('small'); 4000000001..9000000000: Log('big') "
     "else Log('huge') end end;\n"
     "begin Fill; Log(s + IntToStr(i)); big := 5000000000; Sort(big); Sort(3); Sort(big * 2); end.",
     "bcde4|big|small|huge"},
    {"CommentsAndDirectives", "{$mode delphi} (* block *) begin // line\n Log('ok') { brace } end.", "ok"},
    {"FramesStayPutAcrossStackSegments",
     "var total: Integer;\n"
     "procedure Deep(n: Integer; var sum: Integer); var a: array[0..299] of Integer; i, mine: Integer;\n"
     "begin for i := 0 to 299 do a[i] := n; mine := 0; if n > 0 then Deep(n - 1, mine); "
     "sum := sum + mine + a[0] + a[299] end;\n"
     "procedure Big; var b: array[0..99999] of Integer; begin b[99999] := 7; total := total + b[99999] end;\n"
     "begin Deep(300, total); Log(IntToStr(total)); Big; Deep(300, total); Log(IntToStr(total)) end.",
     "90300|180607"},
};

// Empty on purpose: it only ties the row type to the parameterised test, and each row builds its
// own Runner, so no state passes from one program to the next.
class ProgramTable : public ::testing::TestWithParam<Case>
{};

TEST_P(ProgramTable, LogsTheExpectedLines)
{
    Runner r(GetParam().Source);
    // A program that did not compile cannot be judged by its output, so the test stops here. The
    // streamed text is evaluated only on failure, and the check for an empty list keeps the index
    // valid if Compile failed without a message.
    ASSERT_TRUE(r.Script.Compile()) << (r.Script.Messages().empty() ? "" : r.Script.Messages()[0]);
    // An EXPECT, so that after a run-time error the comparison below still shows how far the log
    // got.
    EXPECT_EQ(r.Script.RunMain(), rrOk) << r.Script.LastError().Text << " at line " << r.Script.LastError().Line;
    EXPECT_EQ(r.Output(), GetParam().Expected);
}

// The names come out as Interpreter/ProgramTable.LogsTheExpectedLines/Empty and so on, which lets
// a filter pick a single program.
INSTANTIATE_TEST_SUITE_P(Interpreter, ProgramTable, ::testing::ValuesIn(kPrograms), CaseName<Case>);
}

namespace
{
// A program that must be refused, with the full text of the message including its position.
struct ErrorCase
{
    const char* Name;
    const char* Source;
    // Lines and columns count from 1: in "begin x := 1 end." the x is the seventh character, hence
    // col 7.
    const char* Message; // the first compile message
};
void PrintTo(const ErrorCase& c, std::ostream* os) { PrintCase(c, os); }

const ErrorCase kCompileErrors[] = {
    {"UnknownIdentifier", "begin x := 1 end.", "line 1, col 7: unknown identifier 'x'"},
    {"LinesEndInCrLfOrCr", "begin\r\n\r\n  Log('a')\r  Log('b') end.",
     "line 4, col 3: ';' expected but identifier found"},
    {"IncompatibleAssignment", "var i: Integer; begin i := 1.5 end.",
     "line 1, col 28: incompatible types in assignment: Integer expected, Double given"},
    {"Redeclared", "var i: Integer; i: string; begin end.", "line 1, col 17: identifier redeclared: 'i'"},
    {"WrongArgumentCount", "procedure P(a: Integer); begin end; begin P(1, 2) end.",
     "line 1, col 43: wrong number of arguments to 'P': 1 expected, 2 given"},
    {"ExternalRoutine", "procedure Beep; external 'kernel32.dll'; begin end.",
     "line 1, col 17: external routines are not supported"},
    {"UnterminatedString", "begin Log('open) end.", "line 1, col 11: unterminated string"},
    {"UnterminatedComment", "begin { no end\n end.", "line 1, col 7: unterminated comment"},
    {"ConstantIndexOutOfRange", "var a: array[0..2] of Integer; begin a[3] := 1 end.",
     "line 1, col 40: index out of range"},
    {"ConditionNotBoolean", "begin if 1 then Log('x') end.", "line 1, col 10: Boolean expression expected"},
    {"ConstantDivisionByZero", "begin Log(IntToStr(1 div 0)) end.", "line 1, col 22: division by zero"},
    {"PointerType", "var p: ^Integer; begin end.", "line 1, col 8: '^' types are not supported"},
    {"IllegalCharacter", "begin Log('x') \xE9 end.", "line 1, col 16: illegal character #233"},
};

class CompileErrorTable : public ::testing::TestWithParam<ErrorCase>
{};

TEST_P(CompileErrorTable, NamesLineAndColumn)
{
    Runner r(GetParam().Source);
    EXPECT_FALSE(r.Script.Compile());
    // Exactly one message is required, so compiling has to end at the first error instead of
    // piling up follow-up errors. The ASSERT also protects the index on the next line.
    ASSERT_EQ(r.Script.Messages().size(), 1u);
    EXPECT_EQ(r.Script.Messages()[0], GetParam().Message);
    // A failed compile must not leave the interpreter claiming a runnable program.
    EXPECT_FALSE(r.Script.Compiled());
}

INSTANTIATE_TEST_SUITE_P(Interpreter, CompileErrorTable, ::testing::ValuesIn(kCompileErrors), CaseName<ErrorCase>);

// A program that compiles but must fail while running, with the error text and the line it is
// charged to.
struct RuntimeCase
{
    const char* Name;
    const char* Source;
    const char* Text;
    int32_t Line;
};
void PrintTo(const RuntimeCase& c, std::ostream* os) { PrintCase(c, os); }

// The divisors are variables, or expressions with one, because a constant division by zero is
// already refused by the compiler; likewise the static array is indexed through i. The last row
// catches every division error inside the loop, yet must still end: running out of budget is not
// something the script's own except may swallow.
const RuntimeCase kRuntimeErrors[] = {
    {"IntegerDivByZero", "var z: Integer; begin\n z := 7 div z end.", "division by zero", 2},
    {"Int64ModByZero", "var z: Int64; begin\n z := 7 mod z end.", "division by zero", 2},
    {"RealDivisionByZero", "var x: Double; begin\n x := 1 / x end.", "division by zero", 2},
    {"StaticArrayIndex", "var a: array[1..3] of Integer; i: Integer; begin i := 4;\n a[i] := 0 end.",
     "index out of range", 2},
    {"DynamicArrayIndex", "var a: array of Integer; begin\n a[0] := 1 end.", "index out of range", 2},
    {"StringIndex", "var s: string; c: Char; begin s := 'ab';\n c := s[3] end.", "index out of range", 2},
    {"StrToIntOfText", "var i: Integer; begin\n i := StrToInt('abc') end.", "'abc' is not a valid integer value", 2},
    {"StrToFloatWithComma", "var x: Double; begin\n x := StrToFloat('1,5') end.",
     "'1,5' is not a valid floating point value", 2},
    {"SqrtOfNegative", "var x: Double; begin x := -1;\n x := Sqrt(x) end.", "invalid floating point operation", 2},
    {"RoundOutOfRange", "var i: Int64; begin\n i := Round(1e300) end.", "invalid floating point operation", 2},
    {"EndlessRecursion", "procedure R(n: Integer); begin R(n + 1) end; begin\n R(0) end.", "stack overflow", 1},
    {"RecursionOfLargeFrames",
     "procedure R(n: Integer); var a: array[0..99999] of Integer; begin a[0] := n; R(n + 1) end; begin\n R(0) end.",
     "stack overflow", 1},
    {"ArrayTooLarge", "var a: array of Double; begin\n SetLength(a, 100000000) end.", "array too large", 2},
    {"RaisedException", "begin\n raise Exception.Create('gave up') end.", "gave up", 2},
    {"EndlessLoop", "begin while True do ; end.", "script took too long", 1},
    {"EndlessLoopSwallowingErrors", "var i, z: Integer; begin while True do try i := 1 div z except end end.",
     "script took too long", 1},
};

class RuntimeErrorTable : public ::testing::TestWithParam<RuntimeCase>
{};

TEST_P(RuntimeErrorTable, EndsTheRunWithTheErrorAndItsLine)
{
    Runner r(GetParam().Source);
    // Ends the two endless loops soon. It must still be large enough for the recursion rows to hit
    // the stack limit first, since they expect "stack overflow" and not "script took too long".
    r.Script.SetBudget(5'000'000);
    ASSERT_TRUE(r.Script.Compile()) << r.Script.Messages()[0];
    EXPECT_EQ(r.Script.RunMain(), rrError);
    EXPECT_EQ(r.Script.LastError().Text, GetParam().Text);
    EXPECT_EQ(r.Script.LastError().Line, GetParam().Line);
    // The running state has to be cleared on the error path too; a compile is refused while a
    // script runs, so a leftover flag would block the next one.
    EXPECT_FALSE(r.Script.IsRunning());
    // The program is still whole: it runs again.
    EXPECT_EQ(r.Script.RunMain(), rrError);
}

INSTANTIATE_TEST_SUITE_P(Interpreter, RuntimeErrorTable, ::testing::ValuesIn(kRuntimeErrors), CaseName<RuntimeCase>);
}

TEST(Interpreter, HostRoutinesSeeArgumentsAndWriteVarParameters)
{
    // The order matters: the first Probe turns a from 5 into 50 before Name(a) reads it, so s is
    // "n50". The last Probe comes after the Log, so its change of a to 500 does not show in the
    // output.
    Runner r(
        "var a: Integer; x: Single; s: string; b: Boolean;\n"
        "begin a := 5; b := Probe(3, 'abc', a, x); s := Name(a); Log(IntToStr(a) + ' ' + FloatToStr(x) + ' ' + s + "
        "' ' + BoolToStr(b)); Probe(1, 'x', a, x); end.");
    // Records the arguments as the host received them, separately from what the script logs, so
    // both directions of the exchange are checked.
    std::vector<std::string> seen;
    // The header is written in the script language and fixes the types. Arguments are then
    // addressed by position from 0: f is 0, t is 1, n is 2 and v is 3.
    r.Script.RegisterRoutine("function Probe(f: single; t: string; var n: integer; var v: single): boolean;",
                             [&](TKarst3D_ScriptCall& call) {
                                 // The literal 3 is passed for a single, and std::to_string prints
                                 // it with six decimals, hence "3.000000abc5".
                                 seen.push_back(std::to_string(call.Single(0)) + std::string(call.String(1)) +
                                                std::to_string(call.Integer(2)));
                                 // Writing by position is allowed here because parameter 2 is
                                 // declared var; the value reaches the caller's variable, which is
                                 // why the second call sees 50.
                                 call.SetInteger(2, call.Integer(2) * 10);
                                 // The target is a Single, so 0.1 is rounded to the nearest one
                                 // and FloatToStr later shows 0.100000001490116.
                                 call.SetSingle(3, 0.1);
                                 call.ReturnBoolean(true);
                             });
    r.Script.RegisterRoutine("function Name(n: Integer): string;", [](TKarst3D_ScriptCall& call) {
        call.ReturnString("n" + std::to_string(call.Integer(0)));
    });
    // Both routines have to be registered before this point, since the compiler resolves Probe and
    // Name by their headers.
    ASSERT_TRUE(r.Script.Compile()) << r.Script.Messages()[0];
    ASSERT_EQ(r.Script.RunMain(), rrOk) << r.Script.LastError().Text;
    EXPECT_EQ(seen, (std::vector<std::string>{"3.000000abc5", "1.000000x50"}));
    EXPECT_EQ(r.Output(), "50 0.100000001490116 n50 True");

    // Routines are registered for one compile; a host routine's exception is a run-time error.
    EXPECT_FALSE(r.Script.Compile());
    Runner thrower("begin Fail; Log('not reached') end.");
    // The C++ exception must not escape from RunMain: it ends the run as an error whose text joins
    // the routine's name and what(), and the Log after it is not reached.
    thrower.Script.RegisterRoutine("procedure Fail;", [](TKarst3D_ScriptCall&) { throw std::runtime_error("broken"); });
    ASSERT_TRUE(thrower.Script.Compile());
    EXPECT_EQ(thrower.Script.RunMain(), rrError);
    EXPECT_EQ(thrower.Script.LastError().Text, "routine Fail failed: broken");
    EXPECT_EQ(thrower.Output(), "");

    Runner bad("begin end.");
    // The header lacks its closing bracket. Registering it raises nothing; the header is rejected
    // at the next Compile, as an exception and not as a compile message, because the mistake is in
    // the host's code and not in the script.
    bad.Script.RegisterRoutine("procedure Broken(x: Single", [](TKarst3D_ScriptCall&) {});
    EXPECT_THROW(bad.Script.Compile(), std::invalid_argument);
}

TEST(Interpreter, CallsRunInTheSameInstanceAndFindNamesInAnyCase)
{
    // The main body gives the globals their starting values, so RunMain has to come before the
    // calls for the totals and the greeting to come out as expected.
    Runner r("var Total: Integer; Tag: string;\n"
             "function Run(dt: Single): Integer; begin Total := Total + Round(dt * 10); Result := Total; end;\n"
             "function Greet(const who: string; n: Int64): string; begin Result := Tag + who + IntToStr(n) end;\n"
             "begin Total := 100; Tag := 'hi ' end.");
    ASSERT_TRUE(r.Script.Compile());
    // The result is an index, 0 or above, that serves both FunctionHeader and Call; -1 means there
    // is no such function.
    int32_t run = r.Script.FindFunction("RUN");
    ASSERT_GE(run, 0);
    EXPECT_EQ(r.Script.FindFunction("run"), run);
    EXPECT_EQ(r.Script.FindFunction("Missing"), -1);
    // Lets a host check the parameter and result types before it calls, without knowing the
    // source.
    TKarst3D_RoutineHeader header = r.Script.FunctionHeader(run);
    EXPECT_TRUE(header.IsFunction);
    EXPECT_EQ(header.Params.size(), 1u);
    EXPECT_EQ(header.Params[0].Type, stSingle);
    EXPECT_EQ(header.Result, stInteger);
    ASSERT_EQ(r.Script.RunMain(), rrOk);
    TKarst3D_ScriptValue dt, result;
    // A value has separate members for its kinds, and the parameter type decides which one is
    // filled: Real for the Single here, Text and Integer for the string and the Int64 below.
    dt.Real = 0.5;
    // Each call adds Round(0.5 * 10) = 5 to Total: 100 becomes 105 here and 110 after the second
    // call, which overwrites result.
    ASSERT_EQ(r.Script.Call(run, {&dt, 1}, &result), rrOk);
    ASSERT_EQ(r.Script.Call(run, {&dt, 1}, &result), rrOk);
    EXPECT_EQ(result.Integer, 110); // the globals of the main body, kept between calls
    TKarst3D_ScriptValue args[2];
    args[0].Text = "there";
    args[1].Integer = 3;
    ASSERT_EQ(r.Script.Call(r.Script.FindFunction("greet"), args, &result), rrOk);
    EXPECT_EQ(result.Text, "hi there3");
    // A wrong count is reported through the result code, like any run-time error, and not by an
    // exception.
    EXPECT_EQ(r.Script.Call(run, {}, &result), rrError); // wrong argument count
}

TEST(Interpreter, StopInsideAHostCallEndsTheRunAfterIt)
{
    Runner r("begin Log('one'); Halt; Log('two'); end.");
    r.Script.RegisterRoutine("procedure Halt;", [&](TKarst3D_ScriptCall&) {
        // The host routine runs in the middle of RunMain, so the interpreter counts as running
        // here. These are EXPECTs, so a failed check does not skip the stop request below.
        EXPECT_TRUE(r.Script.IsRunning());
        EXPECT_FALSE(r.Script.Compile()); // refused while running, changing nothing
        r.Script.RequestStop();
    });
    ASSERT_TRUE(r.Script.Compile());
    // A stop has its own result, so a host can tell it from a normal end and from an error. The
    // host call itself is completed first; then the run ends before Log('two').
    EXPECT_EQ(r.Script.RunMain(), rrStopped);
    EXPECT_EQ(r.Output(), "one");
    EXPECT_FALSE(r.Script.IsRunning());
    // The request has no run to end, and the compiled program must survive it.
    r.Script.RequestStop(); // outside a run: nothing
    EXPECT_TRUE(r.Script.Compiled());
}

TEST(Interpreter, ScriptsNestInsideHostCalls)
{
    // Both scripts name their variable n. The inner one sets its own to 2 while the outer run is
    // suspended in the host call, so "outer 1" proves that the two interpreters share no globals.
    Runner outer("var n: Integer; begin n := 1; Inner; Log('outer ' + IntToStr(n)) end.");
    Runner inner("var n: Integer; begin n := 2; Log('inner ' + IntToStr(n)) end.");
    outer.Script.RegisterRoutine("procedure Inner;", [&](TKarst3D_ScriptCall&) {
        // ASSERT returns from the enclosing function, which must return void; that holds for this
        // lambda, but a failure here leaves only the lambda, not the test.
        ASSERT_TRUE(inner.Script.Compile());
        EXPECT_EQ(inner.Script.RunMain(), rrOk);
    });
    ASSERT_TRUE(outer.Script.Compile());
    EXPECT_EQ(outer.Script.RunMain(), rrOk);
    EXPECT_EQ(outer.Output(), "outer 1");
    EXPECT_EQ(inner.Output(), "inner 2");
}

TEST(Interpreter, DeepNestingIsACompileErrorNotACrash)
{
    // Three shapes that nest deeply in different ways. This one is brackets inside brackets, 5000
    // levels around a single 1.
    std::string parens =
        "var i: Integer; begin i := " + std::string(5000, '(') + "1" + std::string(5000, ')') + " end.";
    // No brackets at all, but addition groups from the left, as ((1 + i) + i) + i, so every
    // further term adds a level. Using the variable i keeps the sum from being a plain constant.
    std::string chain = "var i: Integer; begin i := 1";
    for (int k = 0; k < 5000; ++k)
        chain += " + i";
    chain += " end.";
    // Nested statements instead of expressions. The blocks are never closed, so the depth has to
    // be noticed on the way in, before the missing ends are.
    std::string blocks = "begin " + std::string(20000, ' ');
    for (int k = 0; k < 5000; ++k)
        blocks += "begin ";
    for (const std::string& source : {parens, chain, blocks}) {
        Runner r(source);
        EXPECT_FALSE(r.Script.Compile());
        ASSERT_EQ(r.Script.Messages().size(), 1u);
        // Either wording will do, as the shapes may run into different limits. What counts is that
        // Compile returns with one message instead of exhausting the native stack.
        EXPECT_TRUE(r.Script.Messages()[0].find("too deep") != std::string::npos ||
                    r.Script.Messages()[0].find("too complex") != std::string::npos)
            << r.Script.Messages()[0];
    }
}
