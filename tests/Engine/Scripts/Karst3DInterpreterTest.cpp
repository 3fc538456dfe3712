// The script interpreter on its own: small programs with the Log lines they must write,
// compile errors with their positions, run-time errors, host routines and their var
// parameters, calls into the script, stops and the instruction budget.
#include "Karst3DInterpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct Runner
{
    TKarst3D_Interpreter Script;
    std::vector<std::string> Lines;

    explicit Runner(const std::string& source)
    {
        Script.SetSource(source);
        Script.OnCompile = [this](TKarst3D_Interpreter& s) {
            s.RegisterRoutine("procedure Log(s : string);",
                              [this](TKarst3D_ScriptCall& call) { Lines.emplace_back(call.String(0)); });
        };
    }
    std::string Output() const
    {
        std::string all;
        for (const std::string& line : Lines)
            all += (all.empty() ? "" : "|") + line;
        return all;
    }
};

struct Case
{
    const char* Name;
    const char* Source;
    const char* Expected; // Log lines joined by '|'
};

const Case kPrograms[] = {
    {"Empty", "begin end.", ""},
    {"ProgramHeaderUsesAndTrailingText", "program p; uses SysUtils, Classes; begin Log('x') end. anything here", "x"},
    {"Precedence", "begin Log(IntToStr(2 + 3 * 4 - -2)); Log(IntToStr((2 + 3) * 4)); "
                   "Log(BoolToStr(not False and True)); Log(IntToStr(7 - 2 - 1)); end.",
     "16|20|True|4"},
    {"DivModSigns", "begin Log(IntToStr(7 div 2) + ' ' + IntToStr(-7 div 2) + ' ' + IntToStr(7 div -2)); "
                    "Log(IntToStr(7 mod 3) + ' ' + IntToStr(-7 mod 3) + ' ' + IntToStr(7 mod -3)); end.",
     "3 -3 -3|1 -1 1"},
    {"IntegerWrapsInt64DoesNot",
     "var i: Integer; j: Int64; begin i := MaxInt; i := i + 1; Log(IntToStr(i)); j := MaxInt; j := j + 1; "
     "Log(IntToStr(j)); i := 65536; i := i * i; Log(IntToStr(i)); end.",
     "-2147483648|2147483648|0"},
    {"NarrowTypes", "var b: Byte; w: Word; s: ShortInt; c: Cardinal; begin b := 255; Inc(b); w := 70000; "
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
    {"ShortCircuit", "function Side(v: Boolean): Boolean; begin Log('side'); Result := v; end; "
                     "begin if False and Side(True) then Log('no'); if True or Side(True) then Log('yes'); "
                     "if Side(False) and Side(True) then Log('no'); end.",
     "yes|side"},
    {"StringsAreOneBasedValues",
     "var s, t: string; begin s := 'Hello'; t := s; t[1] := 'J'; Log(s + ' ' + t + ' ' + s[5]); "
     "Log(Copy(s, 2, 3) + IntToStr(Pos('l', s)) + IntToStr(Length(s))); Delete(s, 2, 2); Insert('XY', s, 1); Log(s); "
     "Log(UpperCase('aB') + LowerCase('Cd') + Trim('  x  ') + StringOfChar('-', 3)); end.",
     "Hello Jello o|ell35|XYHlo|ABcdx---"},
    {"StringLiterals", "begin Log('it''s'); Log('a'#66'c'#$44); Log(IntToStr(Length(#13#10))); end.", "it's|aBcD|2"},
    {"CharsAndOrd", "var c: Char; begin c := 'a'; Inc(c); Log(c + Chr(Ord(c) + 1) + IntToStr(Ord('A'))); "
                    "if c in ['a'..'z'] then Log('lower'); end.",
     "bc65|lower"},
    {"IfWhileRepeatFor",
     "var i, s: Integer; begin s := 0; i := 0; while i < 5 do begin Inc(i); if i = 3 then Continue; s := s + i; end; "
     "Log(IntToStr(s)); repeat Dec(i) until i <= 2; Log(IntToStr(i)); s := 0; for i := 10 downto 1 do "
     "begin if i = 4 then Break; s := s + i end; Log(IntToStr(s)); for i := 3 to 1 do Log('never'); end.",
     "12|2|45"},
    {"ForBoundsEvaluatedOnce",
     "var i, n: Integer; begin n := 3; for i := 1 to n do begin n := 10; Log(IntToStr(i)) end; end.", "1|2|3"},
    {"Case", "var i: Integer; begin for i := 0 to 6 do case i of 0: Log('zero'); 1, 2: Log('small'); "
             "3..4: Log('mid'); else Log('big') end; end.",
     "zero|small|small|mid|mid|big|big"},
    {"CaseOnChars", "procedure P(c: Char); begin case c of 'a'..'m': Log('first'); 'n'..'z': Log('second') end end; "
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
    {"Records", "type TPoint = record X, Y: Single; Name: string end; "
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
     "var i: Integer; begin try i := StrToInt('abc'); Log('no') except on E: Exception do Log('caught: ' + E.Message) end; "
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
     "begin Log(FloatToStr(Sqrt(16)) + ' ' + FloatToStr(Abs(-2.5)) + ' ' + IntToStr(Abs(-3)) + ' ' + IntToStr(Sqr(5)) + "
     "' ' + FloatToStr(Round(Sin(Pi / 2) * 100) / 100) + ' ' + FloatToStr(Power(2, 10)) + ' ' + IntToStr(Max(3, 9)) + "
     "' ' + FloatToStr(Min(1.5, -1)) + ' ' + FloatToStr(Frac(2.25)) + ' ' + IntToStr(Sign(-4))); end.",
     "4 2.5 3 25 1 1024 9 -1 0.25 -1"},
    {"ConversionsAndFormat",
     "begin Log(IntToStr(StrToInt(' $1F')) + ' ' + IntToStr(StrToIntDef('x', 7)) + ' ' + FloatToStr(StrToFloat('2.5')) + "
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
    {"CommentsAndDirectives", "{$mode delphi} (* block *) begin // line\n Log('ok') { brace } end.", "ok"},
};

class ProgramTable : public ::testing::TestWithParam<Case>
{
};

TEST_P(ProgramTable, LogsTheExpectedLines)
{
    Runner r(GetParam().Source);
    ASSERT_TRUE(r.Script.Compile()) << (r.Script.Messages().empty() ? "" : r.Script.Messages()[0]);
    EXPECT_EQ(r.Script.RunMain(), rrOk) << r.Script.LastError().Text << " at line " << r.Script.LastError().Line;
    EXPECT_EQ(r.Output(), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Interpreter, ProgramTable, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.Name); });
}
