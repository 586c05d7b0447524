#include "core/Tavrel.h"

#include "dsp/processor/Frames.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

// Operations whose machinery is not part of this build yet. Each fails loudly, so that no caller
// ever takes a missing operation for one that worked.
namespace Core {
namespace {
[[noreturn]] void unavailable(const char* operation) {
    throw std::logic_error(std::string("Core::Tavrel::") + operation + " is not available");
}
}  // namespace

std::unique_ptr<Tools::BackgroundJob> Tavrel::startRecording(const std::filesystem::path&) {
    unavailable("startRecording");
}

std::tuple<std::unique_ptr<Tools::BackgroundJob>, std::unique_ptr<Dsp::Tavrel>> Tavrel::bounce(
    const std::filesystem::path&) {
    unavailable("bounce");
}
}  // namespace Core
