// Key tables of the input module: display names of input codes, Windows virtual keys to
// input codes, and the fixed table between SDL scancodes and DirectInput key codes. Both
// numberings name physical key positions, so the table does not depend on the layout.
#include "VexelInput.h"

#include <SDL2/SDL_scancode.h>

#include <utility>

namespace
{
// Pairs an input code with its display text. Keys and mouse controls can share one table because
// their code ranges do not overlap.
struct NamedCode
{
    int32_t Code;
    // Points at a string literal, so the table owns nothing that needs freeing.
    const char* Name;
};

// clang-format off
constexpr NamedCode kKeyNames[] = {
    {0, "None"}, {1, "Esc"}, {2, "1"}, {3, "2"}, {4, "3"}, {5, "4"}, {6, "5"}, {7, "6"}, {8, "7"},
    {9, "8"}, {10, "9"}, {11, "0"}, {12, "-"}, {13, "="}, {14, "Backspace"}, {15, "Tab"},
    {16, "Q"}, {17, "W"}, {18, "E"}, {19, "R"}, {20, "T"}, {21, "Y"}, {22, "U"}, {23, "I"},
    {24, "O"}, {25, "P"}, {26, "["}, {27, "]"}, {28, "Enter"}, {29, "Left Ctrl"},
    {30, "A"}, {31, "S"}, {32, "D"}, {33, "F"}, {34, "G"}, {35, "H"}, {36, "J"}, {37, "K"},
    {38, "L"}, {39, ";"}, {40, "Apostrophe"}, {41, "Grave"}, {42, "Left Shift"}, {43, "Backslash"},
    {44, "Z"}, {45, "X"}, {46, "C"}, {47, "V"}, {48, "B"}, {49, "N"}, {50, "M"}, {51, ","},
    {52, "."}, {53, "/"}, {54, "Right Shift"}, {55, "NUM *"}, {56, "Left Alt"}, {57, "Space"},
    {58, "Caps Lock"}, {59, "F1"}, {60, "F2"}, {61, "F3"}, {62, "F4"}, {63, "F5"}, {64, "F6"},
    {65, "F7"}, {66, "F8"}, {67, "F9"}, {68, "F10"}, {71, "NUM 7"}, {72, "NUM 8"}, {73, "NUM 9"},
    {74, "NUM -"}, {75, "NUM 4"}, {76, "NUM 5"}, {77, "NUM 6"}, {78, "NUM +"}, {79, "NUM 1"},
    {80, "NUM 2"}, {81, "NUM 3"}, {82, "NUM 0"}, {83, "NUM ,"}, {86, "OEM_102"}, {87, "F11"},
    {88, "F12"}, {100, "F13"}, {101, "F14"}, {102, "F15"}, {156, "NUM Enter"}, {157, "Right Ctrl"},
    {161, "Calculator"}, {181, "NUM /"}, {183, "SysRQ"}, {184, "Right Alt"}, {199, "Home"},
    {200, "Up Arrow"}, {201, "Page Up"}, {203, "Left Arrow"}, {205, "Right Arrow"}, {207, "End"},
    {208, "Down Arrow"}, {209, "Page Down"}, {210, "Insert"}, {211, "Delete"},
    {2048, "Mouse X positive"}, {2049, "Mouse X negative"}, {2050, "Mouse Y positive"},
    {2051, "Mouse Y negative"}, {2052, "Mouse Z positive"}, {2053, "Mouse Z negative"},
    {2054, "Mouse X"}, {2055, "Mouse Y"}, {2056, "Mouse Z"}, {2057, "Mouse btn 1"},
    {2058, "Mouse btn 2"}, {2059, "Mouse btn 3"}, {2060, "Mouse btn 4"},
};
// clang-format on

// Virtual key -> input code. Punctuation follows the keys' positions on a German layout.
// clang-format off
constexpr std::pair<int32_t, int32_t> kVirtualKeys[] = {
    {8, 14}, {9, 15}, {12, 76}, {13, 28}, {16, 42}, {17, 29}, {18, 56}, {20, 58}, {27, 1}, {32, 57},
    {33, 201}, {34, 209}, {35, 207}, {36, 199}, {37, 203}, {38, 200}, {39, 205}, {40, 208},
    {45, 210}, {46, 211}, {48, 11},
    {65, 30}, {66, 48}, {67, 46}, {68, 32}, {69, 18}, {70, 33}, {71, 34}, {72, 35}, {73, 23},
    {74, 36}, {75, 37}, {76, 38}, {77, 50}, {78, 49}, {79, 24}, {80, 25}, {81, 16}, {82, 19},
    {83, 31}, {84, 20}, {85, 22}, {86, 47}, {87, 17}, {88, 45}, {89, 21}, {90, 44},
    {91, 219}, {92, 220}, {93, 221},
    {96, 82}, {97, 79}, {98, 80}, {99, 81}, {100, 75}, {101, 76}, {102, 77}, {103, 71}, {104, 72},
    {105, 73}, {106, 55}, {107, 78}, {109, 74}, {110, 83}, {111, 181},
    {122, 87}, {123, 88}, {144, 69}, {145, 70},
    {160, 42}, {161, 54}, {162, 29}, {163, 157}, {164, 56}, {165, 184},
    {186, 26}, {187, 27}, {188, 51}, {189, 53}, {190, 52}, {191, 43}, {192, 39}, {219, 12},
    {220, 41}, {221, 13}, {222, 40},
};
// clang-format on

// DirectInput key code <- SDL scancode. The first entry of a code is its main scancode;
// a few codes are fed by a second scancode as well.
// clang-format off
constexpr std::pair<int32_t, int32_t> kScancodes[] = {
    {1, SDL_SCANCODE_ESCAPE}, {2, SDL_SCANCODE_1}, {3, SDL_SCANCODE_2}, {4, SDL_SCANCODE_3},
    {5, SDL_SCANCODE_4}, {6, SDL_SCANCODE_5}, {7, SDL_SCANCODE_6}, {8, SDL_SCANCODE_7},
    {9, SDL_SCANCODE_8}, {10, SDL_SCANCODE_9}, {11, SDL_SCANCODE_0}, {12, SDL_SCANCODE_MINUS},
    {13, SDL_SCANCODE_EQUALS}, {14, SDL_SCANCODE_BACKSPACE}, {15, SDL_SCANCODE_TAB},
    {16, SDL_SCANCODE_Q}, {17, SDL_SCANCODE_W}, {18, SDL_SCANCODE_E}, {19, SDL_SCANCODE_R},
    {20, SDL_SCANCODE_T}, {21, SDL_SCANCODE_Y}, {22, SDL_SCANCODE_U}, {23, SDL_SCANCODE_I},
    {24, SDL_SCANCODE_O}, {25, SDL_SCANCODE_P}, {26, SDL_SCANCODE_LEFTBRACKET},
    {27, SDL_SCANCODE_RIGHTBRACKET}, {28, SDL_SCANCODE_RETURN}, {29, SDL_SCANCODE_LCTRL},
    {30, SDL_SCANCODE_A}, {31, SDL_SCANCODE_S}, {32, SDL_SCANCODE_D}, {33, SDL_SCANCODE_F},
    {34, SDL_SCANCODE_G}, {35, SDL_SCANCODE_H}, {36, SDL_SCANCODE_J}, {37, SDL_SCANCODE_K},
    {38, SDL_SCANCODE_L}, {39, SDL_SCANCODE_SEMICOLON}, {40, SDL_SCANCODE_APOSTROPHE},
    {41, SDL_SCANCODE_GRAVE}, {42, SDL_SCANCODE_LSHIFT}, {43, SDL_SCANCODE_BACKSLASH},
    {43, SDL_SCANCODE_NONUSHASH}, {44, SDL_SCANCODE_Z}, {45, SDL_SCANCODE_X},
    {46, SDL_SCANCODE_C}, {47, SDL_SCANCODE_V}, {48, SDL_SCANCODE_B}, {49, SDL_SCANCODE_N},
    {50, SDL_SCANCODE_M}, {51, SDL_SCANCODE_COMMA}, {52, SDL_SCANCODE_PERIOD},
    {53, SDL_SCANCODE_SLASH}, {54, SDL_SCANCODE_RSHIFT}, {55, SDL_SCANCODE_KP_MULTIPLY},
    {56, SDL_SCANCODE_LALT}, {57, SDL_SCANCODE_SPACE}, {58, SDL_SCANCODE_CAPSLOCK},
    {59, SDL_SCANCODE_F1}, {60, SDL_SCANCODE_F2}, {61, SDL_SCANCODE_F3}, {62, SDL_SCANCODE_F4},
    {63, SDL_SCANCODE_F5}, {64, SDL_SCANCODE_F6}, {65, SDL_SCANCODE_F7}, {66, SDL_SCANCODE_F8},
    {67, SDL_SCANCODE_F9}, {68, SDL_SCANCODE_F10}, {69, SDL_SCANCODE_NUMLOCKCLEAR},
    {70, SDL_SCANCODE_SCROLLLOCK}, {71, SDL_SCANCODE_KP_7}, {72, SDL_SCANCODE_KP_8},
    {73, SDL_SCANCODE_KP_9}, {74, SDL_SCANCODE_KP_MINUS}, {75, SDL_SCANCODE_KP_4},
    {76, SDL_SCANCODE_KP_5}, {77, SDL_SCANCODE_KP_6}, {78, SDL_SCANCODE_KP_PLUS},
    {79, SDL_SCANCODE_KP_1}, {80, SDL_SCANCODE_KP_2}, {81, SDL_SCANCODE_KP_3},
    {82, SDL_SCANCODE_KP_0}, {83, SDL_SCANCODE_KP_PERIOD}, {86, SDL_SCANCODE_NONUSBACKSLASH},
    {87, SDL_SCANCODE_F11}, {88, SDL_SCANCODE_F12}, {100, SDL_SCANCODE_F13},
    {101, SDL_SCANCODE_F14}, {102, SDL_SCANCODE_F15}, {156, SDL_SCANCODE_KP_ENTER},
    {157, SDL_SCANCODE_RCTRL}, {161, SDL_SCANCODE_CALCULATOR}, {181, SDL_SCANCODE_KP_DIVIDE},
    {183, SDL_SCANCODE_PRINTSCREEN}, {183, SDL_SCANCODE_SYSREQ}, {184, SDL_SCANCODE_RALT},
    {197, SDL_SCANCODE_PAUSE}, {199, SDL_SCANCODE_HOME}, {200, SDL_SCANCODE_UP},
    {201, SDL_SCANCODE_PAGEUP}, {203, SDL_SCANCODE_LEFT}, {205, SDL_SCANCODE_RIGHT},
    {207, SDL_SCANCODE_END}, {208, SDL_SCANCODE_DOWN}, {209, SDL_SCANCODE_PAGEDOWN},
    {210, SDL_SCANCODE_INSERT}, {211, SDL_SCANCODE_DELETE}, {219, SDL_SCANCODE_LGUI},
    {220, SDL_SCANCODE_RGUI}, {221, SDL_SCANCODE_APPLICATION},
};
// clang-format on
}

