#pragma once

#include "reactive/Reactive.h"
#include "ui/controller/ColorTable.h"
#include "ui/controller/ControlTable.h"

#include <array>
#include <optional>

namespace Ui {
// Tuning of one palette colour at a time on the instrument: a working copy of its screen and LED
// colour, shown on chosen buttons while it changes, stored into the colour table on request; what
// was stored is written to the table's override file when the settings overlay closes. Main thread
// only.
class ColorAdjustmentController {
public:
    enum class Target { Display, Led };
    enum class Channel { Red, Green, Blue };

    ColorAdjustmentController(ColorTable& table, const Reactive::Var<bool>& settingsOpen);

    ColorAdjustmentController(const ColorAdjustmentController&) = delete;
    ColorAdjustmentController& operator=(const ColorAdjustmentController&) = delete;

    // Starts tuning; the working copy starts from the table's value of the selected colour.
    void begin();
    // Ends tuning and empties the preview buttons.
    void end();

    // Drops unstored edits: the working copy becomes the table's value of `color`.
    void selectColor(Color color);
    Color getSelectedColor() const;

    Rgb get(Target target) const;
    unsigned char get(Target target, Channel channel) const;
    void set(Target target, Channel channel, unsigned char value);
    // Clamped to 0 … 255.
    void inc(Target target, Channel channel, int increment);

    // Buttons 64 to 87 only.
    void toggle(SoftButton button);
    bool isSelected(SoftButton button) const;
    void clearSelection();

    // Puts the working copy into the table; the file follows when the settings overlay closes.
    void store();
    void saveStored();

    // The LED colour being tuned, while tuning.
    std::optional<Rgb> preview() const;
    // The same, only for a button in the preview set. A reader asking about a button outside the
    // set depends on that button's entry alone.
    std::optional<Rgb> preview(SoftButton button) const;

private:
    static constexpr std::size_t c_previewButtons = c_lastSoftButton - c_firstSoftButton + 1;

    const Reactive::Var<bool>& previewEntry(SoftButton button) const;
    Reactive::Var<bool>& previewEntry(SoftButton button);

    ColorTable& m_colorTable;
    Reactive::Var<bool> m_active{false};
    Reactive::Var<Color> m_selectedColor{Color::White};
    Reactive::Var<ColorValues> m_values;
    std::array<Reactive::Var<bool>, c_previewButtons> m_previewButtons;
    bool m_stored = false;
    Reactive::Computations m_computations;
};
}  // namespace Ui
