/*
 * Edits one palette colour in a reactive working copy (m_values) that changes apart from the
 * ColorTable until store() copies it there. begin() and selectColor() refill the copy from the
 * table, set() and inc() change one channel of it, and preview() hands out its LED half while
 * tuning is active. store() only raises m_stored; the table is saved by the computation made in
 * the constructor or by saveStored(), whichever finds the flag first. Event methods read their
 * reactive values untracked, so a computation calling them does not come to depend on what they
 * change.
 */
#include "ui/controller/ColorAdjustmentController.h"

#include <algorithm>
#include <stdexcept>

namespace Ui {
namespace {
Rgb& half(ColorValues& values, ColorAdjustmentController::Target target) {
    return target == ColorAdjustmentController::Target::Display ? values.display : values.led;
}

const Rgb& half(const ColorValues& values, ColorAdjustmentController::Target target) {
    return target == ColorAdjustmentController::Target::Display ? values.display : values.led;
}

// Hands back a reference into the caller's Rgb, so writing to the result changes that colour; a
// value other than Red or Green selects blue.
std::uint8_t& channelOf(Rgb& rgb, ColorAdjustmentController::Channel channel) {
    switch (channel) {
        case ColorAdjustmentController::Channel::Red:
            return rgb.red;
        case ColorAdjustmentController::Channel::Green:
            return rgb.green;
        default:
            return rgb.blue;
    }
}
}  // namespace

ColorAdjustmentController::ColorAdjustmentController(ColorTable& table,
                                                     const Reactive::Var<bool>& settingsOpen)
    : m_colorTable(table) {
    m_computations.add([this, &settingsOpen] {
        // settingsOpen is read first so that each run tracks it. m_stored is a plain bool, so
        // store() alone does not run this again.
        if (!settingsOpen.get() && m_stored) {
            m_stored = false;
            m_colorTable.save();
        }
    });
}

void ColorAdjustmentController::begin() {
    m_active.set(true);
    selectColor(Reactive::untracked([&] { return m_selectedColor.get(); }));
}

void ColorAdjustmentController::end() {
    m_active.set(false);
    clearSelection();
}

void ColorAdjustmentController::selectColor(Color color) {
    m_selectedColor.set(color);
    m_values.set(m_colorTable.peek(color));
}

Color ColorAdjustmentController::getSelectedColor() const {
    return m_selectedColor.get();
}

Rgb ColorAdjustmentController::get(Target target) const {
    return half(m_values.get(), target);
}

unsigned char ColorAdjustmentController::get(Target target, Channel channel) const {
    // A named copy is needed because channelOf() takes a non-const reference; the working copy is
    // not touched.
    Rgb rgb = get(target);
    return channelOf(rgb, channel);
}

void ColorAdjustmentController::set(Target target, Channel channel, unsigned char value) {
    ColorValues values = Reactive::untracked([&] { return m_values.get(); });
    channelOf(half(values, target), channel) = value;
    m_values.set(values);
}

void ColorAdjustmentController::inc(Target target, Channel channel, int increment) {
    const int current = Reactive::untracked([&] { return get(target, channel); });
    // Summed in a wider type and clamped before narrowing: 250 + 10 gives 255, where an unsigned
    // char would wrap to 4.
    const long sum = static_cast<long>(current) + increment;
    set(target, channel, static_cast<unsigned char>(std::clamp(sum, 0L, 255L)));
}

const Reactive::Var<bool>& ColorAdjustmentController::previewEntry(SoftButton button) const {
    const auto number = static_cast<unsigned>(button);
    // The array starts at button 64, so button 70 is entry 6 and button 87 is entry 23.
    if (number < c_firstSoftButton || number > c_lastSoftButton)
        throw std::out_of_range("ColorAdjustmentController: no preview entry for button " +
                                std::to_string(number));
    return m_previewButtons[number - c_firstSoftButton];
}

Reactive::Var<bool>& ColorAdjustmentController::previewEntry(SoftButton button) {
    return const_cast<Reactive::Var<bool>&>(std::as_const(*this).previewEntry(button));
}

void ColorAdjustmentController::toggle(SoftButton button) {
    previewEntry(button).modify([](bool& selected) { selected = !selected; });
}

bool ColorAdjustmentController::isSelected(SoftButton button) const {
    return previewEntry(button).get();
}

void ColorAdjustmentController::clearSelection() {
    for (auto& entry : m_previewButtons)
        entry.set(false);
}

void ColorAdjustmentController::store() {
    const auto [color, values] =
        Reactive::untracked([&] { return std::make_pair(m_selectedColor.get(), m_values.get()); });
    m_colorTable.set(color, values);
    m_stored = true;
}

void ColorAdjustmentController::saveStored() {
    // The flag drops before the write, so a second call without a new store() writes nothing.
    if (!m_stored)
        return;
    m_stored = false;
    m_colorTable.save();
}

std::optional<Rgb> ColorAdjustmentController::preview() const {
    if (!m_active.get())
        return std::nullopt;
    return m_values.get().led;
}

std::optional<Rgb> ColorAdjustmentController::preview(SoftButton button) const {
    if (!previewEntry(button).get())
        return std::nullopt;
    return preview();
}
}  // namespace Ui