// Scans kKeyNames from the top and returns a copy of the first match. Code 0 is a real entry and
// gives "None", which differs from the empty text for an unlisted code. The names cover less than
// kScancodes: 69, 197 and 219 have a scancode but no name, and joystick codes are not listed
// either.
std::string KeyCodeToName(int32_t code)
{
    for (const NamedCode& entry : kKeyNames) {
        if (entry.Code == code)
            return entry.Name;
    }
    return {};
}

// Computes the two regular runs and looks up the rest in kVirtualKeys. The mapping cannot be
// reversed, since virtual keys may share a code: 16 and 160 both give 42, and 12 and 101 both give
// 76.
int32_t VirtualKeyToKeyCode(int32_t virtualKey)
{
    // 49 gives 2 and 57 gives 10. Digit 0 does not fit the run, because its virtual key 48 comes
    // before that of 1 while its code 11 comes after that of 9; the table holds it.
    if (virtualKey >= 49 && virtualKey <= 57) // digits 1..9
        return virtualKey - 47;
    // 112 gives 59 and 121 gives 68. The run ends at F10 because the code of F11 is 87, not 69, so
    // F11 and F12 are table pairs.
    if (virtualKey >= 112 && virtualKey <= 121) // F1..F10
        return virtualKey - 53;
    for (const auto& [key, code] : kVirtualKeys) {
        if (key == virtualKey)
            return code;
    }
    // Reached by virtual key 124, for example. KeyCodeToName shows this 0 as "None", and
    // FillKeyState never sets key 0, so an action bound to it does not fire from such a state.
    return 0;
}

