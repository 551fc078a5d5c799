// A program run in a pseudo-terminal of 80x25, as a user runs it: its output is read
// from the terminal's side, signals go to its process, and its end is waited for with
// a limit, so a program that does not end fails the test instead of hanging it.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace vyx::test {

// How the program is started. AsShellJob: as a job-control shell runs it, in a
// foreground process group of its own below a parent that stays; only then does Ctrl+Z
// stop it (the kernel ignores stop signals in a group with no parent in its session).
// The parent reports the program's pid on the terminal and ends with its status, a
// signal N as exit code 200 + N.
enum class PtyStart { Direct, AsShellJob };

class PtyProcess {
  public:
    // Starts `argv` with these variables added to (or replacing) the environment.
    PtyProcess(const std::vector<std::string>& argv,
               const std::vector<std::pair<std::string, std::string>>& env, int columns = 80,
               int rows = 25, PtyStart start = PtyStart::Direct) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            if (start == PtyStart::AsShellJob) RunAsJob();
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    ~PtyProcess() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // The program's own pid: with AsShellJob, as its parent reported it.
    pid_t JobPid() {
        if (!ReadUntil("]", std::chrono::milliseconds(3000))) return -1;
        const size_t at = Output.find("[job ");
        return at == std::string::npos ? -1
                                       : static_cast<pid_t>(std::atol(Output.c_str() + at + 5));
    }
    // Whether the process is stopped, as /proc tells.
    static bool IsStopped(pid_t pid) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
        std::FILE* f = std::fopen(path, "r");
        if (f == nullptr) return false;
        char line[512] = {};
        const bool read = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        const char* paren = read ? std::strrchr(line, ')') : nullptr;
        return paren != nullptr && paren[1] == ' ' && (paren[2] == 'T' || paren[2] == 't');
    }
    bool Started() const { return pid_ > 0; }

    // Reads what the program wrote until `marker` has appeared (true) or `limit` has
    // passed (false).
    bool ReadUntil(const std::string& marker, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Output.find(marker) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            ReadFor(std::min<long>(left.count(), 50));
        }
        return true;
    }

    // Reads what the program writes while `condition` holds, at most for `limit`.
    template <typename Condition>
    void ReadWhile(Condition condition, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (condition() && std::chrono::steady_clock::now() < end) ReadFor(10);
    }

    // Reads for `ms` milliseconds at most.
    void ReadFor(long ms) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(ms)) <= 0) return;
        char buffer[65536];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) Output.append(buffer, static_cast<size_t>(n));
    }

    void Type(const std::string& keys) { (void)!::write(master_, keys.data(), keys.size()); }
    void Signal(int sig) { ::kill(pid_, sig); }
    void Resize(int columns, int rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ::ioctl(master_, TIOCSWINSZ, &size);
    }

    // Waits (reading its output meanwhile) until the program stops or ends; false if
    // it did neither within `limit`.
    bool WaitForStop(std::chrono::milliseconds limit) { return Wait(limit, WUNTRACED, true); }
    // Waits until the program ends; false if it did not within `limit`.
    bool WaitForEnd(std::chrono::milliseconds limit) { return Wait(limit, 0, false); }
    // The same without reading the terminal meanwhile, as a terminal that has stopped.
    bool WaitForEndUnread(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (::waitpid(pid_, &Status, WNOHANG) == pid_ && (WIFEXITED(Status) || WIFSIGNALED(Status))) {
                ended_ = true;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // The terminal's side that a terminal emulator holds, for its modes.
    int MasterFd() const { return master_; }

    // The wait status once ended or stopped.
    int Status = 0;
    std::string Output;

  private:
    // In the forked child: start the program as a foreground job and wait for it.
    // Returns only in the job, which goes on to the exec.
    static void RunAsJob() {
        const pid_t job = ::fork();
        if (job == 0) {
            ::setpgid(0, 0);
            ::signal(SIGTTOU, SIG_IGN);
            ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
            ::signal(SIGTTOU, SIG_DFL);
            std::printf("[job %d]\n", static_cast<int>(::getpid()));
            std::fflush(stdout);
            return;  // on to the exec
        }
        ::setpgid(job, job);
        int status = 0;
        while (::waitpid(job, &status, WUNTRACED) == job) {
            if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
            if (WIFSIGNALED(status)) ::_exit(200 + WTERMSIG(status));
        }
        ::_exit(127);
    }

    bool Wait(std::chrono::milliseconds limit, int flags, bool stop) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            const pid_t got = ::waitpid(pid_, &Status, WNOHANG | flags);
            if (got == pid_ && (WIFEXITED(Status) || WIFSIGNALED(Status))) {
                ended_ = true;
                ReadFor(0);
                return true;
            }
            if (got == pid_ && stop && WIFSTOPPED(Status)) return true;
            ReadFor(10);
        }
        return false;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    bool ended_ = false;
};

}  // namespace vyx::test
