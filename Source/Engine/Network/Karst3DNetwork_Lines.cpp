// The wire format's pure parts: line cutting, the login line and its fields, the password
// comparison and the log's view of peer text.
#include "Karst3DNetwork.h"

#include <algorithm>
#include <limits>

// Received bytes collect in Buffer until Next cuts them into lines, with Start and Scan carrying
// the position from call to call. LoginLine writes the length-prefixed fields that CheckLogin
// takes apart again through ReadLengthField, ending in PasswordsMatch. Append drops the bytes
// already returned and moves Scan back by the same amount, so a search in progress resumes at the
// same byte.
void TKarst3D_LineBuffer::Append(std::string_view data)
{
    if (Start > 0) {
        Buffer.erase(0, Start);
        Scan -= Start;
        Start = 0;
    }
    Buffer.append(data);
}

TKarst3D_LineBuffer::Result TKarst3D_LineBuffer::Next(std::string& line)
{
    const size_t end = Buffer.find("\r\n", Scan);
    if (end == std::string::npos) {
        // A CR at the very end may still meet its LF.
        Scan = std::max(Start, Buffer.empty() ? 0 : Buffer.size() - 1);
        // What waits is no line yet; once it fills the limit, its end can only pass it.
        return Buffer.size() - Start >= kNetMaxLineLength ? lrTooLong : lrNone;
    }
    const size_t length = end + 2 - Start;
    // Nothing is consumed here, so further calls keep returning lrTooLong until Clear.
    if (length > kNetMaxLineLength)
        return lrTooLong;
    line.assign(Buffer, Start, length);
    Start += length;
    Scan = Start;
    if (Start == Buffer.size())
        Clear();
    return lrLine;
}

void TKarst3D_LineBuffer::Clear()
{
    Buffer.clear();
    Start = 0;
    Scan = 0;
}

std::string LoginLine(const std::string& user, const std::string& password, const std::string& displayName,
                      const std::string& gameId)
{
    // The length lets a value hold "=" itself: the user "a=b" becomes "USER=3=a=b".
    auto field = [](const char* key, const std::string& value) {
        return key + std::to_string(value.size()) + "=" + value;
    };
    return "GAME" + field("USER=", user) + field("PASS=", password) + field("DNAME=", displayName) +
           field("GAMEID=", gameId) + "\r\n";
}

namespace
{
// Plain decimal digits within int32: no sign, blank or prefix.
bool ReadLength(std::string_view digits, int64_t& length)
{
    if (digits.empty())
        return false;
    length = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        length = length * 10 + (c - '0');
        // Checking after every digit keeps length small enough that the next multiplication by ten
        // cannot overflow, however many digits arrive.
        if (length > std::numeric_limits<int32_t>::max())
            return false;
    }
    return true;
}
}

int64_t ReadLengthField(std::string_view text, std::string& key, std::string& value)
{
    const size_t first = text.find('=');
    if (first == std::string_view::npos)
        return -1;
    const size_t second = text.find('=', first + 1);
    if (second == std::string_view::npos)
        return -1;
    const std::string_view digits = text.substr(first + 1, second - first - 1);
    int64_t length = 0;
    if (!ReadLength(digits, length))
        return -1;
    key.assign(text.substr(0, first));
    value.assign(text.substr(second + 1, static_cast<size_t>(length)));
    // Counts the characters really taken, so a cut value cannot send the caller past the end.
    // "USER=3=Bob" gives 3 + 4 + 1 + 2 = 10.
    return static_cast<int64_t>(value.size() + key.size() + digits.size() + 2);
}

int32_t CheckLogin(TKarst3D_ClientLogin& client, std::string_view text)
{
    client.LoggedIn = false;
    std::string gameId;
    std::string key;
    std::string value;
    // Every field read takes at least its two "=", so the loop ends. Unknown keys are skipped, a
    // repeated key overwrites the earlier value, and the record keeps what was read even when the
    // login fails.
    for (int64_t used = ReadLengthField(text, key, value); used >= 0; used = ReadLengthField(text, key, value)) {
        if (key == "USER")
            client.User = value;
        else if (key == "PASS")
            client.Pass = value;
        else if (key == "DNAME")
            client.DName = value;
        else if (key == "GAMEID")
            gameId = value;
        text.remove_prefix(static_cast<size_t>(used));
    }
    if (gameId != client.ExpectedGameId)
        return lgWrongGame;
    if (!client.RequiredPassword.empty() && !PasswordsMatch(client.Pass, client.RequiredPassword))
        return lgWrongPassword;
    if (client.User.empty() || client.DName.empty())
        return lgIncomplete;
    client.LoggedIn = true;
    return lgSuccess;
}

bool PasswordsMatch(std::string_view given, std::string_view required)
{
    // Also keeps the modulo below from dividing by zero.
    if (required.empty())
        return given.empty();
    // No early exit: every byte of the given text is compared, whatever matched before.
    unsigned difference = given.size() == required.size() ? 0u : 1u;
    // The index wraps when the given text is longer. "abab" against "ab" matches at every byte,
    // and only the size difference set beforehand rejects it.
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(required[i % required.size()]);
    return difference == 0;
}

std::string LogSafeText(std::string_view text)
{
    std::string safe(text);
    for (char& c : safe)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            c = ' ';
    return safe;
}
