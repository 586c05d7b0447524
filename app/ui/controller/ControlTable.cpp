/*
 * Builds the table that says what the knobs and soft buttons do on each page: change a parameter,
 * toggle one, or call a method of a sub-controller. One function per page lists its entries,
 * page() and toolbox() pack the lists into counted arrays, and buildPages() puts the toolboxes in
 * order. table() builds the shared copy at the first lookup and, on hardware without front panel
 * potis, adds their two controls to the global page. The lookups below then read that copy, while
 * buildControlTable() makes a separate one for a layout the caller chooses.
 */
#include "ui/controller/ControlTable.h"

#include "ui/controller/Controller.h"
#include "ui/controller/HardwareDetection.h"
#include "ui/controller/PatternController.h"
#include "ui/controller/RecorderController.h"
#include "ui/controller/SnapshotController.h"
#include "ui/controller/SourceBrowserController.h"
#include "ui/controller/StepController.h"
#include "ui/controller/TempoController.h"
#include "ui/controller/WaveformController.h"

#include <initializer_list>
#include <mutex>
#include <stdexcept>

namespace Ui {
namespace {
using G = Core::GlobalParameterId;
using T = Core::TileParameterId;
using S = Core::StepParameterId;
using C = Color;
using Handle = WaveformController::EnvelopeHandle;
using Action = RecorderController::RecordingAction;
using Mirror = StepController::MirrorMode;

// Used for the second of two entries on one button, where letting go has to undo or end what the
// first entry began. The first entry leaves its event at the default.
constexpr ButtonEvent c_release = ButtonEvent::Release;

// The icon titles are glyphs of the FontAwesome icon font.
constexpr std::string_view c_caretUp = "\uF0D8";
constexpr std::string_view c_caretLeft = "\uF0D9";
constexpr std::string_view c_caretDown = "\uF0D7";
constexpr std::string_view c_caretRight = "\uF0DA";
constexpr std::string_view c_arrowLeft = "\uF060";
constexpr std::string_view c_arrowRight = "\uF061";

// Makes an info without text that is enabled in either case, so the button's lit state is the only
// thing that varies. The state is computed by the caller, which means the controller is read while
// the info function runs.
ButtonInfo litWhile(bool lit) {
    return ButtonInfo{.text = {}, .lit = {lit}, .enabled = true};
}

// The handle is a template argument rather than a captured value, so each instantiation is an
// ordinary function of the controller alone and can be named directly as an entry's valueText. The
// templates below use the same form for their actions and infos.
template <Handle H>
std::string handleTimeText(const Controller& c) {
    return c.getWaveformController().getHandleTimeText(H);
}

template <Mirror M>
void toggleSelectionMirror(Controller& c) {
    c.getStepController().toggleStepSelectionMirrorMode(M);
}

// Lit only when the current mode equals M. The three mirror buttons compare the same mode with
// different values, so at most one of them is lit, and none is when the mode is something else.
template <Mirror M>
ButtonInfo selectionMirrorInfo(const Controller& c) {
    return litWhile(c.getStepController().getStepSelectionMirrorMode() == M);
}

// Slots count from 0 while the button titles count from 1: the button titled "2" uses
// handleMuteSlot<1>. The matching muteSlotInfo must be given the same number, or a button would
// show the state of another slot.
template <int Slot>
void handleMuteSlot(Controller& c) {
    c.getMuteController().handleSlot(Slot);
}

// Shows whether the slot holds something, not whether saving is armed; that state is shown by the
// Save button through muteSaveInfo.
template <int Slot>
ButtonInfo muteSlotInfo(const Controller& c) {
    return litWhile(c.getMuteController().isSlotFilled(Slot));
}

template <Action A>
void toggleRecording(Controller& c) {
    c.getRecorderController().toggleAction(A);
}

// Passes on the recorder's own ButtonInfo instead of going through litWhile(), so the text and
// enabled state are the recorder's decision as well as the lit state.
template <Action A>
ButtonInfo recordingInfo(const Controller& c) {
    return c.getRecorderController().actionInfo(A);
}

// Shared by the press and the release entry of the Save button, so both give the same answer
// whichever of them is asked.
ButtonInfo muteSaveInfo(const Controller& c) {
    return litWhile(c.getMuteController().isSaveToArmed());
}

// Used by the snapshot Save, Enable and Load buttons alike: all three are lit together while
// snapshots are enabled, which shows that Save and Load will act.
ButtonInfo snapshotEnabledInfo(const Controller& c) {
    return litWhile(c.getSnapshotController().isEnabled());
}

// Copies the entries in list order and counts them, so count is both the number of filled slots
// and the index of the next free one. The list has to fit into the page's entry array; the length
// is not checked here. An empty list is valid and gives a page without controls, as the Beats page
// has.
PageDef page(Page p, std::string_view title, std::initializer_list<Entry> entries) {
    PageDef def{.page = p, .title = title};
    for (const Entry& entry : entries)
        def.entries[def.count++] = entry;
    return def;
}

// Knobs 0 and 1 are left unused here because addFrontPanelControls() may put its two controls on
// them. Knob 4 has two entries, a click that resets the fine tempo and a turn that changes it;
// only the turn carries the internal clock constraint. The plus and minus buttons each need a
// press and a release entry: the press starts the speed change and the release stops it, so
// dropping the release entry would leave the change running. Both entries of a pair give the same
// info.
PageDef globalPage() {
    return page(
        Page::Global, "Global",
        {
            ParamKnob{.parameter = G::Volume, .color = C::Green, .knob = knob(6)},
            ParamKnob{.parameter = G::Tempo, .color = C::Blue, .knob = knob(2), .title = "BPM coarse"},
            InvokeKnobClick{.title = "BPM fine",
                            .color = C::Blue,
                            .knob = knob(4),
                            .action = [](Controller& c) { c.getTempoController().resetFine(); }},
            InvokeKnobRotate{
                .title = "BPM fine",
                .color = C::Blue,
                .knob = knob(4),
                .action = [](Controller& c, int d, bool p) { c.getTempoController().incFine(d, p); },
                .alsoWhilePressed = true,
                .info = [](const Controller& c) { return c.getTempoController().fineInfo(); },
                .constraints = c_needsInternalClock},
            InvokeButton{.title = "+",
                         .color = C::Blue,
                         .button = button(87),
                         .action = [](Controller& c) { c.getTempoController().startSpeedUp(); },
                         .info = [](const Controller& c) { return c.getTempoController().speedUpInfo(); }},
            InvokeButton{.title = "+",
                         .color = C::Blue,
                         .button = button(87),
                         .event = c_release,
                         .action = [](Controller& c) { c.getTempoController().stopSpeedUp(); },
                         .info = [](const Controller& c) { return c.getTempoController().speedUpInfo(); }},
            InvokeButton{.title = "Tap",
                         .color = C::Blue,
                         .button = button(86),
                         .action = [](Controller& c) { c.getTempoController().tap(); }},
            InvokeButton{.title = "-",
                         .color = C::Blue,
                         .button = button(85),
                         .action = [](Controller& c) { c.getTempoController().startSlowDown(); },
                         .info = [](const Controller& c) { return c.getTempoController().slowDownInfo(); }},
            InvokeButton{.title = "-",
                         .color = C::Blue,
                         .button = button(85),
                         .event = c_release,
                         .action = [](Controller& c) { c.getTempoController().stopSlowDown(); },
                         .info = [](const Controller& c) { return c.getTempoController().slowDownInfo(); }},
        });
}

// Works on global parameters only, so the page does not depend on a tile. Entries are not in knob
// order; each one names its own knob, and knobs 2 and 4 have none. Colour, room size and return
// are also on the Davuvuva page, where colour moves from knob 1 to 4 and room size from knob 3 to
// 5, while return stays on 6.
PageDef reverbPage() {
    return page(Page::Reverb, "Reverb",
                {
                    ParamKnob{.parameter = G::ReverbPreDelay, .color = C::Magenta, .knob = knob(0)},
                    ParamKnob{.parameter = G::ReverbColor, .color = C::Yellow, .knob = knob(1)},
                    ParamKnob{.parameter = G::ReverbChorus, .color = C::Yellow, .knob = knob(5)},
                    ParamKnob{.parameter = G::ReverbReturn, .color = C::Green, .knob = knob(6)},
                    ParamKnob{.parameter = G::ReverbRoomSize, .color = C::LightBlue, .knob = knob(3)},
                    ParamToggle{.parameter = G::ReverbOnOff, .color = C::Green, .button = button(87)},
                });
}

// Uses all seven knobs, 0 to 6. Feedback, high cut, time multiplier and return drive the same
// global parameters as on the Davuvuva page, though the multiplier is on knob 4 here and 3 there,
// and return on 6 here and 0 there. The on/off toggle is on button 87, as on the reverb page.
PageDef delayPage() {
    return page(Page::Delay, "Delay",
                {
                    ParamKnob{.parameter = G::DelayCrossFeedback, .color = C::Red, .knob = knob(0)},
                    ParamKnob{.parameter = G::DelayFeedback, .color = C::LightGreen, .knob = knob(1)},
                    ParamKnob{.parameter = G::DelayHiCut, .color = C::LightGreen, .knob = knob(2)},
                    ParamKnob{.parameter = G::DelayStereo, .color = C::Green, .knob = knob(3)},
                    ParamKnob{.parameter = G::DelayNoteLength, .color = C::Blue, .knob = knob(5)},
                    ParamKnob{.parameter = G::DelayTimeMultiplier, .color = C::Blue, .knob = knob(4)},
                    ParamKnob{.parameter = G::DelayReturn, .color = C::Green, .knob = knob(6)},
                    ParamToggle{.parameter = G::DelayOnOff, .color = C::Green, .button = button(87)},
                });
}

// Mixes tile parameters with the sample browser. Knob 6 browses when turned and loads when
// clicked; its turn action ignores the pressed flag, so turning moves the selection by the same
// amount either way. Button 82 makes the same load() call as the click. The up and down carets
// call dec() and inc(), whereas the left and right carets call up() and down(): those two method
// names do not refer to the direction drawn on the button. All eight buttons from 80 to 87 are
// taken.
PageDef channelPage() {
    return page(
        Page::Channel, "Channel",
        {
            ParamKnob{.parameter = T::DelaySend, .color = C::Magenta, .knob = knob(0)},
            ParamKnob{.parameter = T::ReverbSend, .color = C::Yellow, .knob = knob(1)},
            ParamKnob{.parameter = T::Balance, .color = C::LightBlue, .knob = knob(2)},
            ParamKnob{.parameter = T::Volume, .color = C::Green, .knob = knob(3)},
            ParamKnob{.parameter = T::Speed, .color = C::Blue, .knob = knob(4)},
            ParamKnob{.parameter = T::Detune, .color = C::Blue, .knob = knob(5)},
            InvokeKnobClick{.title = "Load\nSample",
                            .color = C::White,
                            .knob = knob(6),
                            .action = [](Controller& c) { c.getSourceBrowserController().load(); }},
            InvokeKnobRotate{
                .title = "Load\nSample",
                .color = C::White,
                .knob = knob(6),
                .action = [](Controller& c, int d, bool) { c.getSourceBrowserController().incSelection(d); },
                .alsoWhilePressed = true,
                .info = [](const Controller&) { return KnobInfo{.text = "< Browse >", .values = {}}; }},
            ParamToggle{.parameter = T::Mute, .color = C::Red, .button = button(80)},
            ParamToggle{.parameter = T::Prelisten, .color = C::Green, .button = button(81)},
            InvokeButton{.title = "Load",
                         .color = C::White,
                         .button = button(82),
                         .action = [](Controller& c) { c.getSourceBrowserController().load(); }},
            InvokeButton{.title = c_caretUp,
                         .color = C::Orange,
                         .button = button(83),
                         .action = [](Controller& c) { c.getSourceBrowserController().dec(); }},
            ParamToggle{.parameter = T::Reverse, .color = C::Blue, .button = button(84)},
            InvokeButton{.title = c_caretLeft,
                         .color = C::Orange,
                         .button = button(85),
                         .action = [](Controller& c) { c.getSourceBrowserController().up(); }},
            InvokeButton{.title = c_caretDown,
                         .color = C::Orange,
                         .button = button(86),
                         .action = [](Controller& c) { c.getSourceBrowserController().inc(); }},
            InvokeButton{.title = c_caretRight,
                         .color = C::Orange,
                         .button = button(87),
                         .action = [](Controller& c) { c.getSourceBrowserController().down(); }},
        });
}

// The five position knobs work in pixels and show a time taken from the waveform controller.
// Parameter and handle must name the same point, and the names are close: EnvelopeFadeInPos goes
// with FadeInStart, EnvelopeFadedInPos with FadedIn, EnvelopeFadeOutPos with FadeOutStart. A
// mismatch would still compile, but the knob would move one point and show the time of another.
// Knob 0 goes through the controller's move() instead of a single parameter. Speed and Reverse are
// the channel page's parameters on other controls, knob 6 and button 82.
PageDef envelopePage() {
    return page(Page::Envelope, "Envelope",
                {
                    InvokeKnobRotate{
                        .title = "Move\nEnvelope",
                        .color = C::Blue,
                        .knob = knob(0),
                        .action = [](Controller& c, int d, bool p) { c.getWaveformController().move(d, p); },
                        .alsoWhilePressed = true},
                    ParamKnob{.parameter = T::EnvelopeFadedInPos,
                              .color = C::Orange,
                              .knob = knob(1),
                              .inPixels = true,
                              .valueText = handleTimeText<Handle::FadedIn>},
                    ParamKnob{.parameter = T::EnvelopeFadeOutPos,
                              .color = C::Orange,
                              .knob = knob(5),
                              .inPixels = true,
                              .valueText = handleTimeText<Handle::FadeOutStart>},
                    ParamKnob{.parameter = T::Speed, .color = C::Blue, .knob = knob(6)},
                    ParamKnob{.parameter = T::HitPoint,
                              .color = C::Red,
                              .knob = knob(3),
                              .inPixels = true,
                              .valueText = handleTimeText<Handle::HitPoint>},
                    ParamKnob{.parameter = T::EnvelopeFadeInPos,
                              .color = C::LightBlue,
                              .knob = knob(2),
                              .inPixels = true,
                              .valueText = handleTimeText<Handle::FadeInStart>},
                    ParamKnob{.parameter = T::EnvelopeFadedOutPos,
                              .color = C::LightBlue,
                              .knob = knob(4),
                              .inPixels = true,
                              .valueText = handleTimeText<Handle::FadedOut>},
                    ParamToggle{.parameter = T::Reverse, .color = C::Blue, .button = button(82)},
                });
}

// No entry here is bound to a parameter: each knob and button goes through the pattern controller,
// and each knob takes its displayed info from there too. The bar knobs are not in numeric order,
// with bar 2 on knob 1, bar 4 on knob 2 and bar 3 on knob 3. All the turn actions pass on the
// pressed flag, but only Shuffle sets alsoWhilePressed. Buttons 81 to 84 have no entry.
PageDef patternPage() {
    return page(
        Page::Pattern, "Pattern",
        {
            InvokeKnobRotate{
                .title = "Pattern\nGlobal",
                .color = C::Magenta,
                .knob = knob(0),
                .action = [](Controller& c, int d, bool p) { c.getPatternController().incGlobal(d, p); },
                .info = [](const Controller& c) { return c.getPatternController().globalInfo(); }},
            InvokeKnobRotate{
                .title = "Bar 2",
                .color = C::Orange,
                .knob = knob(1),
                .action = [](Controller& c, int d, bool p) { c.getPatternController().incBar2(d, p); },
                .info = [](const Controller& c) { return c.getPatternController().bar2Info(); }},
            InvokeKnobRotate{
                .title = "Bar 3",
                .color = C::Orange,
                .knob = knob(3),
                .action = [](Controller& c, int d, bool p) { c.getPatternController().incBar3(d, p); },
                .info = [](const Controller& c) { return c.getPatternController().bar3Info(); }},
            InvokeKnobRotate{
                .title = "Bar 4",
                .color = C::Orange,
                .knob = knob(2),
                .action = [](Controller& c, int d, bool p) { c.getPatternController().incBar4(d, p); },
                .info = [](const Controller& c) { return c.getPatternController().bar4Info(); }},
            InvokeKnobRotate{
                .title = "Rotation",
                .color = C::Magenta,
                .knob = knob(4),
                .action = [](Controller& c, int d, bool p) { c.getPatternController().incRotation(d, p); },
                .info = [](const Controller& c) { return c.getPatternController().rotationInfo(); }},
            InvokeKnobRotate{
                .title = "Shuffle",
                .color = C::Blue,
                .knob = knob(5),
                .action = [](Controller& c, int d, bool p) { c.getPatternController().incShuffle(d, p); },
                .alsoWhilePressed = true,
                .info = [](const Controller& c) { return c.getPatternController().shuffleInfo(); }},
            InvokeKnobRotate{
                .title = "Pattern\nLength",
                .color = C::Green,
                .knob = knob(6),
                .action = [](Controller& c, int d, bool p) { c.getPatternController().incLength(d, p); },
                .info = [](const Controller& c) { return c.getPatternController().lengthInfo(); }},
            InvokeButton{.title = "Tap\nRecording",
                         .color = C::Green,
                         .button = button(80),
                         .action = [](Controller& c) { c.getPatternController().tapRecord(); }},
            InvokeButton{.title = "Random",
                         .color = C::Magenta,
                         .button = button(85),
                         .action = [](Controller& c) { c.getPatternController().randomize(); }},
            InvokeButton{.title = "Set All",
                         .color = C::White,
                         .button = button(86),
                         .action = [](Controller& c) { c.getPatternController().setAll(); }},
            InvokeButton{.title = "Clear All",
                         .color = C::Orange,
                         .button = button(87),
                         .action = [](Controller& c) { c.getPatternController().clearAll(); }},
        });
}

// The knobs change step parameters, while the buttons change which steps are selected. The left
// arrow rotates the selection with Direction::Down and the right arrow with Direction::Up. Buttons
// 85 to 87 toggle a mirror mode; action and info of one button must be instantiated with the same
// mode, or pressing it would light a different one.
PageDef stepsPage() {
    using Direction = StepController::Direction;
    return page(
        Page::Steps, "Steps",
        {
            ParamKnob{.parameter = S::DelaySend, .color = C::Magenta, .knob = knob(0)},
            ParamKnob{.parameter = S::ReverbSend, .color = C::Yellow, .knob = knob(1)},
            ParamKnob{.parameter = S::NoteLength, .color = C::Orange, .knob = knob(5)},
            ParamKnob{.parameter = S::NumHits, .color = C::Red, .knob = knob(6)},
            ParamKnob{.parameter = S::Velocity, .color = C::Green, .knob = knob(3)},
            ParamKnob{.parameter = S::Balance, .color = C::LightBlue, .knob = knob(2)},
            ParamKnob{.parameter = S::Pitch, .color = C::Blue, .knob = knob(4)},
            InvokeButton{
                .title = c_arrowLeft,
                .color = C::Blue,
                .button = button(80),
                .action = [](Controller& c) { c.getStepController().rotateStepSelection(Direction::Down); }},
            InvokeButton{
                .title = c_arrowRight,
                .color = C::Blue,
                .button = button(81),
                .action = [](Controller& c) { c.getStepController().rotateStepSelection(Direction::Up); }},
            InvokeButton{.title = "Invert",
                         .color = C::Orange,
                         .button = button(82),
                         .action = [](Controller& c) { c.getStepController().invertStepSelection(); }},
            InvokeButton{.title = "All",
                         .color = C::Orange,
                         .button = button(83),
                         .action = [](Controller& c) { c.getStepController().selectAllSteps(); }},
            InvokeButton{.title = "None",
                         .color = C::Orange,
                         .button = button(84),
                         .action = [](Controller& c) { c.getStepController().clearStepSelections(); }},
            InvokeButton{.title = "4",
                         .color = C::LightGreen,
                         .button = button(85),
                         .action = toggleSelectionMirror<Mirror::Every4>,
                         .info = selectionMirrorInfo<Mirror::Every4>},
            InvokeButton{.title = "8",
                         .color = C::LightGreen,
                         .button = button(86),
                         .action = toggleSelectionMirror<Mirror::Every8>,
                         .info = selectionMirrorInfo<Mirror::Every8>},
            InvokeButton{.title = "16",
                         .color = C::LightGreen,
                         .button = button(87),
                         .action = toggleSelectionMirror<Mirror::Every16>,
                         .info = selectionMirrorInfo<Mirror::Every16>},
        });
}

// Colours group the knobs by stage: green for drive and attenuation at the two ends, orange for
// the shaper on 1 and 2, light blue for downsampling and bit reduction on 3 to 5. The on/off
// toggle is on button 80, as on the filter page, not on 87 as for the global effects.
PageDef distortionPage() {
    return page(Page::Distortion, "Distortion",
                {
                    ParamKnob{.parameter = T::Drive, .color = C::Green, .knob = knob(0)},
                    ParamKnob{.parameter = T::ShaperFold, .color = C::Orange, .knob = knob(1)},
                    ParamKnob{.parameter = T::BitReductionOffset, .color = C::LightBlue, .knob = knob(5)},
                    ParamKnob{.parameter = T::Attenuate, .color = C::Green, .knob = knob(6)},
                    ParamKnob{.parameter = T::Downsample, .color = C::LightBlue, .knob = knob(3)},
                    ParamKnob{.parameter = T::ShaperAsym, .color = C::Orange, .knob = knob(2)},
                    ParamKnob{.parameter = T::BitReduction, .color = C::LightBlue, .knob = knob(4)},
                    ParamToggle{.parameter = T::DistortionOnOff, .color = C::Green, .button = button(80)},
                });
}

// The knobs are laid out symmetrically, which the entry order hides: high-pass cutoff and
// resonance on 0 and 1, the peak's bandwidth, gain and frequency on 2 to 4, low-pass resonance and
// cutoff on 5 and 6. Both cutoffs thus sit on the outermost knobs.
PageDef filterPage() {
    return page(
        Page::Filter, "Filter",
        {
            ParamKnob{.parameter = T::FilterHighpassCutoff, .color = C::LightBlue, .knob = knob(0)},
            ParamKnob{.parameter = T::FilterHighpassResonance, .color = C::LightBlue, .knob = knob(1)},
            ParamKnob{.parameter = T::FilterLowpassResonance, .color = C::Yellow, .knob = knob(5)},
            ParamKnob{.parameter = T::FilterLowpassCutoff, .color = C::Yellow, .knob = knob(6)},
            ParamKnob{.parameter = T::FilterPeakGain, .color = C::Magenta, .knob = knob(3)},
            ParamKnob{.parameter = T::FilterPeakBandwidth, .color = C::Magenta, .knob = knob(2)},
            ParamKnob{.parameter = T::FilterPeakFrequency, .color = C::Magenta, .knob = knob(4)},
            ParamToggle{.parameter = T::FilterOnOff, .color = C::Green, .button = button(80)},
        });
}

// Gathers delay and reverb parameters that also have a place on their own pages, and adds two
// groups of buttons. Buttons 80 to 84 belong to the mute controller: holding 80 keeps saving
// armed, and its release entry disarms it, while handleSlot() decides what a slot press does in
// either state. Buttons 85 to 87 belong to the snapshot controller: 86 enables snapshots only
// while held, and 85 and 87 do nothing unless it is. The two buttons titled "Save" therefore act
// on different things.
PageDef davuvuvaPage() {
    return page(Page::Davuvuva, "Davuvuva",
                {
                    ParamKnob{.parameter = G::DelayReturn, .color = C::Green, .knob = knob(0)},
                    ParamKnob{.parameter = G::DelayFeedback, .color = C::Magenta, .knob = knob(1)},
                    ParamKnob{.parameter = G::ReverbRoomSize, .color = C::Yellow, .knob = knob(5)},
                    ParamKnob{.parameter = G::ReverbReturn, .color = C::Green, .knob = knob(6)},
                    ParamKnob{.parameter = G::DelayTimeMultiplier, .color = C::LightBlue, .knob = knob(3)},
                    ParamKnob{.parameter = G::DelayHiCut, .color = C::Magenta, .knob = knob(2)},
                    ParamKnob{.parameter = G::ReverbColor, .color = C::Yellow, .knob = knob(4)},
                    InvokeButton{.title = "Save",
                                 .color = C::White,
                                 .button = button(80),
                                 .action = [](Controller& c) { c.getMuteController().armSaveTo(); },
                                 .info = muteSaveInfo},
                    InvokeButton{.title = "Save",
                                 .color = C::White,
                                 .button = button(80),
                                 .event = c_release,
                                 .action = [](Controller& c) { c.getMuteController().disarm(); },
                                 .info = muteSaveInfo},
                    InvokeButton{.title = "Unmute\nAll",
                                 .color = C::Green,
                                 .button = button(81),
                                 .action = [](Controller& c) { c.getMuteController().unmuteAll(); }},
                    InvokeButton{.title = "1",
                                 .color = C::Orange,
                                 .button = button(82),
                                 .action = handleMuteSlot<0>,
                                 .info = muteSlotInfo<0>},
                    InvokeButton{.title = "2",
                                 .color = C::Orange,
                                 .button = button(83),
                                 .action = handleMuteSlot<1>,
                                 .info = muteSlotInfo<1>},
                    InvokeButton{.title = "3",
                                 .color = C::Orange,
                                 .button = button(84),
                                 .action = handleMuteSlot<2>,
                                 .info = muteSlotInfo<2>},
                    InvokeButton{.title = "Save",
                                 .color = C::Magenta,
                                 .button = button(85),
                                 .action =
                                     [](Controller& c) {
                                         // Saving needs the Enable button held at the same moment,
                                         // so a stray press on its own does not overwrite snapshot
                                         // 0.
                                         if (c.getSnapshotController().isEnabled())
                                             c.getSnapshotController().save(0);
                                     },
                                 .info = snapshotEnabledInfo},
                    InvokeButton{.title = "Enable",
                                 .color = C::White,
                                 .button = button(86),
                                 .action = [](Controller& c) { c.getSnapshotController().setEnabled(true); },
                                 .info = snapshotEnabledInfo},
                    InvokeButton{.title = "Enable",
                                 .color = C::White,
                                 .button = button(86),
                                 .event = c_release,
                                 .action = [](Controller& c) { c.getSnapshotController().setEnabled(false); },
                                 .info = snapshotEnabledInfo},
                    InvokeButton{.title = "Load",
                                 .color = C::Magenta,
                                 .button = button(87),
                                 .action =
                                     [](Controller& c) {
                                         // The same condition as for saving, so a press of this
                                         // button alone does not load snapshot 0. Save and Load
                                         // must use the same slot number, or Load would not bring
                                         // back what Save stored.
                                         if (c.getSnapshotController().isEnabled())
                                             c.getSnapshotController().load(0);
                                     },
                                 .info = snapshotEnabledInfo},
                });
}

// Has buttons only; no knob has an entry, and neither has button 82. The four recording buttons
// share toggleRecording and recordingInfo and differ only in the action they name. Hold alone has
// a release entry, which calls releaseSampleHold() instead of toggling a second time. The button
// titled "Load" calls store() and takes its state from loadInfo().
PageDef recorderPage() {
    return page(
        Page::Recorder, "Recorder",
        {
            InvokeButton{
                .title = "Autoload",
                .color = C::White,
                .button = button(80),
                .action = [](Controller& c) { c.getRecorderController().toggleAutoload(); },
                .info = [](const Controller& c) { return c.getRecorderController().autoloadInfo(); }},
            InvokeButton{.title = "Load",
                         .color = C::White,
                         .button = button(81),
                         .action = [](Controller& c) { c.getRecorderController().store(); },
                         .info = [](const Controller& c) { return c.getRecorderController().loadInfo(); }},
            InvokeButton{.title = "on 1",
                         .color = C::Red,
                         .button = button(83),
                         .action = toggleRecording<Action::OnTheOne>,
                         .info = recordingInfo<Action::OnTheOne>},
            InvokeButton{.title = "Now",
                         .color = C::Red,
                         .button = button(84),
                         .action = toggleRecording<Action::Now>,
                         .info = recordingInfo<Action::Now>},
            InvokeButton{.title = "Play",
                         .color = C::Green,
                         .button = button(85),
                         .action = [](Controller& c) { c.getRecorderController().play(); },
                         .info = [](const Controller& c) { return c.getRecorderController().playInfo(); }},
            InvokeButton{.title = "Toggle",
                         .color = C::Red,
                         .button = button(86),
                         .action = toggleRecording<Action::Toggle>,
                         .info = recordingInfo<Action::Toggle>},
            InvokeButton{.title = "Hold",
                         .color = C::Red,
                         .button = button(87),
                         .action = toggleRecording<Action::Hold>,
                         .info = recordingInfo<Action::Hold>},
            InvokeButton{.title = "Hold",
                         .color = C::Red,
                         .button = button(87),
                         .event = c_release,
                         .action = [](Controller& c) { c.getRecorderController().releaseSampleHold(); },
                         .info = recordingInfo<Action::Hold>},
        });
}

// Packs the pages in list order and counts them in pageCount, the way page() does with entries, so
// the list has to fit into the toolbox's page array. The pages are copied, and the temporaries in
// the caller's list may go afterwards. The number given is that of the button that belongs to the
// toolbox as a whole, not to one of its pages.
ToolboxDef toolbox(Color color, unsigned navigationButton, std::initializer_list<PageDef> pages) {
    ToolboxDef def{.color = color, .navigationButton = button(navigationButton)};
    for (const PageDef& p : pages)
        def.pages[def.pageCount++] = p;
    return def;
}

// Makes a fresh table at each call, without the front panel controls, so callers may change their
// copy. The navigation buttons run from 64 to 71 with each number used once, and the page entries
// use 80 to 87, so no page control shares a button with navigation. Each page is listed once,
// which the lookups by page and by title rely on to have a single answer. The list order is the
// order in which allToolboxes() shows the toolboxes.
ControlTable buildPages() {
    return {
        toolbox(C::White, 64, {globalPage(), page(Page::Beats, "Beats", {})}),
        toolbox(C::Yellow, 65, {reverbPage(), delayPage()}),
        toolbox(C::Orange, 66, {channelPage(), envelopePage()}),
        toolbox(C::Green, 67, {patternPage()}),
        toolbox(C::LightBlue, 68, {stepsPage()}),
        // The Distortion and Filter toolbox comes before Davuvuva although its button is 70.
        toolbox(C::Blue, 70, {distortionPage(), filterPage()}),
        toolbox(C::Magenta, 69, {davuvuvaPage()}),
        toolbox(C::Red, 71, {recorderPage()}),
    };
}

// Filled on first use, so code here has to reach it through table(); a direct read before that
// would find no pages.
ControlTable s_table;
// Two flags keep the steps apart: when the front panel step throws, the pages stay built and only
// that step is repeated.
std::once_flag s_pagesBuilt;
std::once_flag s_frontPanelAdded;

// Building comes first because the second step adds to the global page it finds in s_table.
// std::call_once lets callers on several threads arrive together: one does the work and the others
// wait for it. Once both flags are set nothing here changes the table again, so the pointers and
// spans given out by the lookups stay valid.
const ControlTable& table() {
    std::call_once(s_pagesBuilt, [] { s_table = buildPages(); });
    // A throw leaves the flag unset, so the next lookup checks (and throws) again.
    std::call_once(s_frontPanelAdded, [] {
        // With potis present the global page stays as built, and its knobs 0 and 1 have no entry.
        // Should adding throw, it does so before the first entry is appended, so a repeated
        // attempt does not add a control twice.
        if (!hasFrontPanelPotis())
            addFrontPanelControls(s_table);
    });
    return s_table;
}
}  // namespace

// The two settings and the knob each one gets. The knobs must be ones that globalPage() leaves
// unused, since nothing checks for a second entry on the same knob. The label is not carried into
// the page: the entries made below take only the parameter and the knob.
const std::array<FrontPanelControl, 2> c_frontPanelControls{{
    {.parameter = Core::SettingParameterId::PrelistenMix, .knob = knob(0), .label = "\uF025  Mix"},
    {.parameter = Core::SettingParameterId::PrelistenVolume, .knob = knob(1), .label = "\uF025  Vol"},
}};

// Changes the given toolboxes in place, appending after the page's own entries. It does not look
// for controls added earlier, so it may run only once per table; a second run would append both
// again. Toolboxes without a global page are left as they are.
void addFrontPanelControls(std::span<ToolboxDef> toolboxes) {
    for (ToolboxDef& box : toolboxes) {
        // Only the first pageCount slots were filled by toolbox(); those behind them hold default
        // pages that must not be taken for real ones.
        for (int i = 0; i < box.pageCount; ++i) {
            PageDef& p = box.pages[static_cast<std::size_t>(i)];
            // The page is found by its identifier, so moving it to another toolbox or position
            // needs no change here.
            if (p.page != Page::Global)
                continue;
            // Checked for both controls before either is added, so a failure leaves the page
            // unchanged. The global page lists nine entries and ends with eleven; a page that
            // would be filled exactly to the limit is still accepted. The size is cast to int so
            // that the subtraction stays signed.
            if (p.count > c_maxPageEntries - static_cast<int>(c_frontPanelControls.size()))
                throw std::logic_error("the global page has no room left for the front panel controls");
            // The entries are ordinary parameter knobs, so readers of the page need no special
            // case for them. As in page(), count gives the free slot and then moves on, which also
            // makes the new entry part of the page.
            for (const FrontPanelControl& control : c_frontPanelControls)
                p.entries[p.count++] =
                    ParamKnob{.parameter = control.parameter, .color = C::LightGreen, .knob = control.knob};
        }
    }
}

// Takes the hardware answer as an argument and leaves s_table and its flags alone, so either
// layout can be built on any machine. The result belongs to the caller and later changes to it do
// not reach the shared table.
ControlTable buildControlTable(bool hasFrontPanelPotis) {
    ControlTable result = buildPages();
    if (!hasFrontPanelPotis)
        addFrontPanelControls(result);
    return result;
}

// A view of the shared table, not a copy; it stays valid while the program runs. The first call
// may do the building and can throw what table() throws.
std::span<const ToolboxDef> allToolboxes() {
    return table();
}

// Returns a pointer into the shared table, which the caller must not delete, or null for a page
// that no toolbox lists. The search runs to the end and would keep the last match, but as each
// page is listed once, that is the only one.
const PageDef* pageDef(Page p) {
    const PageDef* found = nullptr;
    for (const ToolboxDef& box : table())
        for (const PageDef& def : box.validPages())
            if (def.page == p)
                found = &def;
    return found;
}

// Compares whole page titles, with case: "Delay" gives Page::Delay, "delay" gives nullopt. Titles
// of single controls such as "Tap" are not searched. The first match is returned, so a new page
// needs a title of its own to be found by it.
std::optional<Page> pageByTitle(std::string_view title) {
    for (const ToolboxDef& box : table())
        for (const PageDef& def : box.validPages())
            if (def.title == title)
                return def.page;
    return std::nullopt;
}

// Tells which physical control an entry belongs to, whatever its kind. Two entries can give the
// same control, as the click and turn entries of one knob or the press and release entries of one
// button do, so the result does not identify an entry.
std::variant<Knob, SoftButton> controlOf(const Entry& entry) {
    return std::visit(
        [](const auto& e) -> std::variant<Knob, SoftButton> {
            // Decided at compile time for each entry type by whether it has a knob member. A new
            // entry type with a knob is covered without a change here; one with neither a knob nor
            // a button fails to compile.
            if constexpr (requires { e.knob; })
                return e.knob;
            else
                return e.button;
        },
        entry);
}

Color colorOf(const Entry& entry) {
    // Relies on each entry type having a color member of the same type, since std::visit needs one
    // return type for all alternatives.
    return std::visit([](const auto& e) { return e.color; }, entry);
}
}  // namespace Ui
