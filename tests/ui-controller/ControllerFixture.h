/*
 * Connects each test to a fresh dependency graph: model values are written and read through the
 * core, while knob and button events go directly to the controller. The writing helpers each hold
 * a Reactive::Deferrer until they return, so two calls are two separate changes. What a knob or
 * button number does depends on the selected page, so tests select the page before they turn or
 * click.
 */
#pragma once

#include "Selection.h"
#include "core/Api.h"
#include "support/graph/TestDependencies.h"
#include "ui/controller/Controller.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <initializer_list>

namespace ControllerTest {
using G = Core::GlobalParameterId;
using T = Core::TileParameterId;
using S = Core::StepParameterId;
using Set = Core::SettingParameterId;
using Ui::button;
using Ui::knob;
using Ui::Page;

constexpr Ui::ButtonEvent c_press = Ui::ButtonEvent::Press;
constexpr Ui::ButtonEvent c_release = Ui::ButtonEvent::Release;

inline Core::Address tile(std::uint32_t index) {
    return Core::Address(index);
}

// The controller of the test graph, with helpers that set up the model through the core.
class ControllerFixture : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so graph is ready here.
    ControllerFixture() { controller = graph.getUiController(); }

    Core::Api::Interface& core() { return *graph.getCoreApi(); }

    // Exactly these tiles selected, the first one most recently.
    void selectTiles(std::initializer_list<std::uint32_t> tiles) {
        UiControllerTest::selectOnly(core(), tiles);
    }

    void set(std::uint32_t t, T id, const Core::ParameterValue& value) {
        Reactive::Deferrer scope;
        core().setParameter(tile(t), id, value);
    }

    void set(G id, const Core::ParameterValue& value) {
        Reactive::Deferrer scope;
        core().setParameter(id, value);
    }

    void set(Set id, const Core::ParameterValue& value) {
        Reactive::Deferrer scope;
        core().setParameter(id, value);
    }

    void setStep(std::uint32_t t, unsigned char step, S id, const Core::ParameterValue& value) {
        Reactive::Deferrer scope;
        core().setParameter(tile(t), step, id, value);
    }

    void setSteps(std::uint32_t t, std::initializer_list<unsigned char> steps) {
        for (unsigned char s : steps)
            setStep(t, s, S::IsSet, true);
    }

    // Passes a complete mask: {2} gives bit 2 alone, an empty list gives no bits. A step of 64 or
    // more makes std::bitset::set throw.
    void selectSteps(std::uint32_t t, std::initializer_list<unsigned char> steps) {
        std::bitset<64> mask;
        for (unsigned char s : steps)
            mask.set(s);
        Reactive::Deferrer scope;
        core().setSelectedSteps(tile(t), mask);
    }

    // V must be the exact type the value holds, such as float for T::Volume or std::optional<long>
    // for T::HitPoint; otherwise std::get throws.
    template <typename V>
    V get(std::uint32_t t, T id) {
        return std::get<V>(core().getParameter(tile(t), id));
    }

    template <typename V>
    V get(G id) {
        return std::get<V>(core().getParameter(id));
    }

    template <typename V>
    V getStep(std::uint32_t t, unsigned char step, S id) {
        return std::get<V>(core().getParameter(tile(t), step, id));
    }

    void selectPage(Page page) {
        Reactive::Deferrer scope;
        controller->selectPage(page);
    }

    // The button stays held until release gets the same number, so a test can turn a knob in
    // between.
    void press(unsigned b) { controller->onSoftButtonEvent(button(b), c_press); }
    void release(unsigned b) { controller->onSoftButtonEvent(button(b), c_release); }
    void click(unsigned b) {
        press(b);
        release(b);
    }
    void turn(unsigned k, int delta) { controller->onErpInc(knob(k), delta); }

    // While this is set, turning or clicking the tempo knob leaves G::Tempo as it was.
    void followMidiClock() { set(Set::ClockSyncMode, Core::ClockSync::Follow); }

    TestSupport::TestDependencies graph;
    Ui::Controller* controller = nullptr;
};
}  // namespace ControllerTest
