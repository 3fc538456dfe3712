{ The night clock: while a level is played (its heads-up display is up), how long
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
