// The script list: the "{?SCRIPT" section, the post-load start, the per-frame RUN, the
// log and error lines, files, and scripts that clear or load the engine while they run.
#include "HeapMeter.h"
#include "Karst3DEngine.h"
#include "Karst3DInterpreter.h"
#include "ScriptTestSupport.h"

using Lines = std::vector<std::string>;

TEST_F(ScriptTest, SectionLinesNameKindAndSource)
{
    // Header, name, kind, two source lines, the dropped line, END}.
    int32_t index = Scripts().LoadFromText("{?SCRIPT\nintro\nlevelSCRIPT\nbegin\nend.\nbegin Log('x') end.\nEND}\n");
    // LoadFromText returns the list index of the new script, or -1 when the section gives none.
    ASSERT_EQ(index, 0);
    TKarst3D_Script* script = Scripts().Get(0);
    EXPECT_EQ(script->GetName(), "intro");
    EXPECT_EQ(script->Kind, skLevel);
    EXPECT_EQ(script->GetState(), ssNew); // not compiled by the reader
    // The last line before END} is not part of the source. Here that drops the Log('x') line, and
    // the sections below that need all their code put an empty line there.
    EXPECT_EQ(script->ScriptComponent->GetSource(), "begin\nend.\n");
    EXPECT_LT(script->GetID(), 999999);

    EXPECT_EQ(Scripts().LoadFromText("{?SCRIPT\nother\nother\nbegin Log('never') end.\n\nEND}\n"), 1);
    EXPECT_EQ(Scripts().Get(1)->Kind, skOther);
    EXPECT_EQ(Scripts().LoadFromText("{?SCRIPT\nshort\nLevelScript\nEND}\n"), -1); // four lines: no script
    EXPECT_EQ(Scripts().Count(), 2);
    // The section of four lines is skipped quietly, unlike the one of two lines in the next test,
    // which shows an error box.
    EXPECT_TRUE(Boxes.Shown.empty());

    // StartAll compiles both scripts but runs only the one of kind skLevel.
    Scripts().StartAll();
    EXPECT_EQ(Scripts().Get(0)->GetState(), ssRunning);
    EXPECT_EQ(Scripts().Get(1)->GetState(), ssCompiled); // compiled, its main body never run
    EXPECT_TRUE(Said().empty());
}

TEST_F(ScriptTest, TwoLineSectionIsACriticalErrorAndTheLoadGoesOn)
{
    // The section has only its header and END}. The MAPINFO section behind it is there to give the
    // load something to go on with, and the map still counts as loaded.
    EXPECT_TRUE(Engine->LoadMapFromText("Karst3D v0.9 (DX9.2006)\n{?SCRIPT\nEND}\n{?MAPINFO\nmapname=After\nEND}\n",
                                        "two.map"));
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text, "Critical error: Error loading script data");
    EXPECT_EQ(Scripts().Count(), 0);
    EXPECT_TRUE(Logged("LOG> Map file loaded: two.map"));
}

TEST_F(ScriptTest, RunIsCalledEveryFrameUntilItReturnsZero)
{
    // The main body sets Seen once, before the first RUN. The prefix in each logged line shows
    // that globals keep their values from frame to frame.
    TKarst3D_Script* script = Level("counter", "var Calls: Integer; Seen: string;\n"
                                               "function Run(dt: Single): Integer;\n"
                                               "begin Inc(Calls); Log(Seen + IntToStr(Calls)); if Calls < 4 then "
                                               "Result := 1 else Result := 0 end;\n"
                                               "begin Seen := 'frame '; end.");
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(script->HasRun);
    // Six updates for four calls: the fourth RUN returns 0, the script becomes ssFinished and the
    // last two updates pass it by.
    for (int frame = 0; frame < 6; ++frame)
        Scripts().Update(0.0125f);
    EXPECT_EQ(Said(), (Lines{"frame 1", "frame 2", "frame 3", "frame 4"}));
    EXPECT_EQ(script->GetState(), ssFinished);
}

