// The command line: any words, parsed.  A run names one port whose parts
// are there (a program, a device, a host and its port number), every choice
// is an item of the communication settings with a choice that item has, a
// usage error says what was wrong, and the texts shown for the port and the
// usage are made without fault.
//
// Input: the words, NUL-separated (the program's own name comes first).
#include <string>
#include <vector>

#include "code_checks.h"
#include "machine/posix/program/command_line.h"
#include "settings/settings.h"

using namespace kombu::posix;
using kombu::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t size) {
    std::vector<std::string> words(1, "kombu");
    std::string word;
    for (std::size_t i = 0; i < size && words.size() < 64; ++i) {
        if (input[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(input[i]));
        }
    }
    if (size > 0) words.push_back(word);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);

    const CommandLine parsed = parseCommandLine(static_cast<int>(words.size()), argv.data());
    switch (parsed.action) {
    case CommandLineAction::run: {
        const PortChoice& port = parsed.port;
        if (port.kind == PortKind::serial) require(!port.device.empty(), "a serial port names its device");
        if (port.kind == PortKind::tcp) {
            require(!port.host.empty(), "a TCP port names its host");
            require(!port.service.empty(), "a TCP port names its port number");
        }
        for (const RunChoice& choice : parsed.choices) {
            require(choice.item >= 0 && choice.item < kombu::settings::commItemCount, "a choice is a settings item");
            // The line speed's choice is the speed's value, as the parameter file keeps it.
            const int16_t choices = choice.item == kombu::settings::commSpeedItem
                                        ? kombu::settings::lineSpeedCount
                                        : kombu::settings::commMenuItems[choice.item].optionCount;
            require(choice.choice >= 0 && choice.choice < choices, "a choice is one the item has");
        }
        require(!describePort(port).empty() || port.kind == PortKind::pty, "the port is shown by its name");
        break;
    }
    case CommandLineAction::usageError:
        require(!parsed.error.empty(), "a usage error says what was wrong");
        require(!usageText("kombu").empty(), "the usage is shown");
        break;
    default: break;
    }
    return 0;
}
