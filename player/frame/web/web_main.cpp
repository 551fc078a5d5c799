// The player's module in a web page: the same start-up, virtual PC and main loop as
// vyxplay, with the browser's host back ends, driven by the page one turn at a time.
//
// How the main loop meets a browser that must never block: the card runs on a virtual
// clock (WebAudio), so a turn renders a block, lets the card play the half it was
// waiting for and returns at once with the card's bytes. The page runs turns whenever
// its sound queue holds less than it wants (a few blocks), hands the bytes to its
// AudioWorklet, and draws the screen at the next display frame after turns ran.
// Nothing waits anywhere: no Asyncify, no worker, no shared memory. The cost is a
// fixed delay between a key and its sound (the queue), which the page keeps short.
//
// The page talks to this module through the plain C functions below; songs are files
// in the module's file system, written there by the page.
#include <emscripten/emscripten.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/host_web/canvas_video.h"
#include "platform/host_web/web_audio.h"
#include "platform/host_web/web_turn_host.h"
#include "player/frame/player.h"
#include "player/frame/start_up.h"
#include "player/frame/virtual_pc.h"

namespace vyx {
namespace {

// One page plays one song at a time on one virtual PC, which stays between songs as
// it does for vyxplay's list of songs.
struct Session {
    std::unique_ptr<VirtualPc> Pc;
    StartUpResult Ready;
    std::unique_ptr<WebTurnHost> Host;
    std::unique_ptr<Player> Run;
    std::string Messages;
    std::string MessagesTaken;
    int ExitStatus = 0;
};

Session& TheSession() {
    static Session session;
    return session;
}

void Say(Session& s, const std::vector<OutputLine>& lines) {
    for (const OutputLine& line : lines) s.Messages += line.Text + "\n";
}

CanvasVideo* Canvas(Session& s) {
    return s.Pc && s.Pc->Video ? dynamic_cast<CanvasVideo*>(&s.Pc->Video->Backend()) : nullptr;
}

WebAudio* Audio(Session& s) { return s.Pc ? dynamic_cast<WebAudio*>(s.Pc->Audio.get()) : nullptr; }

// Splits the page's arguments, one per line.
std::vector<std::string> Lines(const char* text) {
    std::vector<std::string> out;
    std::string line;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += *c;
        }
    }
    if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace
}  // namespace vyx

using vyx::TheSession;

namespace {
uint32_t changed_text_rows = 0;
}  // namespace

