// The three pages of the settings overlay and the pieces of them that other code and the tests use.
#pragma once

#include "core/Types.h"
#include "ui/controller/manual/ImageFile.h"
#include "ui/touch-ui/widgets/Slider.h"

#include <compose/draw/DrawContext.h>
#include <compose/widgets/Widget.h>

#include <string>
#include <vector>

class Dependencies;

namespace Ui {

// MIDI clock and transport, the brightness and fan sliders, network address, version, shutdown,
// update, service access and the screen recorder.
void MainPage(Compose::Widget& parent, Dependencies* dependencies);
// Screen and LED colour tuning of the palette, with the LED preview on chosen soft buttons.
void ColorsPage(Compose::Widget& parent, Dependencies* dependencies);
// The manual at the navigation's current place, with a back row while there is history.
void ManualPage(Compose::Widget& parent, Dependencies* dependencies);

// A slider over a float setting of the core: LED and display brightness span 0.05 ... 1 over the
// whole track, the fan speed 0 ... 1.
template <Core::SettingParameterId N>
SliderValue settingSlider(Dependencies* dependencies);

// The outline drawn for PLAY (a triangle pointing right) or STOP (a square) in an element of
// width x height: centred, its side 55 % of the height.
struct TransportSymbol {
    std::vector<Compose::Point> triangle;  // PLAY
    Compose::Rect square;                  // STOP
};
TransportSymbol transportSymbol(int width, int height);

// The size a manual picture is shown at in a column of `innerWidth` pixels: its own, or scaled down
// to that width keeping its proportions (the height computed in 64 bits and kept in range).
struct ImageDisplaySize {
    int width = 0;
    int height = 0;
    bool operator==(const ImageDisplaySize&) const = default;
};
ImageDisplaySize imageDisplaySize(int innerWidth, const ImageFile& image);

// The version label fixed at build time.
extern const char* const c_versionLabel;

}  // namespace Ui
