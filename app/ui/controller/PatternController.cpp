/*
 * Turns knob movements into step patterns and writes them to the selected tiles through the core.
 * The wizard list is built once from 8-step bytes, and a global or bar choice is an index into it.
 * The inc methods read a tile parameter, limit or wrap it and store it; the global, bar and
 * rotation ones then also rewrite step flags. Choice and rotation live in the core's tile
 * parameters, so the random engine is the only state that changes here. The info methods read the
 * same parameters back from the first selected tile and turn them into text and a knob fraction.
 */
#include "ui/controller/PatternController.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "dsp/api/DisplayInterface.h"
#include "ui/controller/Format.h"
#include "ui/controller/ParameterReads.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>

namespace Core {
namespace {
// Bits pushed out at the top come back at the bottom: 0x81 by 1 gives 0x102 | 0x01, cut to 0x03.
// Expects places from 0 to 8; the cast drops what the int promotion kept above bit 7.
std::uint8_t rotateByte(std::uint8_t b, int places) {
    return static_cast<std::uint8_t>((b << places) | (b >> (8 - places)));
}

// Bit k moves to bit 7 - k, so 0x13 (bits 0, 1, 4) becomes 0xC8 (bits 7, 6, 3).
std::uint8_t mirrorByte(std::uint8_t b) {
    std::uint8_t m = 0;
    for (int k = 0; k < 8; ++k)
        if (b & (1u << k))
            m = static_cast<std::uint8_t>(m | (1u << (7 - k)));
    return m;
}
}  // namespace

std::vector<StepSet> buildWizardPatterns() {
    // The smallest member of each class of 8-step patterns that are rotations of one another.
    std::vector<std::uint8_t> bytes;
    // Values ascend, so the first member met of a rotation class is its smallest and later members
    // are recognised by it: 2 rotated by 7 is 1, which is already listed. The full byte is left
    // out here and appended after the loop.
    for (int value = 0; value < 255; ++value) {
        const auto b = static_cast<std::uint8_t>(value);
        bool known = false;
        for (int r = 0; r < 8 && !known; ++r)
            known = std::find(bytes.begin(), bytes.end(), rotateByte(b, r)) != bytes.end();
        if (!known)
            bytes.push_back(b);
    }
    bytes.push_back(0xFF);
    // Fewer set bits come first, equal counts go by value: 0x00, 0x01, 0x03, 0x05, 0x09, 0x11 and
    // so on. The 36 classes end with 0xFF at index 35; the 35 mirror images below it make 71,
    // which c_lastPattern must match.
    std::stable_sort(bytes.begin(), bytes.end(), [](std::uint8_t a, std::uint8_t b) {
        const int ca = std::popcount(a);
        const int cb = std::popcount(b);
        return ca != cb ? ca < cb : a < b;
    });
    // Back down through the mirror images, so the knob's far end is as sparse as its start.
    for (std::size_t i = bytes.size() - 1; i-- > 0;)
        bytes.push_back(mirrorByte(bytes[i]));

    std::vector<StepSet> patterns;
    patterns.reserve(bytes.size());
    for (const std::uint8_t b : bytes) {
        StepSet steps;
        // The byte repeats eight times, bit 0 being the first step of each group: 0x01 sets steps
        // 0, 8, 16 up to 56.
        for (std::size_t i = 0; i < 64; ++i)
            steps[i] = (b >> (i % 8)) & 1u;
        patterns.push_back(steps);
    }
    return patterns;
}
}  // namespace Core

