// Script source: the compile must end in a program or one message, and a run of the main
// body and of RUN with a small budget must end in success, an error or a stop, whatever
// the bytes.
#include "Karst3DInterpreter.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TKarst3D_Interpreter script;
    script.SetSource(std::string(reinterpret_cast<const char*>(data), size));
    script.SetBudget(200'000);
    script.OnCompile = [](TKarst3D_Interpreter& s) {
        s.RegisterRoutine("procedure Log(s : string);", [](TKarst3D_ScriptCall& call) { (void)call.String(0); });
        s.RegisterRoutine("procedure CameraGetPosition(var x, y, z : single);", [](TKarst3D_ScriptCall& call) {
            call.SetSingle(0, 1);
            call.SetSingle(1, 2);
            call.SetSingle(2, 3);
        });
        s.RegisterRoutine("function InputGetAction(Action : string; var Axis: integer): boolean;",
                          [](TKarst3D_ScriptCall& call) {
                              call.SetInteger(1, static_cast<int64_t>(call.String(0).size()));
                              call.ReturnBoolean(true);
                          });
        s.RegisterRoutine("function  GUIGetText(Window, Component: string): String;", [](TKarst3D_ScriptCall& call) {
            call.ReturnString(std::string(call.String(0)) + std::string(call.String(1)));
        });
        s.RegisterRoutine("procedure EngineClear", [&s](TKarst3D_ScriptCall&) { s.RequestStop(); });
    };
    if (!script.Compile())
        return 0;
    script.RunMain();
    int32_t run = script.FindFunction("run");
    if (run < 0)
        return 0;
    TKarst3D_RoutineHeader header = script.FunctionHeader(run);
    std::vector<TKarst3D_ScriptValue> args(header.Params.size());
    for (size_t i = 0; i < args.size(); ++i) {
        args[i].Real = 0.0125;
        args[i].Integer = static_cast<int64_t>(i);
        args[i].Text = "arg";
    }
    TKarst3D_ScriptValue result;
    for (int frame = 0; frame < 3; ++frame)
        script.Call(run, args, &result);
    return 0;
}
