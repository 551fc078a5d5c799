// Environment variables of the virtual PC.
#include "platform/dos/environment.h"

#include <algorithm>

#include "platform/dos/file_system.h"

// POSIX leaves it to the program to declare environ. The declaration must stand outside the
// namespace, or it would name a different variable, vyx::environ.
extern char** environ;

namespace vyx {

// Every entry goes through Set, so host names that differ only in case collapse into one variable:
// Path=a followed by PATH=b leaves a single Path with the value b.
DosEnvironment DosEnvironment::FromHost() {
    DosEnvironment environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        const size_t equals = text.find('=');
        // An entry without a name is skipped. The split is at the first '=', so A=b=c gives the
        // name A and the value b=c.
        if (equals == std::string_view::npos || equals == 0) continue;
        environment.Set(text.substr(0, equals), text.substr(equals + 1));
    }
    return environment;
}

// The pointer leads into Variables, so adding or removing a variable can invalidate it; use it at
// once.
DosEnvironment::Variable* DosEnvironment::Find(std::string_view name) {
    for (Variable& variable : Variables) {
        if (EqualIgnoringCase(variable.Name, name)) return &variable;
    }
    return nullptr;
}

const DosEnvironment::Variable* DosEnvironment::Find(std::string_view name) const {
    for (const Variable& variable : Variables) {
        if (EqualIgnoringCase(variable.Name, name)) return &variable;
    }
    return nullptr;
}

std::optional<std::string> DosEnvironment::Get(std::string_view name) const {
    const Variable* variable = Find(name);
    if (variable == nullptr) return std::nullopt;
    return variable->Value;
}

std::string DosEnvironment::GetOrEmpty(std::string_view name) const {
    return Get(name).value_or(std::string());
}

void DosEnvironment::Set(std::string_view name, std::string_view value) {
    if (Variable* variable = Find(name)) {
        // Only the value changes; the variable keeps its place and the spelling it was first set
        // with.
        variable->Value = value;
        return;
    }
    Variables.push_back({std::string(name), std::string(value)});
}

void DosEnvironment::Supply(std::string_view name, std::string_view value) {
    // A variable that is set to an empty value counts as present and is not overwritten.
    if (Find(name) == nullptr) Variables.push_back({std::string(name), std::string(value)});
}

void DosEnvironment::Remove(std::string_view name) {
    std::erase_if(Variables, [&](const Variable& v) { return EqualIgnoringCase(v.Name, name); });
}

std::vector<std::string> DosEnvironment::Entries() const {
    std::vector<std::string> entries;
    entries.reserve(Variables.size());
    for (const Variable& variable : Variables)
        entries.push_back(variable.Name + "=" + variable.Value);
    return entries;
}

}  // namespace vyx
