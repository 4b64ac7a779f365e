// The console socket's wire protocol, shared by the door (pc/socket_console)
// and the sysop's tools (sysop/: attach, nodes, watch).
//
// A raw client (socat and the like) sends nothing but the sysop's keys and
// gets nothing but the screen: the door draws the whole screen once it has
// decided the client is raw (its first byte is not a message, or no byte
// came within kAnnounceMs), then the changes and the bell. A second raw
// client while a sysop is attached is told so (SocketConsole::kRefusal) and
// closed.
//
// Every other client announces itself with its first bytes, one message:
//
//     message  = 0xFF verb *( TAB field ) LF      at most kMaxMessage bytes
//
// 0xFF never occurs in UTF-8, so neither the screen (UTF-8 and escape
// sequences) nor an attach client's keys (the sysop's UTF-8 terminal; the
// client drops a stray 0xFF) can be taken for a message. Fields carry no
// control characters (wire_field() blanks them).
//
// Client to door, first message:
//     attach W H COLOURS   a sysop's terminal of W columns and H rows;
//                          COLOURS is 16, 256 or 24bit. Takes the console:
//                          a sysop attached before is sent "detached" and
//                          closed. Then keys, and at any time:
//     size W H             the terminal was resized
//     nodes                a question: the door answers "state" and closes;
//                          the console is not taken
//     watch                the door sends "page" when a page starts ringing
//                          (at once when one rings already); the console
//                          is not taken
//     door                 a newer door of the same node: the door answers
//                          "bye" and ends as on carrier loss; the newer one
//                          then binds the socket's name
// Door to client:
//     state NODE STATE MINUTES SYSOP USER   STATE: a DoorState's text
//                          (below); MINUTES the caller's time left; SYSOP 1
//                          when a sysop is attached
//     page NODE USER REASON
//     detached TEXT        the attach ends (another sysop took the console)
//     bye
//
// A message that is malformed (unknown verb, wrong fields, too long) is
// ignored. The door never blocks on a client: everything it sends is
// non-blocking, a watcher or question that does not take its answer is
// closed, and an attached client whose output stays blocked for
// kBlockedMs is detached.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What a door is doing, as the "state" message tells it.
enum class DoorState { Chat, LineChat, PageRinging, PagePrompt, Shell, Other };

namespace wire {

constexpr unsigned char kStart = 0xFF;
constexpr size_t kMaxMessage = 512;
constexpr int kAnnounceMs = 250;
constexpr int kBlockedMs = 5000;

using Fields = std::vector<std::string>;

// A field as it may go on the wire: control characters (TAB and LF
// included) become blanks, 0xFF a question mark.
std::string field(std::string_view text);
// A framed message of fields (the first one the verb); fields are cleaned.
std::string message(const Fields &fields);

// Splits a byte stream into messages and everything else.
class Reader {
public:
    // Bytes as they came; the other bytes come back in `other` (appended).
    void feed(std::string_view bytes, std::string &other);
    // Messages complete so far, oldest first; taking them empties the list.
    std::vector<Fields> take();
    bool inside_message() const { return inside_; }

private:
    bool inside_ = false;
    bool overlong_ = false;
    std::string current_;
    std::vector<Fields> done_;
};

// Whole numbers in fields, false when not a number from lo to hi.
bool number(const std::string &text, int lo, int hi, int &out);

// A DoorState's text: "chat", "line-chat", "page-ringing", "page-prompt",
// "shell", "other".
const char *state_text(DoorState state);
// The state a text names; Other for a text that names none.
DoorState state_from_text(std::string_view text);

// The colours a terminal can show, as the attach message's COLOURS field
// names them: "16", "256", "24bit".
enum class Colours { Ansi16, Ansi256, Direct };
const char *colours_text(Colours colours);
// False for a text that names none.
bool colours_from_text(std::string_view text, Colours &out);
// The colours of the terminal this process runs on, as its environment
// tells: COLORTERM truecolor or 24bit is direct colour, else a TERM naming
// 256color has 256, else 16.
Colours colours_from_env();

}  // namespace wire