TEST_F(ScriptTest, RunIsFoundInAnyCaseAndOnlyWithItsSignature)
{
    struct Case
    {
        const char* Header;
        bool HasRun;
    };
    // The parameter may be Single or Double and may be const, and LongInt counts as Integer. A var
    // or Integer parameter, a Boolean result or a procedure does not make a RUN.
    const Case cases[] = {
        {"function run(dt: Single): Integer;", true},   {"function RUN(const t: Double): LongInt;", true},
        {"function Run(dt: Single): Boolean;", false},  {"function Run(var dt: Single): Integer;", false},
        {"function Run(dt: Integer): Integer;", false}, {"procedure Run(dt: Single);", false},
    };
    for (const Case& c : cases) {
        TKarst3D_Script* script = Level("r", std::string(c.Header) + " begin end; begin end.");
        // A Run with another signature is no compile error. It is an ordinary routine that the
        // frame loop does not call.
        ASSERT_NE(script, nullptr) << c.Header;
        EXPECT_EQ(script->HasRun, c.HasRun) << c.Header;
        EXPECT_EQ(script->GetState(), ssRunning) << c.Header; // without RUN it stays running, at no cost
        Scripts().Clear(true);
    }
}

TEST_F(ScriptTest, RunTimeErrorsGiveTheErrorStateAndTheNextLoadRunsAgain)
{
    // z is 0 at the start of the run, so the division fails after 'body' is logged. Column 43,
    // counted from 1, is the div operator and not the start of the statement.
    TKarst3D_Script* script = Level("s", "var z: Integer; begin Log('body'); z := 1 div z; end.");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->GetState(), ssError);
    EXPECT_TRUE(Logged("ERROR> Runtime error in script \"s\""));
    EXPECT_TRUE(Logged("LOG> Script \"s\", line 1, col 43: division by zero"));
    // An update does not revive a script in the error state. Only StartAll does, which is why
    // 'body' is logged twice in all.
    Scripts().Update(0.01f);
    EXPECT_EQ(script->GetState(), ssError);
    Scripts().StartAll(); // the next map load compiles and runs it again
    EXPECT_EQ(Said(), (Lines{"body", "body"}));

    // An error in RUN is handled the same way, and the frame goes on.
    TKarst3D_Script* framed =
        Level("f", "function Run(dt: Single): Integer; begin Result := StrToInt('x') end; begin end.");
    ASSERT_NE(framed, nullptr);
    // Empties the log so that the error line found below comes from this frame.
    Karst3DLogForm().Clear();
    EXPECT_NO_THROW(Engine->Frame(0.01f));
    EXPECT_EQ(framed->GetState(), ssError);
    EXPECT_TRUE(Logged("ERROR> Runtime error in script \"f\""));
    // The flag has to be reset although a script failed in the middle of the frame, or the engine
    // would still count itself as inside it.
    EXPECT_FALSE(Engine->InFrame);
}

TEST_F(ScriptTest, ClearMapKeepsOnlyTheMainScripts)
{
    Data.Write("Main.pas", "function Run(dt: Single): Integer; begin Result := 1 end; begin Log('main') end.");
    Level("a", "begin end.");
    Level("b", "begin end.");
    TKarst3D_Script* main = Scripts().Get(Scripts().Add("Main.pas"));
    // The second argument makes it a main script, the kind that ClearMap leaves in place. Loading
    // also runs its body, which logs 'main'.
    ASSERT_TRUE(main->LoadFromFile("Main.pas", true));
    EXPECT_EQ(main->Kind, skMain);
    Level("c", "begin end.");
    // The ID is kept because the index does not last: the script is third in the list now and
    // first once the level scripts are gone.
    int32_t mainID = main->GetID();
    Engine->ClearMap();
    ASSERT_EQ(Scripts().Count(), 1);
    EXPECT_EQ(Scripts().IndexOfID(mainID), 0);
    EXPECT_EQ(Scripts().Get(0)->GetState(), ssRunning);
    Scripts().StartAll(); // main scripts are not started again after a load
    EXPECT_EQ(Said(), (Lines{"main"}));
}

