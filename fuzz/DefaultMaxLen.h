#pragma once

#include <cstddef>
#include <string>
#include <vector>

// libFuzzer starts with short inputs and grows them only up to -max_len; a target whose parser
// takes long inputs from the network names its own limit here, from LLVMFuzzerInitialize, so that
// every run reaches it. A -max_len on the command line comes later in the arguments and wins.
inline void useDefaultMaxLen(int* argc, char*** argv, std::size_t length) {
    static std::vector<char*> arguments;
    static std::string flag;
    flag = "-max_len=" + std::to_string(length);
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + (*argc > 0 ? 1 : 0), flag.data());
    arguments.push_back(nullptr);
    *argc += 1;
    *argv = arguments.data();
}
