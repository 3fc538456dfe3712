// The script tests' rig: an initialised headless engine over a scratch data folder, with
// scripts read from "{?SCRIPT" sections, and the log lines they write.
#pragma once

#include "EngineScope.h"
#include "Karst3DLog.h"
#include "Karst3DScripts.h"
#include "PlatformApplication.h"
#include "PlatformMessageBox.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

class ScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Karst3DLogForm().Clear();
        Engine->Initialize(nullptr, 800, 600, 32);
        Engine->ScriptsOnLoad = true;
    }
    void TearDown() override
    {
        Platform::Application::Instance().ClearTerminate();
        Karst3DLogForm().Clear();
    }

    // A "{?SCRIPT" section; the blank line before "END}" is the one the reader drops.
    static std::string Section(const std::string& name, const std::string& kind, const std::string& source)
    {
        return "{?SCRIPT\n" + name + "\n" + kind + "\n" + source + "\n\nEND}\n";
    }
    // A level script read from a section and started as after a map load.
    TKarst3D_Script* Level(const std::string& name, const std::string& source)
    {
        int32_t index = Scripts().LoadFromText(Section(name, "LevelScript", source));
        int32_t id = index >= 0 ? Scripts().Get(index)->GetID() : -1;
        Scripts().StartAll();
        return Scripts().Get(Scripts().IndexOfID(id)); // nullptr once the script deleted itself
    }
    TKarst3D_ScriptList& Scripts() { return *Engine->Scripts; }
    // The lines scripts wrote through Log, without the "LOG> (Script name): " part.
    std::vector<std::string> Said() const
    {
        std::vector<std::string> said;
        for (const std::string& line : Karst3DLogForm().Lines()) {
            size_t mark = line.find("): ");
            if (line.rfind("LOG> (Script ", 0) == 0 && mark != std::string::npos)
                said.push_back(line.substr(mark + 3));
        }
        return said;
    }
    bool Logged(const std::string& line) const
    {
        const auto& lines = Karst3DLogForm().Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    TestSupport::ScratchDir Data;
    Platform::ScopedRecordingMessageBoxes Boxes;
    EngineScope Engine{Data.Str()};
};