TEST_F(ScriptTest, LoadFromFile)
{
    Karst3DLogForm().Clear();
    // The entry is added first and filled by LoadFromFile. A missing file logs nothing here and
    // leaves the entry at its first kind and state.
    TKarst3D_Script* missing = Scripts().Get(Scripts().Add("Nope.pas"));
    EXPECT_FALSE(missing->LoadFromFile("Nope.pas", false));
    EXPECT_TRUE(Karst3DLogForm().Lines().empty());
    EXPECT_EQ(missing->Kind, skOther);
    EXPECT_EQ(missing->GetState(), ssNew);

    // Windows names: any letter case, backslashes; CR LF lines and a byte-order mark.
    Data.Write("Scripts/Good.pas", "\xEF\xBB\xBF"
                                   "begin\r\n  Log('good');\r\nend.\r\n");
    TKarst3D_Script* good = Scripts().Get(Scripts().Add("good"));
    // The script keeps the name it was added with. The path finds Good.pas whatever its letter
    // case, and the log line repeats it as it was asked for.
    EXPECT_TRUE(good->LoadFromFile("scripts\\GOOD.pas", false));
    EXPECT_EQ(good->Kind, skLevel);
    EXPECT_EQ(good->GetState(), ssRunning);
    EXPECT_TRUE(Logged("LOG> Script loaded: scripts\\GOOD.pas"));

    Data.Write("Bad.pas", "begin\n  x := 1;\nend.\n");
    TKarst3D_Script* bad = Scripts().Get(Scripts().Add("Bad.pas"));
    EXPECT_FALSE(bad->LoadFromFile("Bad.pas", false));
    EXPECT_TRUE(Logged("LOG> Script loaded: Bad.pas"));
    EXPECT_TRUE(Logged("LOG> Error in script: line 2, col 3: unknown identifier 'x'"));
    EXPECT_EQ(bad->GetState(), ssNew);
}

// The re-entrant cases: under the address sanitizer these prove no script outlives its use.
TEST_F(ScriptTest, AScriptThatClearsTheEngineRunsNoFurther)
{
    TKarst3D_Script* body = Level("body", "begin Log('before'); EngineClear; Log('after'); end.");
    EXPECT_EQ(body, nullptr); // gone from the list, and freed once its run returned
    EXPECT_EQ(Scripts().Count(), 0);

    Level("frame", "function Run(dt: Single): Integer; begin Log('run'); EngineClear; Log('late'); Result := 1 end; "
                   "begin end.");
    Level("next", "function Run(dt: Single): Integer; begin Log('next'); Result := 1 end; begin end.");
    // The first script clears the list while Update is walking it. 'next' must not run in this
    // pass, and the second update finds an empty list.
    Scripts().Update(0.01f);
    Scripts().Update(0.01f);
    EXPECT_EQ(Said(), (Lines{"before", "run"}));
    EXPECT_EQ(Scripts().Count(), 0);
}

TEST_F(ScriptTest, AScriptThatLoadsAMapIsNotRecompiledWhileItRuns)
{
    Data.Write("Next.map",
               "Karst3D v0.9 (DX9.2006)\n" + Section("nested", "LevelScript", "begin Log('nested runs') end."));
    // The map load starts the scripts of the list from inside this one's main body. If it were
    // started again, n would be reset and the load would repeat. "still 10" and a single 'loaded'
    // show that it is passed over.
    TKarst3D_Script* loader =
        Level("loader", "var n: Integer;\n"
                        "function Run(dt: Single): Integer; begin Inc(n); Log('run ' + IntToStr(n));"
                        " Result := 1 end;\n"
                        "begin n := 10; if EngineLoadMap('next.MAP') then Log('loaded'); "
                        "Log('still ' + IntToStr(n)); end.");
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(Said(), (Lines{"nested runs", "loaded", "still 10"}));
    EXPECT_EQ(loader->GetState(), ssRunning);
    EXPECT_TRUE(loader->HasRun);
    Scripts().Update(0.01f);
    // The body left n at 10, so the first RUN counts to 11.
    EXPECT_EQ(Said().back(), "run 11"); // its globals survived the nested start
    EXPECT_EQ(Scripts().Count(), 2);

    // A map that a script loads may clear the engine, the loading script included.
    Data.Write("Wipe.map", "Karst3D v0.9 (DX9.2006)\n" + Section("wiper", "LevelScript", "begin EngineClear end."));
    // The script 'wiper' clears the list while 'victim' still waits for EngineLoadMap to return,
    // so the line after that call must not run.
    Level("victim", "begin EngineLoadMap('Wipe.map'); Log('never'); end.");
    EXPECT_EQ(Scripts().Count(), 0);
    Lines said = Said();
    EXPECT_EQ(std::count(said.begin(), said.end(), "never"), 0);
}

