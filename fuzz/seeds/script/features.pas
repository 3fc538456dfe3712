program features;
type
  TColor = (Red, Green, Blue);
  TPoint = record X, Y: Single; Name: string; end;
const
  Primes: array[0..3] of Integer = (2, 3, 5, 7);
var
  Points: array[0..3] of TPoint;
  Names: array of string;
  Colors: set of TColor;
  i, n: Integer;
  s: string;

function Twice(const p: TPoint): TPoint;
begin
  Result := p;
  Result.X := p.X * 2;
end;

procedure Bump(var k: Integer; by: Integer);
begin
  Inc(k, by);
end;

begin
  for i := 0 to High(Points) do
  begin
    Points[i].X := i * 1.5;
    Points[i].Name := 'p' + IntToStr(i);
    Points[i] := Twice(Points[i]);
  end;
  SetLength(Names, 3);
  Names[0] := Copy('abcdef', 2, 3);
  Colors := [Red, Blue];
  Include(Colors, Green);
  n := 0;
  Bump(n, Primes[2]);
  case n of
    0..4: s := 'small';
    5: s := 'five';
  else
    s := 'big';
  end;
  try
    n := StrToInt(s);
  except
    on E: Exception do Log(E.Message);
  end;
  Log(Format('%d %s %.2f', [n, s, Points[3].X]));
end.
