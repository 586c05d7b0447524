#pragma once

#include <cstddef>
#include <string>

namespace TestSupport {

// The child processes of this process that run (or ran, and were not reaped yet) a program of this
// name: once a child watch has reaped one, it is no longer counted.
std::size_t childProcesses(const std::string& name);

}  // namespace TestSupport
