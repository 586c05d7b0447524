#pragma once

#include "ui/controller/ControlTable.h"

#include <filesystem>
#include <string>

namespace Ui::Manual {
// A link to a place in the manual: a document and an anchor inside it.
struct LinkTarget {
    std::filesystem::path path;
    std::string anchor;

    bool operator==(const LinkTarget&) const = default;
};

// A link from the manual to a page of the instrument.
struct PageTarget {
    Ui::Page page = Ui::Page::Global;

    bool operator==(const PageTarget&) const = default;
};
}  // namespace Ui::Manual
