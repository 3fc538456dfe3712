// Scripts: the night clock, a main script that shows how long the players have held out in
// the level under way (Data/Scripts/NightClock.pas), and the level script each engine map
// carries in its "{?SCRIPT" section: the level's title card for its first seconds (in the
// yard with the chapel bell's toll), which also loads the night clock the first time a
// level starts.
#include "DataGen.h"

namespace DataGen
{
namespace
{
struct Motto
{
    const char* Level;
    const char* Text;
    const char* Opening; // a sound source of the map that plays as the card shows, or none
};

constexpr Motto kMottos[] = {
    {"level00", "Clear the street of the dead.", nullptr},
    {"level01", "The works have gone quiet. Keep them quiet.", nullptr},
    {"level02", "Put the restless of the yard back to rest.", "chapelbell"},
};

// A Pascal string literal.
std::string Quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

const char* const kNightClock = R"({ The night clock: while a level is played (its heads-up display is up), how long
  the players have held out in it, in the top right corner. A main script: it lives
  across levels, and the first level script that finds it missing loads it. }
program NightClock;

const
  Window = 'NightClock';
  Face = 'Time';

var
  Elapsed: Single;
  Shown: Integer;

function TwoDigits(n: Integer): string;
begin
  Result := IntToStr(n);
  if n < 10 then
    Result := '0' + Result;
end;

function Run(dt: Single): Integer;
var
  seconds: Integer;
begin
  Result := 1;
  if not GUIGetVisible('HUDWindow', 'zombiecounter') then
    Exit;
  { Every level load empties the GUI: a missing clock means a new level. }
  if not GUIGetVisible(Window, Face) then
  begin
    GUIAddWindow(Window, '', 80, 2, 18, 5, False);
    GUIAddButton(Window, Face, '', 0, 0, 18, 5);
    Elapsed := 0;
    Shown := -1;
  end;
  Elapsed := Elapsed + dt;
  seconds := Trunc(Elapsed);
  if seconds <> Shown then
  begin
    Shown := seconds;
    GUISetText(Window, Face, TwoDigits(seconds div 60) + ':' + TwoDigits(seconds mod 60));
  end;
end;

begin
  { The mark level scripts look for; input code -1 names no key and is never down. }
  InputBind('NightClock', -1);
end.
)";

std::string TitleCard(const std::string& title, const std::string& motto, const char* opening)
{
    const std::string toll = opening == nullptr ? "" : "  SoundPlayIndex(SoundGetIndex(" + Quoted(opening) + "));\n";
    return "{ The level's title card for its first seconds; the night clock is loaded once. }\n"
           "const\n"
           "  Title = " +
           Quoted(title) +
           ";\n"
           "  Motto = " +
           Quoted(motto) +
           ";\n"
           "  ShowFor = 4.5;\n"
           "\n"
           "var\n"
           "  Shown: Single;\n"
           "  Mark: Integer;\n"
           "\n"
           "function Run(dt: Single): Integer;\n"
           "begin\n"
           "  Shown := Shown + dt;\n"
           "  Result := 1;\n"
           "  if Shown >= ShowFor then\n"
           "  begin\n"
           "    GUIDeleteWindow('LevelTitle');\n"
           "    Result := 0;\n"
           "  end;\n"
           "end;\n"
           "\n"
           "begin\n"
           "  GUIAddWindow('LevelTitle', '', 15, 28, 70, 14, False);\n"
           "  GUIAddButton('LevelTitle', 'Title', '', 0, 0, 70, 7);\n"
           "  GUIAddButton('LevelTitle', 'Motto', '', 0, 7, 70, 7);\n"
           "  GUISetText('LevelTitle', 'Title', Title);\n"
           "  GUISetText('LevelTitle', 'Motto', Motto);\n" +
           toll +
           "  Mark := -1;\n"
           "  InputGetAction('NightClock', Mark);\n"
           "  if Mark < 0 then\n"
           "    EngineLoadMainScript('Data\\Scripts\\NightClock.pas');\n"
           "end.\n";
}
}

std::string LevelScriptSection(const std::string& level, const std::string& title)
{
    std::string motto;
    const char* opening = nullptr;
    for (const Motto& m : kMottos)
        if (level == m.Level)
            motto = m.Text, opening = m.Opening;
    // The line before "END}" is not part of the script.
    return "{?SCRIPT\nTitle card\nLevelScript\n" + TitleCard(title, motto, opening) + "\nEND}\n";
}

void WriteScripts(Output& out) { out.Text("Scripts/NightClock.pas", kNightClock); }
}
