// The host side of the screen and keyboard: shows the text screen or the mode 13h
// picture in a terminal, an SDL2 window or nowhere, and brings key presses from
// there into the KeyBuffer. It is the HostLink the console pumps.
//
// Everything here runs on the main thread; only KeyBuffer pushes may come from
// elsewhere.
#pragma once

#include <memory>
#include <string>

#include "platform/console/host_link.h"
#include "platform/console/key_buffer.h"
#include "platform/console/vga_screen.h"
#include "platform/host_video/host_options.h"
#include "platform/host_video/picture_tuning.h"

namespace vyx {

// One way of showing the screen. Present shows the current picture (a back end
// may skip it when nothing changed); Poll takes in input, waiting up to timeout_ms.
class VideoBackend {
public:
    virtual ~VideoBackend() = default;
    virtual void Present(const VgaScreen& vga) = 0;
    virtual void Poll(KeyBuffer& keys, int timeout_ms) = 0;
    virtual bool HasScreen() const = 0;
    // Gives the terminal or window up for a child program, and takes it back.
    virtual void Suspend() {}
    virtual void Resume() {}
    // The window's or terminal's title (UTF-8).
    virtual void SetTitle(const std::string& title) { (void)title; }
    // One line the program wants in sight beside its screen (UTF-8, empty: none): a
    // terminal larger than the screen shows it in its last row, which the screen
    // leaves free.
    virtual void SetNotice(const std::string& notice) { (void)notice; }
    // What the program says of its graphics pictures; used where they are redrawn
    // in another form (a terminal).
    virtual void SetPictureTuning(const PictureTuning& tuning) { (void)tuning; }
    virtual const char* Name() const = 0;
};

std::unique_ptr<VideoBackend> MakeTerminalVideo(
    TerminalGraphicsChoice graphics = TerminalGraphicsChoice::Auto);
// No screen; keys from the terminal on standard input, which must be one.
std::unique_ptr<VideoBackend> MakeTerminalKeys();
// Null when no window can be opened; the reason goes to error.
std::unique_ptr<VideoBackend> MakeWindowVideo(std::string& error);
std::unique_ptr<VideoBackend> MakeNoVideo();

// Picks the back end for a --video choice. With Auto: the terminal when standard
// output is a terminal, else a window when a display is set and one opens, else
// none. With none (chosen or asked for), keys still come from standard input when
// that is a terminal. Null only when an explicitly asked-for window cannot be opened.
// A terminal shows the graphics screens as the graphics choice says.
std::unique_ptr<VideoBackend> OpenVideo(VideoChoice choice, std::string& error,
                                        TerminalGraphicsChoice graphics = TerminalGraphicsChoice::Auto);

class HostVideo : public HostLink {
public:
    HostVideo(VgaScreen& vga, KeyBuffer& keys, std::unique_ptr<VideoBackend> backend);

    void Pump(int timeout_ms) override;
    bool HasScreen() const override { return backend_->HasScreen(); }

    // Shows the screen now, whatever the frame pacing.
    void PresentNow() override;
    void Suspend() { backend_->Suspend(); }
    void Resume() { backend_->Resume(); }
    void SetPictureTuning(const PictureTuning& tuning) { backend_->SetPictureTuning(tuning); }
    VideoBackend& Backend() { return *backend_; }

private:
    VgaScreen& vga_;
    KeyBuffer& keys_;
    std::unique_ptr<VideoBackend> backend_;
    long long last_poll_us_ = -1000000;
    long long last_present_us_ = -1000000;
};

}  // namespace vyx