TEST_F(ScriptTest, StartAllCopesWithScriptsAddedAndDeletedOnTheWay)
{
    Data.Write("Extra.pas", "begin Log('extra') end.");
    // LoadFromText only adds scripts, so all three wait for StartAll. 'extra' is logged first
    // because the file's body runs inside EngineLoadScript, before the adder's own Log.
    Scripts().LoadFromText(Section("adder", "LevelScript", "begin EngineLoadScript('Extra.pas'); Log('adder') end."));
    Scripts().LoadFromText(Section("clearer", "LevelScript", "begin EngineClear; end."));
    Scripts().LoadFromText(Section("late", "LevelScript", "begin Log('late') end."));
    Scripts().StartAll();
    // 'late' is missing because the second script empties the list before its turn, and StartAll
    // has to notice that its list has shrunk.
    EXPECT_EQ(Said(), (Lines{"extra", "adder"}));
    EXPECT_EQ(Scripts().Count(), 0);
}

TEST_F(ScriptTest, AMapWhoseScriptLoadsItAgainEndsAtTheNestingLimit)
{
    Data.Write("Loop.map", "Karst3D v0.9 (DX9.2006)\n" +
                               Section("looper", "LevelScript", "begin EngineLoadMap('Loop.map'); Log('back') end."));
    // Each run loads the map again and so starts another looper inside itself. The outer load
    // still reports success, as the refused start is an error of that one script.
    EXPECT_TRUE(Engine->LoadMap("Loop.map"));
    Lines said = Said();
    EXPECT_EQ(said.size(), static_cast<size_t>(TKarst3D_ScriptList::kMaxNesting));
    EXPECT_TRUE(Logged("LOG> Script \"looper\", line 0, col 0: scripts nested too deeply"));
    // Each level has to give its count back, the refused one included, or later scripts would have
    // less room to nest.
    EXPECT_EQ(Engine->Scripts->Nesting, 0);
}

// A RUN that loads its own map adds a fresh running copy of itself at each load. A frame
// runs only the scripts that were there when it began, and only its first map load goes
// ahead: one load a frame, one more script a frame until the list is full, at most one
// line a frame for each kind of refusal, and memory flat from then on. The script sections
// read are counted (and no longer read after 1,000, so frames that multiply their loads
// fail instead of running on).
TEST_F(ScriptTest, AScriptThatLoadsItsMapFromRunLoadsItOnceAFrame)
{
    constexpr int kCap = 100;
    Scripts().MaxScripts = kCap;
    int loads = 0;
    Engine->SetSectionReader(msScript, [this, &loads](const std::string& text) {
        if (++loads <= 1000)
            Scripts().LoadFromText(text);
    });
    Data.Write("Again.map", "Karst3D v0.9 (DX9.2006)\n" +
                                Section("again", "LevelScript",
                                        "function Run(dt: Single): Integer; begin EngineLoadMap('Again.map'); "
                                        "Result := 1 end; begin end."));
    ASSERT_TRUE(Engine->LoadMap("Again.map"));
    size_t heapAtCap = 0;
    for (int frame = 1; frame <= 3 * kCap; ++frame) {
        Karst3DLogForm().Clear();
        loads = 0;
        Scripts().Update(0.01f);
        ASSERT_EQ(loads, 1) << "frame " << frame;
        ASSERT_EQ(Scripts().Count(), std::min(frame + 1, kCap)) << "frame " << frame;
        Lines errors, expected;
        for (const std::string& line : Karst3DLogForm().Lines())
            if (line.rfind("ERROR> ", 0) == 0)
                errors.push_back(line);
        if (frame >= kCap)
            expected.push_back("ERROR> List full at 100 for scripts: 1 refused");
        if (frame >= 2)
            expected.push_back("ERROR> Map Again.map not loaded: a map was already loaded from a script this frame");
        ASSERT_EQ(errors, expected) << "frame " << frame;
        if (frame == 2 * kCap)
            heapAtCap = HeapInUse();
    }
    EXPECT_LT(HeapInUse(), heapAtCap + 256 * 1024);
}