// Reads kScancodes from its second member to its first. Two scancodes can give the same code:
// SDL_SCANCODE_BACKSLASH and SDL_SCANCODE_NONUSHASH both return 43.
int32_t ScancodeToKeyCode(int32_t scancode)
{
    for (const auto& [code, sdl] : kScancodes) {
        if (sdl == scancode)
            return code;
    }
    return 0;
}

// The first pair with the code wins, so the order of pairs sharing a code matters. A round trip
// can change the scancode: SDL_SCANCODE_SYSREQ gives 183, and 183 gives back
// SDL_SCANCODE_PRINTSCREEN.
int32_t KeyCodeToScancode(int32_t code)
{
    for (const auto& [dik, sdl] : kScancodes) {
        if (dik == code)
            return sdl;
    }
    // SDL uses 0 for its unknown scancode, so this result cannot be mistaken for a real key.
    return 0;
}

// Fills a DirectInput key state from SDL's keyboard state array (one byte per scancode).
void FillKeyState(const uint8_t* sdlState, int sdlCount, TKeyState& keys)
{
    // The loop below only sets keys and never clears one, so a key let go since the last fill
    // would stay down without this.
    keys.fill(0);
    for (const auto& [code, sdl] : kScancodes) {
        // The bound keeps a short array from being read past its end; keys beyond it count as up.
        // Where two scancodes feed one code, either is enough, since an idle second one does not
        // undo the first. The highest code in the table is 221, which fits the 256 entries.
        if (sdl < sdlCount && sdlState[sdl] != 0)
            keys[static_cast<size_t>(code)] = 0x80;
    }
}

// Writes input codes as used in kKeyNames, not scancodes or virtual keys. TKeyboard's constructor
// calls it, so each keyboard object starts with these values.
void DefaultKeyAssigns(TKeyAssigns& assigns)
{
    // Slots 7 to 29 get no key below and keep this 0, the code named "None".
    assigns.fill(0);
    assigns[0] = 200; // Up Arrow
    assigns[1] = 208; // Down Arrow
    assigns[2] = 203; // Left Arrow
    assigns[3] = 205; // Right Arrow
    assigns[4] = 57;  // Space
    assigns[5] = 29;  // Left Ctrl
    assigns[6] = 28;  // Enter
    // Esc and Left Alt take the last two of the 32 slots, so a smaller kKeyAssignCount would put
    // these writes out of bounds.
    assigns[30] = 1;  // Esc
    assigns[31] = 56; // Left Alt
}
