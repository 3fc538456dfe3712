// The main window's raw events as form events for the GUI.
#include "Karst3DGUI.h"

#include <SDL2/SDL.h>

namespace
{
// The next code point of UTF-8 text, advancing index; U+FFFD for a broken sequence.
uint32_t NextCodePoint(std::string_view text, size_t& index)
{
    // The caller must pass index < text.size(). The lead byte is consumed even when it is invalid,
    // so a loop over the text always advances.
    auto lead = static_cast<uint8_t>(text[index++]);
    int32_t extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    if (extra < 0)
        return 0xFFFD;
    // The mask keeps the lead's payload bits. For E2 82 AC, extra is 2 and the mask 0x0F, leaving
    // 2; the next two bytes make it 0x82, then 0x20AC.
    uint32_t codePoint = extra == 0 ? lead : lead & (0x3Fu >> extra);
    for (int32_t i = 0; i < extra; ++i) {
        // The offending byte is not consumed, so decoding resumes with it as a new lead.
        if (index >= text.size() || (static_cast<uint8_t>(text[index]) & 0xC0) != 0x80)
            return 0xFFFD;
        codePoint = (codePoint << 6) | (static_cast<uint8_t>(text[index++]) & 0x3Fu);
    }
    return codePoint;
}

// Keys that type a control character on a desktop form.
int32_t ControlCharacter(SDL_Keycode key)
{
    switch (key) {
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_ESCAPE: return 27;
    default: return -1;
    }
}

bool Inside(float x, float y, float width, float height) { return x >= 0 && y >= 0 && x < width && y < height; }
}

std::string TKarst3D_GUIFormEvents::ToAnsi(std::string_view utf8)
{
    std::string bytes;
    for (size_t index = 0; index < utf8.size();) {
        int32_t byte = CodePointToAnsi(NextCodePoint(utf8, index));
        // Zero and negative results add nothing, so the output can be shorter than the input and
        // holds no NUL.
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
        // Only odd click counts arm a click: the second press of a double click does not, a third
        // does again.
        if (event.button.button == SDL_BUTTON_LEFT)
            LeftPressedInside = event.button.clicks % 2 == 1 && Inside(x, y, clientWidth, clientHeight);
        gui.MouseEvent(mkPress, x, y, clientWidth, clientHeight);
        return true;
    }
    case SDL_MOUSEBUTTONUP: {
        float x = float(event.button.x), y = float(event.button.y);
        if (event.button.button == SDL_BUTTON_LEFT) {
            // A click needs both the press and the release inside the client area. It is sent
            // before the release, with 0, 0 in place of the position.
            bool click = LeftPressedInside && Inside(x, y, clientWidth, clientHeight);
            // Cleared on every left release, so one press cannot give two clicks.
            LeftPressedInside = false;
            if (click)
                gui.MouseEvent(mkClick, 0, 0, clientWidth, clientHeight);
        }
        gui.MouseEvent(mkRelease, x, y, clientWidth, clientHeight);
        return true;
    }
    case SDL_TEXTINPUT:
        for (char character : ToAnsi(event.text.text))
            gui.KeyPress(character, 0);
        return true;
    case SDL_KEYDOWN: {
        int32_t character = ControlCharacter(event.key.keysym.sym);
        // Other keys are reported as unhandled; printable ones arrive as SDL_TEXTINPUT, so they
        // are not typed twice.
        if (character < 0)
            return false;
        gui.KeyPress(static_cast<char>(character), 0);
        return true;
    }
    default: return false;
    }
}