// A map's script that does not compile says so, naming the script, when the load starts it;
// the script a missing file left behind (no source) stays silent.
TEST_F(ScriptTest, ASectionThatDoesNotCompileLogsAnErrorNamingIt)
{
    EXPECT_FALSE(Scripts().Get(Scripts().Add("Missing.pas"))->LoadFromFile("Missing.pas", false));
    EXPECT_TRUE(Engine->LoadMapFromText("Karst3D v0.9 (DX9.2006)\n" +
                                            Section("broken", "LevelScript", "begin\n  x := 1;\nend.") +
                                            Section("fine", "LevelScript", "begin Log('fine') end."),
                                        "broken.map"));
    Lines errors;
    for (const std::string& line : Karst3DLogForm().Lines())
        if (line.rfind("ERROR> ", 0) == 0)
            errors.push_back(line);
    EXPECT_EQ(errors, Lines{"ERROR> Error in script \"broken\": line 2, col 3: unknown identifier 'x'"});
    EXPECT_EQ(Scripts().Get(1)->GetState(), ssNew);
    EXPECT_EQ(Said(), Lines{"fine"});
}

// The strings and dynamic arrays one script holds together stay under 256 MiB: past it the
// script ends with "out of memory" at its line, and the next script runs as before.
TEST_F(ScriptTest, StringsAndArraysPastTheMemoryBudgetEndTheScript)
{
    struct Case
    {
        const char* Source;
        const char* Error;
    };
    const Case cases[] = {
        {"var a: array[0..199] of string; i: Integer;\nbegin\n  for i := 0 to 199 do\n"
         "    SetLength(a[i], 8 * 1024 * 1024);\n  Log('held');\nend.",
         "LOG> Script \"hog\", line 4, col 5: out of memory"},
        {"var s: array[0..15] of string; a: array[0..99] of array of Integer; i: Integer;\nbegin\n"
         "  for i := 0 to 15 do SetLength(s[i], 8 * 1024 * 1024);\n  for i := 0 to 99 do\n"
         "    SetLength(a[i], 1024 * 1024);\n  Log('held');\nend.",
         "LOG> Script \"hog\", line 5, col 5: out of memory"},
    };
    for (const Case& c : cases) {
        Karst3DLogForm().Clear();
        TKarst3D_Script* hog = Level("hog", c.Source);
        ASSERT_NE(hog, nullptr);
        EXPECT_EQ(hog->GetState(), ssError);
        EXPECT_TRUE(Logged(c.Error)) << c.Source;
        EXPECT_TRUE(Said().empty());
        Scripts().Clear(true);
    }
    Level("next", "var s: string; begin SetLength(s, 16 * 1024 * 1024); Log('next ' + IntToStr(Length(s))) end.");
    EXPECT_EQ(Said(), Lines{"next 16777216"});
}

// A map of 10,001 tiny level scripts that run every frame: the list takes 10,000 of them,
// and one that idles holds its program and a small stack, not a large one.
TEST_F(ScriptTest, ScriptsOfAMapFillTheListToItsBoundAndIdleInLittleMemory)
{
    constexpr int kSections = TKarst3D_ScriptList::kMaxScripts + 1;
    std::string map = "Karst3D v0.9 (DX9.2006)\n";
    for (int i = 0; i < kSections; ++i)
        map += Section("idle" + std::to_string(i), "LevelScript",
                       "function Run(dt: Single): Integer; begin Result := 1 end; begin end.");
    const size_t before = HeapInUse();
    ASSERT_TRUE(Engine->LoadMapFromText(map, "idle.map"));
    Scripts().Update(0.01f);
    const size_t perScript = (HeapInUse() - before) / TKarst3D_ScriptList::kMaxScripts;
    EXPECT_EQ(Scripts().Count(), TKarst3D_ScriptList::kMaxScripts);
    EXPECT_EQ(Scripts().Get(0)->GetState(), ssRunning);
    EXPECT_TRUE(Logged("ERROR> List full at 10000 for scripts: 1 refused"));
    EXPECT_LT(perScript, 64u * 1024) << "bytes per idle script";
    RecordProperty("BytesPerIdleScript", std::to_string(perScript));
}
