// Message boxes behind one sink: SDL's message box where a display exists, standard error
// where none does, and a recording sink for tests (no test may block on a box). SDL shows
// its box from a child process (X11) or through a helper program (Wayland); such processes
// are bound to ours, so a box never outlives the game, however the game ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Platform
{
enum class MessageBoxKind
{
    mkError,
    mkWarning,
    mkInformation
};
enum class MessageBoxButtons
{
    mbOk,
    mbOkCancel
};

struct MessageBoxRequest
{
    std::string Caption;
    std::string Text;
    MessageBoxKind Kind = MessageBoxKind::mkError;
    MessageBoxButtons Buttons = MessageBoxButtons::mbOk;
};

class MessageBoxSink
{
public:
    virtual ~MessageBoxSink() = default;
    // Shows the box and returns when the user has closed it.
    virtual void Show(const MessageBoxRequest& request) = 0;
};

// Shows a box through the current sink.
void ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxKind kind = MessageBoxKind::mkError,
                    MessageBoxButtons buttons = MessageBoxButtons::mbOk);

// Installs a sink (nullptr restores the default); returns the previous one. Not owned.
MessageBoxSink* SetMessageBoxSink(MessageBoxSink* sink);

// Runs show; every process it starts is killed when this process ends (the default sink
// shows SDL's box through it).
void RunBoundToProcess(const std::function<void()>& show);

// Keeps every request instead of showing it.
class RecordingMessageBoxSink : public MessageBoxSink
{
public:
    void Show(const MessageBoxRequest& request) override { Shown.push_back(request); }
    std::vector<MessageBoxRequest> Shown;
};

// Installs a recording sink for the lifetime of the object.
class ScopedRecordingMessageBoxes : public RecordingMessageBoxSink
{
public:
    ScopedRecordingMessageBoxes() : Previous(SetMessageBoxSink(this)) {}
    ~ScopedRecordingMessageBoxes() override { SetMessageBoxSink(Previous); }
    ScopedRecordingMessageBoxes(const ScopedRecordingMessageBoxes&) = delete;
    ScopedRecordingMessageBoxes& operator=(const ScopedRecordingMessageBoxes&) = delete;

private:
    MessageBoxSink* Previous;
};
}
