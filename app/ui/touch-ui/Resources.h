// Where the screen finds its resources and font files.
#pragma once

#include "ui/controller/manual/ImageFile.h"

#include <compose/draw/SVGDocument.h>
#include <compose/widgets/Modifiers.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace Compose {
class SVGRenderer;
}

namespace Ui {
class ColorTable;

// The device's fixed resource and font folders, in search order: what the program reads.
const std::vector<std::filesystem::path>& defaultResourceSearchPath();
const std::vector<std::filesystem::path>& defaultFontSearchPath();
// The folders searched: the defaults unless a test has set other ones for the whole process.
const std::vector<std::filesystem::path>& resourceSearchPath();
const std::vector<std::filesystem::path>& fontSearchPath();
// Replace the folders searched (tests reach their installed resources so); main thread only.
void setResourceSearchPath(std::vector<std::filesystem::path> folders);
void setFontSearchPath(std::vector<std::filesystem::path> folders);

// The first existing file (of any type) of that name below a folder; throws std::invalid_argument
// "Could not find resource <name>".
std::filesystem::path findResource(const std::string& name);
std::filesystem::path findResource(const std::string& name,
                                   const std::vector<std::filesystem::path>& folders);

// The file of the font's base name and weight: "<base>-<Weight>.ttf", ".otf", then "<base>.ttf",
// ".otf" in each folder; throws std::invalid_argument when none exists.
std::string findFontFile(const Compose::Font& font);
std::string findFontFile(const Compose::Font& font, const std::vector<std::filesystem::path>& folders);

// The four shipped sheets in load order: the colour table's file, "default.yaml", "resolution.yaml",
// "theme.yaml". Throws std::invalid_argument for a sheet that cannot be found.
std::vector<std::filesystem::path> shippedStyleSheets(const ColorTable& colors);
// The shipped sheets, then the colour table's override file when it exists and the whole set
// loads with it.
std::vector<std::filesystem::path> styleSheets(const ColorTable& colors);

// What an SVG renderer is given for an image: an SVG file by its path, a PNG file ("*.png",
// case-sensitive) wrapped in SVG text that stretches it to width x height.
std::variant<Compose::SVGPath, Compose::SVGFileContent> imageSource(const ImageFile& image, int width,
                                                                    int height);
// Sizes the renderer to width x height (flex grow 0) and shows the image there.
void showImage(Compose::SVGRenderer& renderer, const ImageFile& image, int width, int height);

}  // namespace Ui
