// A stand-in for the player in the starter's tests. Each run appends one line to the
// file named by VYX_STAND_IN_LOG: its working directory and its arguments, separated
// by tabs. It then ends as the file named by VYX_STAND_IN_CODES scripts it: line N of
// that file (counting runs from the log) is the N-th run's ending, either an exit code
// or "signal:S" for death by signal S; an exit code may be followed by a space and a
// line that is written to standard error first; or "stubborn", a player that puts its
// terminal in raw mode, writes its pid to the file VYX_STAND_IN_PID names and then
// ignores every signal that asks it to end. Runs beyond the script stop with 99,
// so a sequence under test can never go round for ever.
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const char* logPath = std::getenv("VYX_STAND_IN_LOG");
    const char* codesPath = std::getenv("VYX_STAND_IN_CODES");
    if (logPath == nullptr) return 98;

    std::size_t runsBefore = 0;
    {
        std::ifstream log(logPath);
        std::string line;
        while (std::getline(log, line)) ++runsBefore;
    }
    {
        char directory[4096];
        std::ofstream log(logPath, std::ios::app);
        log << (getcwd(directory, sizeof directory) != nullptr ? directory : "?");
        for (int i = 1; i < argc; ++i) log << '\t' << argv[i];
        log << '\n';
    }

    std::vector<std::string> codes;
    if (codesPath != nullptr) {
        std::ifstream script(codesPath);
        std::string line;
        while (std::getline(script, line)) codes.push_back(line);
    }
    if (runsBefore >= codes.size()) return 99;
    const std::string& ending = codes[runsBefore];
    if (ending == "stubborn") {
        termios raw{};
        if (tcgetattr(STDIN_FILENO, &raw) == 0) {
            cfmakeraw(&raw);
            tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        }
        for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) std::signal(signal, SIG_IGN);
        if (const char* pidPath = std::getenv("VYX_STAND_IN_PID")) std::ofstream(pidPath) << getpid() << '\n';
        for (;;) pause();
    }
    if (ending.rfind("signal:", 0) == 0) {
        const int signal = std::atoi(ending.c_str() + 7);
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return 97;
    }
    if (const std::size_t space = ending.find(' '); space != std::string::npos) {
        const std::string said = ending.substr(space + 1) + "\n";
        if (write(STDERR_FILENO, said.data(), said.size()) < 0) return 96;
    }
    return std::atoi(ending.c_str());
}
