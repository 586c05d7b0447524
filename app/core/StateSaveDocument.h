#pragma once

#include "core/Json.h"
#include "tools/BackgroundSaveJob.h"
#include "tools/DocumentFile.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace Core {
// The state document as the running state saver keeps it. The saver writes the same compact text
// as the exit save, so a file left behind by a kill or a power cut is the size and form of one
// left by an orderly exit.
struct StateSaveDocument {
    nlohmann::json document;
};
}  // namespace Core

namespace Tools {
template <>
struct SaveDocument<Core::StateSaveDocument> {
    static std::string toText(const Core::StateSaveDocument& state) {
        return Core::Json::compactText(state.document);
    }
    static std::size_t valueCount(const Core::StateSaveDocument& state) {
        return Tools::countValues(state.document);
    }
};
}  // namespace Tools
