{ A level script's per-frame work. }
var
  t: Single;
  x, y, z: Single;
  axis: Integer;

function Run(dt: Single): Integer;
begin
  t := t + dt;
  CameraGetPosition(x, y, z);
  if InputGetAction('Fire', axis) and (axis > 0) then
    Log(GUIGetText('Hud', 'Label') + FloatToStr(Sin(t) * x));
  repeat
    axis := axis - 1;
  until axis <= 0;
  while t > 10 do
    t := t - 10;
  if t > 5 then
    EngineClear;
  Result := 1;
end;

begin
  t := 0;
end.