namespace Ui {
namespace {
using T = Core::TileParameterId;
using S = Core::StepParameterId;

constexpr int c_lastPattern = 70;
constexpr int c_noPattern = -1;
constexpr int c_numSteps = 64;
constexpr int c_stepsPerBar = 16;
constexpr float c_shuffleStep = 0.02f;
// One unit in the last place below 0.1f, so ten pressed detents from -1 stop just short of 0.
constexpr float c_pressedShuffleStep = 0.099999994f;

// Any bar other than 2 or 3 maps to the fourth; bar 1 has no parameter of its own here and follows
// the global choice.
constexpr T barParameter(int bar) {
    return bar == 2 ? T::PatternBar2 : bar == 3 ? T::PatternBar3 : T::PatternBar4;
}

// The id must name an int parameter, as std::get throws for another type.
int readInt(const Core::Api::Interface& core, Core::Address tile, T id) {
    return std::get<int>(core.getParameter(tile, id));
}

std::uint32_t seedFromDevice() {
    std::random_device device("default");
    return device();
}

std::string decimal(int value) {
    return std::to_string(value);
}
}  // namespace

PatternController::PatternController(Dependencies& dependencies)
    : PatternController(dependencies, seedFromDevice()) {}

PatternController::PatternController(Dependencies& dependencies, std::uint32_t seed)
    : m_dependencies(dependencies), m_random(seed) {}

const std::vector<Core::StepSet>& PatternController::wizardPatterns() {
    static const std::vector<StepSet> patterns = Core::buildWizardPatterns();
    return patterns;
}

// Needs a non-empty selection, because front() of an empty container is undefined.
Core::Address PatternController::primaryTile() const {
    return m_dependencies.getCoreApi()->getSelectedTiles().front();
}

Core::StepSet PatternController::readSteps(Core::Address tile) const {
    const auto& core = *m_dependencies.getCoreApi();
    StepSet steps;
    for (int i = 0; i < c_numSteps; ++i)
        steps[static_cast<std::size_t>(i)] = readIsSet(core, tile, static_cast<unsigned char>(i));
    return steps;
}

// Writes cleared steps as well as set ones, so the tile's former pattern is fully replaced.
void PatternController::writeSteps(Core::Address tile, const StepSet& steps) {
    auto& core = *m_dependencies.getCoreApi();
    for (int i = 0; i < c_numSteps; ++i)
        core.setParameter(tile, static_cast<unsigned char>(i), S::IsSet,
                          bool(steps[static_cast<std::size_t>(i)]));
}

void PatternController::applyBar(Core::Address tile, int bar, int index) {
    if (index < 0 || index > c_lastPattern || bar < 1 || bar > 4)
        return;
    auto& core = *m_dependencies.getCoreApi();
    const StepSet& pattern = wizardPatterns()[static_cast<std::size_t>(index)];
    // Bar 3 starts at 16 * 2 = 32 and covers steps 32 to 47. The check above keeps the last step
    // at 63 or below.
    const int first = c_stepsPerBar * (bar - 1);
    for (int i = first; i < first + c_stepsPerBar; ++i)
        core.setParameter(tile, static_cast<unsigned char>(i), S::IsSet,
                          bool(pattern[static_cast<std::size_t>(i)]));
}

Core::StepSet PatternController::rotate(const StepSet& steps, int r) {
    // The remainder of a negative number is negative in C++, so 64 is added before the second
    // remainder: -1 becomes 63, and 70 becomes 6.
    const int shift = ((r % c_numSteps) + c_numSteps) % c_numSteps;
    if (shift == 0)
        return steps;
    return (steps << static_cast<std::size_t>(shift)) |
           (steps >> static_cast<std::size_t>(c_numSteps - shift));
}

// Replaces all four bars, including any that a bar knob had set, and applies the tile's stored
// rotation to the new pattern.
void PatternController::incGlobal(int delta, bool) {
    auto& core = *m_dependencies.getCoreApi();
    for (const Core::Address tile : core.getSelectedTiles()) {
        const long g = std::clamp(static_cast<long>(readInt(core, tile, T::PatternGlobal)) + delta, 0L,
                                  static_cast<long>(c_lastPattern));
        core.setParameter(tile, T::PatternGlobal, static_cast<int>(g));
        // The value is read back from the core and limited again, since it is used as an index
        // without a further check.
        const int index = std::clamp(readInt(core, tile, T::PatternGlobal), 0, c_lastPattern);
        const int rotation = readInt(core, tile, T::PatternRotation);
        writeSteps(tile, rotate(wizardPatterns()[static_cast<std::size_t>(index)], rotation));
    }
}

void PatternController::incBar(int bar, int delta) {
    auto& core = *m_dependencies.getCoreApi();
    const T id = barParameter(bar);
    for (const Core::Address tile : core.getSelectedTiles()) {
        long v = static_cast<long>(readInt(core, tile, id)) + delta;
        // Below 0 lies the single "no pattern" value: 2 turned by -5 gives -3 and is stored as -1.
        // applyBar then returns at once, so the bar keeps the steps it had.
        v = v > c_lastPattern ? c_lastPattern : v < 0 ? c_noPattern : v;
        core.setParameter(tile, id, static_cast<int>(v));
        applyBar(tile, bar, readInt(core, tile, id));
    }
}

void PatternController::incBar2(int delta, bool) {
    incBar(2, delta);
}

void PatternController::incBar3(int delta, bool) {
    incBar(3, delta);
}

void PatternController::incBar4(int delta, bool) {
    incBar(4, delta);
}

void PatternController::incRotation(int delta, bool) {
    auto& core = *m_dependencies.getCoreApi();
    for (const Core::Address tile : core.getSelectedTiles()) {
        // Turns the steps as they are now rather than the wizard entry, so hand-made edits
        // survive. The stored rotation follows by the same delta, which lets incGlobal give its
        // next pattern the same offset.
        writeSteps(tile, rotate(readSteps(tile), delta));
        const long rotation =
            (static_cast<long>(readInt(core, tile, T::PatternRotation)) + delta) % c_numSteps;
        // Kept within 0 to 63: rotation 2 turned by -5 gives -3 and is stored as 61.
        core.setParameter(tile, T::PatternRotation,
                          static_cast<int>(rotation < 0 ? rotation + c_numSteps : rotation));
    }
}

void PatternController::incLength(int delta, bool) {
    auto& core = *m_dependencies.getCoreApi();
    for (const Core::Address tile : core.getSelectedTiles()) {
        const long length = std::clamp(static_cast<long>(readInt(core, tile, T::PatternLength)) + delta, 1L,
                                       static_cast<long>(c_numSteps));
        core.setParameter(tile, T::PatternLength, static_cast<int>(length));
    }
}

void PatternController::incShuffle(int delta, bool pressed) {
    auto& core = *m_dependencies.getCoreApi();
    const float step = pressed ? c_pressedShuffleStep : c_shuffleStep;
    for (const Core::Address tile : core.getSelectedTiles()) {
        // The fused form rounds once, after the addition; the pressed step constant relies on such
        // last-place detail.
        const float s = std::fma(static_cast<float>(delta), step, readShuffle(core, tile));
        core.setParameter(tile, T::Shuffle, std::clamp(s, -1.f, 1.f));
    }
}

void PatternController::tapRecord() {
    auto& core = *m_dependencies.getCoreApi();
    auto& display = *m_dependencies.getDspDisplayApi();
    for (const Core::Address tile : core.getSelectedTiles()) {
        const unsigned char step = core.loopPositionToNearestStep(tile, display.getSequencerPosition());
        // A returned step of 64 or more marks nothing on that tile.
        if (step < c_numSteps)
            core.setParameter(tile, step, S::IsSet, true);
    }
}

// A new pattern is drawn for each tile, so the selected tiles do not share one.
void PatternController::randomize() {
    for (const Core::Address tile : m_dependencies.getCoreApi()->getSelectedTiles())
        writeSteps(tile, randomPattern());
}

void PatternController::setAll() {
    for (const Core::Address tile : m_dependencies.getCoreApi()->getSelectedTiles())
        writeSteps(tile, StepSet().set());
}

void PatternController::clearAll() {
    for (const Core::Address tile : m_dependencies.getCoreApi()->getSelectedTiles())
        writeSteps(tile, StepSet());
}

Core::StepSet PatternController::randomPattern() {
    StepSet steps;
    for (std::size_t i = 0; i < 64; ++i) {
        // Two draws per step, 128 per pattern, in this fixed order; changing either would alter
        // what a given seed produces. The second draw is the high half, so it practically decides
        // the result.
        const double a = static_cast<double>(m_random());
        const double b = static_cast<double>(m_random());
        // The 53-bit canonical double of two draws; a sum that rounds up to 1 is not below one half.
        const double u = (a + b * 4294967296.0) / 18446744073709551616.0;
        steps[i] = u < 0.5;
    }
    return steps;
}

KnobInfo PatternController::globalInfo() const {
    const int value = readInt(*m_dependencies.getCoreApi(), primaryTile(), T::PatternGlobal);
    return KnobInfo{.text = decimal(value), .values = {static_cast<float>(value) / c_lastPattern}};
}

KnobInfo PatternController::barInfo(int bar) const {
    const int value = readInt(*m_dependencies.getCoreApi(), primaryTile(), barParameter(bar));
    if (value == c_noPattern)
        return KnobInfo{.text = "-", .values = {}};
    return KnobInfo{.text = decimal(value), .values = {static_cast<float>(value) / c_lastPattern}};
}

KnobInfo PatternController::bar2Info() const {
    return barInfo(2);
}

KnobInfo PatternController::bar3Info() const {
    return barInfo(3);
}

KnobInfo PatternController::bar4Info() const {
    return barInfo(4);
}

KnobInfo PatternController::rotationInfo() const {
    return KnobInfo{.text = decimal(readInt(*m_dependencies.getCoreApi(), primaryTile(), T::PatternRotation)),
                    .values = {}};
}

KnobInfo PatternController::lengthInfo() const {
    const int length = readInt(*m_dependencies.getCoreApi(), primaryTile(), T::PatternLength);
    // Length 1 maps to 0 and 64 to 1, hence the shift by one: 16 steps give 15 / 63.
    return KnobInfo{.text = decimal(length) + " steps", .values = {static_cast<float>(length - 1) / 63.f}};
}

KnobInfo PatternController::shuffleInfo() const {
    const float shuffle = readShuffle(*m_dependencies.getCoreApi(), primaryTile());
    // The range -1 to 1 is mapped to 0 to 1 for the knob: -0.5 shows as -50 percent at position
    // 0.25.
    return KnobInfo{.text = formatWithUnit("%", shuffle * 100.f), .values = {(shuffle + 1.f) * 0.5f}};
}
}  // namespace Ui
