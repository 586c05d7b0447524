/*
 * Finds resources, fonts and style sheets by trying folders in order, and prepares images for the
 * SVG renderer. Two process-wide folder lists, one for resources and one for fonts, start as
 * copies of the defaults and can be replaced; the lookups without a folder argument read them. The
 * style sheet functions build on the resource lookup and add the user's override only after a
 * trial load. Images that are PNG files are wrapped in SVG text, so the renderer gets one kind of
 * content.
 */
#include "ui/touch-ui/Resources.h"

#include "ui/controller/ColorTable.h"

#include <compose/style/StyleSheetLoader.h>
#include <compose/style/StyleValues.h>
#include <compose/widgets/SVGRenderer.h>

#include <fmt/format.h>

#include <array>
#include <stdexcept>

namespace Ui {

namespace {

// Existence only, following links: a file that cannot be read still counts as found. Failures
// other than a missing file (a folder that may not be searched) reach the caller.
bool isPresent(const std::filesystem::path& candidate) {
    std::error_code error;
    auto status = std::filesystem::status(candidate, error);
    // "Not a directory" arises when part of the path is a plain file; it counts as missing too, so
    // the search goes on to the next folder.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
        throw std::filesystem::filesystem_error("Could not look up", candidate, error);
    }
    return std::filesystem::exists(status);
}

// The one list behind both the getter and the setter. It is filled on first use, so a lookup
// during static initialisation also finds it ready.
std::vector<std::filesystem::path>& resourceFolders() {
    static std::vector<std::filesystem::path> folders = defaultResourceSearchPath();
    return folders;
}

std::vector<std::filesystem::path>& fontFolders() {
    static std::vector<std::filesystem::path> folders = defaultFontSearchPath();
    return folders;
}

// Makes text fit for a double-quoted XML attribute; an apostrophe may stay as it is there. One
// pass over the input means the ampersands it adds are not escaped again: a&b becomes a&amp;b.
std::string xmlEscaped(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '"':
                escaped += "&quot;";
                break;
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace

const std::vector<std::filesystem::path>& defaultResourceSearchPath() {
    static const std::vector<std::filesystem::path> folders = {
        "/src/app/ui/touch-ui/resources", "/src", "/usr/share/tavrel/", "/usr/local/share/tavrel"};
    return folders;
}

const std::vector<std::filesystem::path>& defaultFontSearchPath() {
    static const std::vector<std::filesystem::path> folders = {"/src/app/ui/touch-ui/resources",
                                                               "/usr/share/tavrel/", "/usr/local/share/tavrel"};
    return folders;
}

// The reference is to the live list: a later `setResourceSearchPath` changes what it shows and
// invalidates iterators into it.
const std::vector<std::filesystem::path>& resourceSearchPath() {
    return resourceFolders();
}

const std::vector<std::filesystem::path>& fontSearchPath() {
    return fontFolders();
}

void setResourceSearchPath(std::vector<std::filesystem::path> folders) {
    resourceFolders() = std::move(folders);
}

void setFontSearchPath(std::vector<std::filesystem::path> folders) {
    fontFolders() = std::move(folders);
}

std::filesystem::path findResource(const std::string& name) {
    return findResource(name, resourceSearchPath());
}

std::filesystem::path findResource(const std::string& name,
                                   const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders) {
        // An absolute `name` replaces the folder in this join, so it is looked up as it stands.
        auto candidate = folder / name;
        if (isPresent(candidate)) {
            return candidate;
        }
    }
    throw std::invalid_argument("Could not find resource " + name);
}

std::string findFontFile(const Compose::Font& font) {
    return findFontFile(font, fontSearchPath());
}

std::string findFontFile(const Compose::Font& font, const std::vector<std::filesystem::path>& folders) {
    const char* weight = Compose::fontWeightName(font.weight);
    // Most specific first: for base "Sans" and weight "Bold" these are Sans-Bold.ttf,
    // Sans-Bold.otf, Sans.ttf and Sans.otf.
    const std::array<std::string, 4> names = {
        fmt::format("{}-{}.ttf", font.baseName, weight), fmt::format("{}-{}.otf", font.baseName, weight),
        fmt::format("{}.ttf", font.baseName), fmt::format("{}.otf", font.baseName)};
    // Folders are the outer loop, so folder order outranks the match: a plain Sans.ttf in the
    // first folder wins over Sans-Bold.ttf in the second.
    for (const auto& folder : folders) {
        for (const auto& name : names) {
            auto candidate = folder / name;
            if (isPresent(candidate)) {
                return candidate.string();
            }
        }
    }
    throw std::invalid_argument(
        fmt::format("Could not find font with weight {} and basename {}", weight, font.baseName));
}

// The order is part of the result, as the sheets are loaded in it; `styleSheets` appends the
// override behind them.
std::vector<std::filesystem::path> shippedStyleSheets(const ColorTable& colors) {
    return {colors.getShippedFile(), findResource("default.yaml"), findResource("resolution.yaml"),
            findResource("theme.yaml")};
}

std::vector<std::filesystem::path> styleSheets(const ColorTable& colors) {
    std::vector<std::filesystem::path> files = shippedStyleSheets(colors);
    const std::filesystem::path& override = colors.getOverrideFile();
    // Anything there but nothing at all goes to the trial, which says why a file it cannot use is
    // left out: a loop of links or a folder that may not be searched is no reason to stop.
    std::error_code error;
    const auto status = std::filesystem::status(override, error);
    // A missing file may be reported as an error or as a status of "not found", so both are
    // checked. Other errors do not count as absent.
    const bool absent =
        error ? error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory
              : !std::filesystem::exists(status);
    if (!absent) {
        // The trial is a copy, so `files` still holds just the shipped sheets if loading fails.
        std::vector<std::filesystem::path> trial = files;
        trial.push_back(override);
        // The loaded sheets are used only to see whether there are any; the caller gets the paths
        // and loads them itself.
        if (!Compose::loadStyleSheetsFromFiles(trial).empty()) {
            return trial;
        }
    }
    return files;
}

std::variant<Compose::SVGPath, Compose::SVGFileContent> imageSource(const ImageFile& image, int width,
                                                                    int height) {
    if (image.path.extension() != ".png") {
        return Compose::SVGPath{image.path};
    }
    // SVG text held in memory has no folder of its own to resolve a relative link against, so the
    // path is made absolute. The weak form also accepts a path whose last parts do not exist.
    const std::string href =
        xmlEscaped(std::filesystem::weakly_canonical(std::filesystem::absolute(image.path)).string());
    // Both the picture and its inner image get the requested size, and "none" drops the aspect
    // ratio: a square PNG shown at 100 x 50 is squashed to half its height.
    return Compose::SVGFileContent{fmt::format(
        R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="{0}" height="{1}">)"
        R"(<image width="{0}" height="{1}" preserveAspectRatio="none" xlink:href="{2}"/></svg>)",
        width, height, href)};
}

void showImage(Compose::SVGRenderer& renderer, const ImageFile& image, int width, int height) {
    // In a flex container a grow factor above 0 would let the layout override the size along its
    // main axis, so it is cleared for the fixed size to hold.
    lv_obj_set_style_flex_grow(renderer.get(), 0, 0);
    renderer.setModifier(Compose::Width{width});
    renderer.setModifier(Compose::Height{height});
    // The source is one of two modifier types; the visit passes whichever it holds to the matching
    // `setModifier`.
    std::visit([&renderer](const auto& source) { renderer.setModifier(source); },
               imageSource(image, width, height));
}

}  // namespace Ui
