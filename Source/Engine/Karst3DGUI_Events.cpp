// The main window's raw events as form events for the GUI.
#include "Karst3DGUI.h"

#include <SDL2/SDL.h>

namespace
{
// The code points of the Windows-1252 bytes 0x80 to 0x9F; 0 where the code page has none.
constexpr uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The byte for a code point, or -1.
int32_t AnsiByte(uint32_t codePoint)
{
    // ASCII and 0xA0 to 0xFF have the same number in Windows-1252 and Unicode. Code points 0x80 to
    // 0x9F do not, and as the table lacks them too they give -1.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<int32_t>(codePoint);
    for (int32_t i = 0; i < 32; ++i)
        if (kCp1252High[i] != 0 && kCp1252High[i] == codePoint)
            return 0x80 + i;
    return -1;
}

// The next code point of UTF-8 text, advancing index; U+FFFD for a broken sequence.
uint32_t NextCodePoint(std::string_view text, size_t& index)
{
    auto lead = static_cast<uint8_t>(text[index++]);
    // The lead's top bits tell how many bytes follow: 110 means one, 1110 two, 11110 three. A
    // stray continuation byte (10) matches none of them and gives -1.
    int32_t extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    if (extra < 0)
        return 0xFFFD;
    uint32_t codePoint = extra == 0 ? lead : lead & (0x3Fu >> extra);
    for (int32_t i = 0; i < extra; ++i) {
        if (index >= text.size() || (static_cast<uint8_t>(text[index]) & 0xC0) != 0x80)
            return 0xFFFD;
        // Each continuation byte adds six bits. For C3 A9 the lead leaves 3, and 3 * 64 + 0x29 is
        // 0xE9.
        codePoint = (codePoint << 6) | (static_cast<uint8_t>(text[index++]) & 0x3Fu);
    }
    return codePoint;
}

// Keys that type a control character on a desktop form.
int32_t ControlCharacter(SDL_Keycode key)
{
    // SDL reports these keys as key presses rather than as text, so their characters are made
    // here. Both Enter keys give 13.
    switch (key) {
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_ESCAPE: return 27;
    default: return -1;
    }
}

// The right and bottom edges are outside: at width 800, x 799 is inside and 800 is not.
bool Inside(float x, float y, float width, float height) { return x >= 0 && y >= 0 && x < width && y < height; }
}

std::string TKarst3D_GUIFormEvents::ToAnsi(std::string_view utf8)
{
    std::string bytes;
    for (size_t index = 0; index < utf8.size();) {
        // A broken sequence arrives as U+FFFD, which has no byte, so it is dropped like any other
        // character outside the code page.
        int32_t byte = AnsiByte(NextCodePoint(utf8, index));
        if (byte > 0)
            bytes += static_cast<char>(byte);
    }
    return bytes;
}

bool TKarst3D_GUIFormEvents::Handle(TKarst3D_GUI& gui, const SDL_Event& event, float clientWidth, float clientHeight)
{
    switch (event.type) {
    case SDL_MOUSEMOTION:
        gui.MouseEvent(mkMove, float(event.motion.x), float(event.motion.y), clientWidth, clientHeight);
        return true;
    case SDL_MOUSEBUTTONDOWN: {
        float x = float(event.button.x), y = float(event.button.y);
        if (event.button.button == SDL_BUTTON_LEFT)
            LeftPressedInside = event.button.clicks % 2 == 1 && Inside(x, y, clientWidth, clientHeight);
        gui.MouseEvent(mkPress, x, y, clientWidth, clientHeight);
        return true;
    }
    case SDL_MOUSEBUTTONUP: {
        float x = float(event.button.x), y = float(event.button.y);
        if (event.button.button == SDL_BUTTON_LEFT) {
            bool click = LeftPressedInside && Inside(x, y, clientWidth, clientHeight);
            LeftPressedInside = false;
            if (click)
                gui.MouseEvent(mkClick, 0, 0, clientWidth, clientHeight);
        }
        gui.MouseEvent(mkRelease, x, y, clientWidth, clientHeight);
        return true;
    }
    case SDL_TEXTINPUT:
        // One text event can hold several characters; each becomes its own KeyPress, in order,
        // with virtual key 0.
        for (char character : ToAnsi(event.text.text))
            gui.KeyPress(character, 0);
        return true;
    case SDL_KEYDOWN: {
        int32_t character = ControlCharacter(event.key.keysym.sym);
        // False tells the caller that the GUI was not given this event.
        if (character < 0)
            return false;
        gui.KeyPress(static_cast<char>(character), 0);
        return true;
    }
    default: return false;
    }
}
