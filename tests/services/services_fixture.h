// Shared pieces of the services tests: a scratch folder for log, send and
// macro files, and keys handed to the terminal one at a time so the screen can
// be looked at between them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/scenario.h"

namespace kombu::testing {

class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/kombu-svc-XXXXXX";
        folder_ = mkdtemp(pattern);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

private:
    std::string folder_;
};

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
