// Shared pieces of the services tests: the machine's files for log, send and
// macro files, and keys handed to the terminal one at a time so the screen can
// be looked at between them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/settings.h"
#include "support/scenario.h"

namespace kombu::testing {

// The machine's files, by name: the log, the files to send and the macro
// files the tests write and read.
class MachineFiles {
public:
    std::string path(const std::string& name) const { return "files/" + name; }
    void write(const std::string& name, const std::string& bytes) const {
        memory_machine::machine().files[path(name)] = bytes;
    }
    std::string read(const std::string& name) const {
        const auto& files = memory_machine::machine().files;
        auto file = files.find(path(name));
        return file == files.end() ? std::string() : file->second;
    }
    bool exists(const std::string& name) const { return memory_machine::machine().files.count(path(name)) == 1; }
};

// Send string 'slot' holds the text, NUL-padded (the whole slot when it is full).
inline void setSendString(int slot, std::string_view text) {
    auto& bytes = settings::sendStrings[slot];
    bytes.fill(0);
    std::copy_n(text.begin(), std::min(text.size(), bytes.size()), bytes.begin());
}

// Each time the terminal waits for input and nothing is queued, the next key
// of the script is typed; before it, 'look' is called so the test can record
// what the screen shows after the keys so far.
inline void scriptKeys(Scenario& s, std::vector<uint16_t> keys, std::function<void()> look = {}) {
    auto remaining = std::make_shared<std::vector<uint16_t>>(std::move(keys));
    auto next = std::make_shared<std::size_t>(0);
    s.machine().onIdle = [&s, remaining, next, look]() {
        if (*next >= remaining->size()) return false;
        if (look) look();
        s.key((*remaining)[(*next)++]);
        return true;
    };
}

}  // namespace kombu::testing