extern "C" {

// Starts playing: args holds the command line, one argument per line, the song first
// (a file in the current directory). Returns 1 when it plays; 0 when it ended at once
// (a song that cannot be read, a card that does not answer), with the player's lines
// in vyx_messages and its exit code in vyx_exit_status.
EMSCRIPTEN_KEEPALIVE int vyx_open(const char* args) {
    vyx::Session& s = TheSession();
    s.Run.reset();
    s.Host.reset();
    const std::vector<std::string> arguments = vyx::Lines(args);
    s.Ready = vyx::StartUp(arguments);
    vyx::Say(s, s.Ready.Output);
    s.ExitStatus = s.Ready.ExitCode;
    if (s.Ready.Outcome != vyx::StartUpOutcome::Ready) return 0;
    if (!s.Pc) {
        vyx::VirtualPc::OpenResult opened = vyx::VirtualPc::Open(s.Ready.Host);
        std::string error;
        if (opened.Pc && !opened.Pc->AttachVideo(s.Ready.Host.Video, error)) opened.Errors.push_back(error);
        for (const std::string& line : opened.Errors) s.Messages += "vyxplay: " + line + "\n";
        if (!opened.Errors.empty()) {
            s.ExitStatus = vyx::ExitCode::Failure;
            return 0;
        }
        s.Pc = std::move(opened.Pc);
    }
    // Scripted keys (the test mode's) belong to the run that pressed them: one pushed
    // in a song's last turn is not read by the next song, which has a script of its own.
    if (!s.Ready.Host.Keys.empty()) s.Pc->Keys.Clear();
    s.Host = std::make_unique<vyx::WebTurnHost>(s.Ready.Host, s.Pc->Keys);
    s.Run = std::make_unique<vyx::Player>(s.Ready, *s.Pc, *s.Host);
    const bool playing = s.Run->Begin();
    vyx::Say(s, s.Run->Output);
    s.Run->Output.clear();
    if (!playing) {
        s.ExitStatus = s.Run->ExitStatus();
        s.Run.reset();
    }
    return playing ? 1 : 0;
}

// Runs up to `turns` main-loop turns, fewer when the run is held for a picture or
// ends. Returns 1 while the song plays, 0 once its run has ended.
EMSCRIPTEN_KEEPALIVE int vyx_run(int turns) {
    vyx::Session& s = TheSession();
    if (!s.Run) return 0;
    for (int i = 0; i < turns && s.Host->HeldAt() < 0; ++i) {
        if (s.Run->Turn()) continue;
        vyx::Say(s, s.Run->Output);
        s.ExitStatus = s.Run->ExitStatus();
        s.Run.reset();
        return 0;
    }
    vyx::Say(s, s.Run->Output);
    s.Run->Output.clear();
    return 1;
}

// Whether the run is paused (Enter): its turns make no sound, so the page runs one a
// block's time apart instead of filling its queue.
EMSCRIPTEN_KEEPALIVE int vyx_paused() { return TheSession().Run && TheSession().Run->Paused() ? 1 : 0; }


// The turn after which the run is held for a picture (--snapshot), or -1; and letting
// it go on.
EMSCRIPTEN_KEEPALIVE long vyx_held_at() { return TheSession().Host ? TheSession().Host->HeldAt() : -1; }
EMSCRIPTEN_KEEPALIVE void vyx_go_on() {
    if (TheSession().Host) TheSession().Host->GoOn();
}

EMSCRIPTEN_KEEPALIVE int vyx_exit_status() { return TheSession().ExitStatus; }

// Whether the player has said something since vyx_messages was last called.
EMSCRIPTEN_KEEPALIVE int vyx_has_messages() { return TheSession().Messages.empty() ? 0 : 1; }

// The player's lines since the last call (UTF-8, each ending in a line feed).
EMSCRIPTEN_KEEPALIVE const char* vyx_messages() {
    vyx::Session& s = TheSession();
    s.MessagesTaken = std::move(s.Messages);
    s.Messages.clear();
    return s.MessagesTaken.c_str();
}

// The card's bytes not yet taken, their count and rate; vyx_sound_taken empties them.
EMSCRIPTEN_KEEPALIVE const uint8_t* vyx_sound() {
    vyx::WebAudio* audio = vyx::Audio(TheSession());
    return audio ? audio->Bytes() : nullptr;
}
EMSCRIPTEN_KEEPALIVE int vyx_sound_size() {
    vyx::WebAudio* audio = vyx::Audio(TheSession());
    return audio ? static_cast<int>(audio->Size()) : 0;
}
EMSCRIPTEN_KEEPALIVE void vyx_sound_taken() {
    if (vyx::WebAudio* audio = vyx::Audio(TheSession())) audio->Taken();
}
EMSCRIPTEN_KEEPALIVE int vyx_sound_rate() {
    vyx::WebAudio* audio = vyx::Audio(TheSession());
    return audio ? static_cast<int>(audio->RateHz()) : 0;
}

// A key press from the page: the DOS character and scan code.
EMSCRIPTEN_KEEPALIVE void vyx_key(int character, int scan_code) {
    vyx::Session& s = TheSession();
    if (s.Pc) s.Pc->Keys.Push({static_cast<uint8_t>(character), static_cast<uint8_t>(scan_code)});
}

// Draws what changed of the screen into the RGBA frame (640x400 in text mode, 320x200
// in mode 13h); returns the first changed row times 1024 plus the row after the last
// (0: nothing changed).
EMSCRIPTEN_KEEPALIVE int vyx_draw(double now_ms, int blink_held) {
    vyx::Session& s = TheSession();
    vyx::CanvasVideo* canvas = vyx::Canvas(s);
    if (!canvas) return 0;
    const vyx::CanvasVideo::Changed changed = canvas->Draw(s.Pc->Vga, now_ms, blink_held != 0);
    changed_text_rows = changed.TextRows;
    return changed.EndRow == 0 ? 0 : changed.FirstRow * 1024 + changed.EndRow;
}
// Which text rows the last drawing changed (bit n: row n; 0 in mode 13h).
EMSCRIPTEN_KEEPALIVE int vyx_drawn_text_rows() { return static_cast<int>(changed_text_rows); }
// Whether the last drawing holds the cursor or blinking text, which change with time.
EMSCRIPTEN_KEEPALIVE int vyx_blinking() {
    vyx::CanvasVideo* canvas = vyx::Canvas(TheSession());
    return canvas && canvas->Blinking() ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* vyx_frame() {
    vyx::CanvasVideo* canvas = vyx::Canvas(TheSession());
    return canvas ? canvas->Frame() : nullptr;
}
EMSCRIPTEN_KEEPALIVE int vyx_frame_width() {
    vyx::CanvasVideo* canvas = vyx::Canvas(TheSession());
    return canvas ? canvas->Width() : 0;
}

}  // extern "C"
