// The environment of the virtual PC: the host's variables, plus values the machine
// supplies itself where the host has none (a well-set-up DOS machine has a BLASTER
// variable that matches its card). Names are looked up without regard to case, as
// DOS stores them upper-cased.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyx {

class DosEnvironment {
  public:
    DosEnvironment() = default;

    // Takes a copy of the host process's environment.
    static DosEnvironment FromHost();

    // The value of a variable, or nothing when it is not set.
    std::optional<std::string> Get(std::string_view name) const;
    // The value of a variable, or an empty text when it is not set.
    std::string GetOrEmpty(std::string_view name) const;

    // Sets or replaces a variable.
    void Set(std::string_view name, std::string_view value);
    // Sets a variable only when it is not set yet (the host's value wins).
    void Supply(std::string_view name, std::string_view value);
    void Remove(std::string_view name);

    // "NAME=value" texts, for handing the environment to a child program.
    std::vector<std::string> Entries() const;

  private:
    struct Variable {
        std::string Name;
        std::string Value;
    };
    Variable* Find(std::string_view name);
    const Variable* Find(std::string_view name) const;

    std::vector<Variable> Variables;
};

}  // namespace vyx
