/*
 * Translates the model's parameters into the audio thread's form, kept up to date in one member
 * kernel. The constructor sizes that kernel and then registers a set of reactive sections, seven
 * global and twelve per tile. A section reads its parameters through `read`, writes its own fields
 * of `m_kernel` and then raises a change counter. A consumer watches the counter with
 * `observeKernelChanges` and takes a copy with `buildDspKernel`, so the working kernel itself is
 * not handed out. The sections hold raw pointers into `m_kernel`, so its tiles must not be resized
 * or moved once `init` has run.
 */
#include "dsp/CoreToDspCompiler.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "core/Envelope.h"
#include "core/Parameters.h"
#include "dsp/KernelFormulas.h"
#include "dsp/PrelistenPipeline.h"
#include "dsp/Recorder.h"
#include "dsp/Timing.h"
#include "reactive/Computation.h"
#include "samples/Interface.h"
#include "samples/SampleFile.h"

#include <contract/Contract.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Core {

namespace {

using Dsp::SmoothedGlobal;
using Dsp::SmoothedPerTile;

// The global loop is divided into this many clock positions when this side sends clock;
// `translateSequencerClock` turns them into frames.
constexpr int kClockPulsesPerLoop = 384;

// The model keeps its values finite and in range; should one ever arrive broken, the parameter's
// reset value stands in, so no NaN reaches a coefficient and no infinity an integer conversion.
template <auto Id>
ParameterType<Id> checked(ParameterType<Id> value) {
    // Enums, flags, paths and optionals cannot be NaN or infinite, so for them the test is
    // compiled out. A finite float passes unchanged even if it is out of range: nothing is clamped
    // here.
    if constexpr (std::is_floating_point_v<ParameterType<Id>>) {
        if (!std::isfinite(value)) {
            return ParameterInfo<Id>::reset();
        }
    }
    return value;
}

// The three overloads fetch a global, a tile or a step parameter. `std::get` picks the type
// declared for the id, so what the model returns must hold exactly that type.
template <auto Id>
ParameterType<Id> read(const Api::Interface& api) {
    return checked<Id>(std::get<ParameterType<Id>>(api.getParameter(Id)));
}

template <auto Id>
ParameterType<Id> read(const Api::Interface& api, const Address& address) {
    return checked<Id>(std::get<ParameterType<Id>>(api.getParameter(address, Id)));
}

template <auto Id>
ParameterType<Id> read(const Api::Interface& api, const Address& address, unsigned char step) {
    return checked<Id>(std::get<ParameterType<Id>>(api.getParameter(address, step, Id)));
}

float onOff(bool on) {
    return on ? 1.0f : 0.0f;
}

// Rounds down before the conversion, so that −0.5 becomes −1; truncation alone would move negative
// positions towards zero, one frame late.
long floorToLong(double value) {
    return Dsp::Timing::truncToLong(std::floor(value));
}

// Position taken into [0, length) for length ≥ 1; negative positions wrap to the end of the loop.
long wrap(long position, long length) {
    // In C++ the remainder takes the sign of the dividend: −3 in a loop of 10 gives −3 here and 7
    // after the correction below.
    long m = position % length;
    return m < 0 ? m + length : m;
}

// `first` must be the A1 entry of a filter. The other four are reached by counting up, so
// SmoothedPerTile has to keep A1, A2, B0, B1, B2 adjacent and in this order for the three filters.
void storeBiquad(float* block, SmoothedPerTile first, const Dsp::Formulas::Biquad& b) {
    const std::size_t i = Dsp::index(first);
    block[i + 0] = b.a1;
    block[i + 1] = b.a2;
    block[i + 2] = b.b0;
    block[i + 3] = b.b1;
    block[i + 4] = b.b2;
}

}  // namespace

// A negative tile count is taken as zero, since converting it directly to `std::size_t` would ask
// for an enormous vector. The tiles must exist before `init`, which stores pointers to them.
CoreToDspCompiler::CoreToDspCompiler(Dependencies& dependencies)
    : m_dependencies(dependencies), m_kernel(static_cast<std::size_t>(std::max(dependencies.numTiles, 0))) {
    // Integer division makes the limit (1136 − 16) / 31 = 36. The block of a 37th tile would begin
    // at 1132 and run past the end of `smoothed`.
    TAVREL_CHECK(m_kernel.tiles.size() <= Dsp::kMaxKernelTiles);
    init();
}

CoreToDspCompiler::~CoreToDspCompiler() = default;

Api::Interface& CoreToDspCompiler::api() const {
    return *m_dependencies.getCoreApi();
}

// Adds one to the counter that `observeKernelChanges` subscribes to and `getKernelChangeCount`
// reports.
void CoreToDspCompiler::raiseKernelChanges() {
    // Read untracked: a section that depended on the signal it raises would re-run forever.
    m_kernelChanges.set(Reactive::untracked([this] { return m_kernelChanges.get(); }) + 1);
}

// Splitting the work into sections keeps a change local: a filter cutoff recomputes one set of
// coefficients, while a tempo change reaches the delay, the clock and the tile sequencers, which
// read it.
void CoreToDspCompiler::init() {
    auto section = [this](auto translate) {
        // `translate` is captured by copy because the computation outlives this function. The
        // counter is raised after the translation, so whoever reacts to it finds the new values
        // already in the kernel.
        m_computations.add([this, translate] {
            translate();
            raiseKernelChanges();
        });
    };
    Dsp::AudioKernel* kernel = &m_kernel;
    section([this, kernel] { translateTransport(kernel); });
    section([this, kernel] { translateMainVolumes(kernel); });
    section([this, kernel] { translateReverb(kernel); });
    section([this, kernel] { translateDelay(kernel); });
    section([this, kernel] { translateSequencerClock(kernel); });
    section([this, kernel] { translateRecordingSource(kernel); });
    section([this, kernel] { translatePrelisten(kernel); });

    // The sections of a tile receive either its Tile or its block of smoothed targets. The block
    // of tile 2, for example, starts at 16 + 31 × 2 = 78. Sections sharing a tile write different
    // fields, so their relative order does not matter.
    for (std::size_t t = 0; t < m_kernel.tiles.size(); ++t) {
        const Address address(static_cast<std::uint32_t>(t));
        Dsp::AudioKernel::Tile* tile = &m_kernel.tiles[t];
        float* block = m_kernel.tileSmoothed(t);
        section([this, tile, address] { translateTileAudioSource(*tile, address); });
        section([this, tile, address] { translateTileSequencer(*tile, address); });
        section([this, tile, address] { translateTileEnvelope(*tile, address); });
        section([this, tile, address] { translateTileFlags(*tile, address); });
        section([this, tile, address] { translateTileBitReduction(*tile, address); });
        section([this, block, address] { translateTileLevels(block, address); });
        section([this, block, address] { translateTileRouting(block, address); });
        section([this, block, address] { translateTileXFades(block, address); });
        section([this, block, address] { translateTileHpFilter(block, address); });
        section([this, block, address] { translateTileLpFilter(block, address); });
        section([this, block, address] { translateTilePeakFilter(block, address); });
        section([this, block, address] { translateTileShaper(block, address); });
    }
}

// The value is dropped on purpose: reading it inside a reactive computation is what subscribes the
// caller to kernel changes.
void CoreToDspCompiler::observeKernelChanges() const {
    m_kernelChanges.get();
}

// Returns a new copy that the caller owns and must delete or hand on.
Dsp::AudioKernel* CoreToDspCompiler::buildDspKernel() const {
    return new Dsp::AudioKernel(m_kernel);
}

// Does the same as the overload above but overwrites a kernel that is no longer in use, whose
// existing storage can serve again. Nobody else may still be reading `spare`, as its whole content
// is replaced.
Dsp::AudioKernel* CoreToDspCompiler::buildDspKernel(std::unique_ptr<Dsp::AudioKernel> spare) const {
    if (!spare) {
        return buildDspKernel();
    }
    // The tiles' triggers are copied into the spare's arrays.
    *spare = m_kernel;
    // Ownership passes to the caller as the last step; had the copy thrown, `spare` would still
    // own the kernel and free it.
    return spare.release();
}

// The untracked counterpart of `observeKernelChanges`: calling it from a computation does not make
// that computation depend on the counter.
int CoreToDspCompiler::getKernelChangeCount() const {
    return Reactive::untracked([this] { return m_kernelChanges.get(); });
}

// This and `ticksToFrames` and `framesPer16th` below pass the enumerator's number on to the timing
// code, so renumbering NoteLength or TempoRatios would change the timing.
long CoreToDspCompiler::noteLengthTicks(NoteLength noteLength) {
    return Dsp::Timing::noteLengthTicks(static_cast<int>(noteLength));
}

long CoreToDspCompiler::framesPerStep(float tempo, float tempoFactor) {
    return Dsp::Timing::framesPerStep(tempo, tempoFactor);
}

long CoreToDspCompiler::framesPerLoop(float tempo, float tempoFactor) {
    return Dsp::Timing::framesPerLoop(tempo, tempoFactor);
}

long CoreToDspCompiler::ticksToFrames(long ticks, float tempo, float tempoFactor, TempoRatios ratio) {
    return Dsp::Timing::ticksToFrames(ticks, tempo, tempoFactor, static_cast<int>(ratio));
}

double CoreToDspCompiler::framesPer16th(float tempo, float tempoFactor, TempoRatios ratio) {
    return Dsp::Timing::framesPer16th(tempo, tempoFactor, static_cast<int>(ratio));
}

// Following needs both the mode and a chosen device; Follow without a device counts as not
// following. The device is not read at all in the other modes.
bool CoreToDspCompiler::isClockSyncClient(Api::Interface& api) {
    if (read<SettingParameterId::ClockSyncMode>(api) != ClockSync::Follow) {
        return false;
    }
    return read<SettingParameterId::ClockSyncDevice>(api).has_value();
}

// ---- global sections ----

void CoreToDspCompiler::translateTransport(Dsp::AudioKernel* kernel) const {
    // Any state other than Running stops the kernel.
    kernel->running = read<GlobalParameterId::Transport>(api()) == TransportState::Running;
}

// The three levels stay in dB, the unit in which the smoothed targets are defined; no conversion
// to linear gain happens here.
void CoreToDspCompiler::translateMainVolumes(Dsp::AudioKernel* kernel) const {
    auto& a = api();
    (*kernel)[SmoothedGlobal::mainVolume] = read<GlobalParameterId::Volume>(a);
    (*kernel)[SmoothedGlobal::prelistenVolume] = read<SettingParameterId::PrelistenVolume>(a);
    (*kernel)[SmoothedGlobal::prelistenMix] = read<SettingParameterId::PrelistenMix>(a);
}

// Copies the settings unscaled. The switch becomes 1 or 0 because it sits among the float targets
// and is smoothed like them.
void CoreToDspCompiler::translateReverb(Dsp::AudioKernel* kernel) const {
    auto& a = api();
    (*kernel)[SmoothedGlobal::reverbRoomSize] = read<GlobalParameterId::ReverbRoomSize>(a);
    (*kernel)[SmoothedGlobal::reverbColor] = read<GlobalParameterId::ReverbColor>(a);
    (*kernel)[SmoothedGlobal::reverbPreDelay] = read<GlobalParameterId::ReverbPreDelay>(a);
    (*kernel)[SmoothedGlobal::reverbChorus] = read<GlobalParameterId::ReverbChorus>(a);
    (*kernel)[SmoothedGlobal::reverbReturn] = read<GlobalParameterId::ReverbReturn>(a);
    (*kernel)[SmoothedGlobal::reverbOn] = onOff(read<GlobalParameterId::ReverbOnOff>(a));
}

// Turns a musical note length into separate left and right delay times in frames, and one feedback
// amount into a direct and a crossed part.
void CoreToDspCompiler::translateDelay(Dsp::AudioKernel* kernel) const {
    auto& a = api();
    const float tempo = read<GlobalParameterId::Tempo>(a);
    const float factor = read<GlobalParameterId::TempoNudge>(a);
    const auto noteLength = read<GlobalParameterId::DelayNoteLength>(a);
    const float multiplier = read<GlobalParameterId::DelayTimeMultiplier>(a);
    const float stereo = read<GlobalParameterId::DelayStereo>(a);
    // A fraction of half the 48000 Hz sample rate, scaled to Hz below: 0.5 becomes 12000 Hz.
    const float hiCut = read<GlobalParameterId::DelayHiCut>(a);
    const float feedback = read<GlobalParameterId::DelayFeedback>(a);
    // Splits the feedback without changing its sum: a feedback of 0.8 with a cross of 0.25 gives
    // 0.6 direct and 0.2 crossed.
    const float cross = read<GlobalParameterId::DelayCrossFeedback>(a);
    const float delayReturn = read<GlobalParameterId::DelayReturn>(a);
    const bool on = read<GlobalParameterId::DelayOnOff>(a);

    double t = Dsp::Formulas::delayBaseTime(static_cast<int>(noteLength), tempo, factor);
    // The multiplier is an exponent of two: 1 doubles the time, −1 halves it and 0 leaves it
    // alone.
    t = t * std::pow(2.0, static_cast<double>(multiplier));
    // The channels are spread in opposite directions. At stereo 1 the left time is 4/3 and the
    // right 2/3 of the base, a ratio of two to one; at 0 both are equal.
    const float leftFactor = 1.0f + stereo * 0.33333334f;
    const float rightFactor = 1.0f - stereo * 0.33333334f;
    // The delay line holds a little over 87 s; a longer (or broken) time would read outside it.
    auto limit = [](double frames) {
        float f = static_cast<float>(frames);
        // Written as a negation so that NaN ends up here too, along with zero and negative times;
        // `std::min` below would let a NaN through.
        if (!(f > 0.0f)) {
            return 0.0f;
        }
        return std::min(f, maxDelayFrames());
    };
    (*kernel)[SmoothedGlobal::delayTimeLeft] = limit(static_cast<double>(leftFactor) * t);
    (*kernel)[SmoothedGlobal::delayTimeRight] = limit(static_cast<double>(rightFactor) * t);
    (*kernel)[SmoothedGlobal::delayHiCut] = hiCut * 48000.0f * 0.5f;
    (*kernel)[SmoothedGlobal::delayFeedback] = (1.0f - cross) * feedback;
    (*kernel)[SmoothedGlobal::delayCrossFeedback] = cross * feedback;
    (*kernel)[SmoothedGlobal::delayReturn] = delayReturn;
    (*kernel)[SmoothedGlobal::delayOn] = onOff(on);
}

// Sets the global loop that the tiles play against, and the frames at which clock pulses go out
// when this side sends clock.
void CoreToDspCompiler::translateSequencerClock(Dsp::AudioKernel* kernel) const {
    auto& a = api();
    const float tempo = read<GlobalParameterId::Tempo>(a);
    const float factor = read<GlobalParameterId::TempoNudge>(a);
    kernel->firstTap = read<GlobalParameterId::FirstTap>(a);
    // The processor takes positions modulo the loop length: it is never below one frame.
    kernel->loopLength = std::max<long>(framesPerLoop(tempo, factor), 1);
    kernel->clockSyncClient = isClockSyncClient(a);

    // The set survives from the previous run, so old pulses must go first; it also stays empty
    // when clock is not being sent.
    kernel->clockOutPositions.clear();
    if (read<SettingParameterId::ClockSyncMode>(a) == ClockSync::Send &&
        read<SettingParameterId::ClockSyncDevice>(a).has_value()) {
        // The wide type keeps the product from overflowing. Multiplying before dividing stops
        // rounding errors from adding up: a loop of 1000 frames gives 0, 2, 5, 7 and so on. In a
        // loop shorter than 384 frames several pulses fall on one frame, and the set keeps that
        // frame once.
        const __int128 length = kernel->loopLength;
        for (int i = 0; i < kClockPulsesPerLoop; ++i) {
            kernel->clockOutPositions.insert(static_cast<long>(i * length / kClockPulsesPerLoop));
        }
    }
}

// Besides the chosen input, this takes the monitoring flag and the recording target from the
// recorder, which must exist.
void CoreToDspCompiler::translateRecordingSource(Dsp::AudioKernel* kernel) const {
    kernel->recordingSource = read<GlobalParameterId::RecordingSource>(api());
    auto* recorder = m_dependencies.getRecorder();
    kernel->monitoring = recorder->isMonitoring();
    kernel->recordingTarget = recorder->getTargetDspState();
}

// Leaves one of three things in the kernel: a pipeline for a file, the address of a tile, or
// `monostate` for no prelisten. A pipeline replaced here lives on for as long as a kernel copy
// still points to it.
void CoreToDspCompiler::translatePrelisten(Dsp::AudioKernel* kernel) const {
    auto request = read<GlobalParameterId::PrelistenRequest>(api());
    kernel->prelistenRequestedAt = request.first;
    if (auto* path = std::get_if<std::filesystem::path>(&request.second)) {
        // Every request carries a new stamp, so even the same file gets a fresh pipeline. A take
        // that the card has not got whole, still being written or waiting in memory, plays from
        // memory, as its tiles do; where it stands is not followed, so that its store never
        // restarts a prelisten.
        Samples::Interface* library = m_dependencies.getSampleLibrary();
        // Without a library, or with a file it does not know, `take` is null and the pipeline is
        // opened from the path.
        const Samples::SampleFile* take = library ? library->find(*path) : nullptr;
        if (take && Reactive::untracked(
                        [take] { return take->getStorage().state != Samples::Storage::State::OnCard; })) {
            // The frames are fetched untracked for the same reason as the state: a later change to
            // them must not run this section again and restart the prelisten.
            kernel->prelisten = std::make_shared<Dsp::PrelistenPipeline>(
                Reactive::untracked([take] { return take->getAudioData(); }));
        } else {
            kernel->prelisten = std::make_shared<Dsp::PrelistenPipeline>(*path);
        }
    } else if (auto* address = std::get_if<Address>(&request.second)) {
        kernel->prelisten = *address;
    } else {
        kernel->prelisten = std::monostate{};
    }
}

// ---- per-tile sections ----

void CoreToDspCompiler::translateTileAudioSource(Dsp::AudioKernel::Tile& tile, const Address& address) const {
    // The source is one of several types: a file, one of three live inputs, or none. For a file
    // the tile holds a shared pointer, so copying the kernel does not copy the audio. The library
    // must exist here, unlike in `translatePrelisten`.
    const auto source = read<TileParameterId::Sample>(api(), address);
    auto* library = m_dependencies.getSampleLibrary();
    std::visit(
        [&](const auto& alternative) {
            using T = std::decay_t<decltype(alternative)>;
            if constexpr (std::is_same_v<T, std::filesystem::path>) {
                tile.source = library->get(alternative).getAudioData();
            } else if constexpr (std::is_same_v<T, GuitarLiveInput>) {
                tile.source = Dsp::AudioKernel::LiveInput::Guitar;
            } else if constexpr (std::is_same_v<T, MicrophoneLiveInput>) {
                tile.source = Dsp::AudioKernel::LiveInput::Microphone;
            } else if constexpr (std::is_same_v<T, LineInLiveInput>) {
                tile.source = Dsp::AudioKernel::LiveInput::LineIn;
            } else {
                // No sample: the empty path's file, so the tile still holds a (normally empty) frame vector.
                tile.source = library->get(std::filesystem::path{}).getAudioData();
            }
        },
        source);
}

// Counts the steps back to the previous set step, wrapping at the pattern start and stopping at
// `length` − 2. In a pattern of 16, step 4 with step 1 set before it gives 3 (steps 3, 2 and 1);
// with no other step set it gives 14. Patterns of one or two steps leave no room at all.
double CoreToDspCompiler::getFreeStepsLeftTo(const Address& address, int step, int length) const {
    if (length <= 2) {
        return 0.0;
    }
    auto& a = api();
    int index = step;
    int visited = 0;
    while (visited < length - 2) {
        index = static_cast<int>(wrap(static_cast<long>(index) - 1, length));
        ++visited;
        if (read<StepParameterId::IsSet>(a, address, static_cast<unsigned char>(index))) {
            break;
        }
    }
    return static_cast<double>(visited);
}

// Rebuilds the tile's trigger map from its steps. A first pass over the note lengths fixes the
// loop length, which the second pass needs to wrap the hits into the loop.
void CoreToDspCompiler::translateTileSequencer(Dsp::AudioKernel::Tile& tile, const Address& address) const {
    auto& a = api();
    const float tempo = read<GlobalParameterId::Tempo>(a);
    const float factor = read<GlobalParameterId::TempoNudge>(a);
    const TempoRatios ratio = read<TileParameterId::TempoRatio>(a, address);
    const int patternLength = read<TileParameterId::PatternLength>(a, address);
    const float speed = read<TileParameterId::Speed>(a, address);
    const float detune = read<TileParameterId::Detune>(a, address);
    const float shuffle = read<TileParameterId::Shuffle>(a, address);

    const auto length = static_cast<std::uint8_t>(patternLength);
    tile.patternLength = length;
    // A pattern has at most 64 steps, whatever an 8-bit length says.
    const int steps = std::min<int>(length, static_cast<int>(NumSteps));

    long totalTicks = 0;
    for (int i = 0; i < steps; ++i) {
        totalTicks +=
            noteLengthTicks(read<StepParameterId::NoteLength>(a, address, static_cast<unsigned char>(i)));
    }
    // Despite its name this is a length in frames.
    const long loopTicks = ticksToFrames(totalTicks, tempo, factor, ratio);
    // An empty pattern still gets one frame, because `wrap` divides by this length.
    tile.loopLength = loopTicks > 0 ? loopTicks : 1;

    // The binding has to name all five values; the sequencer uses just the start point p0 and the
    // hit point, both positions in the sample.
    const auto [p0, p1, p2, p3, hitPoint] = getSanitized(m_dependencies, address);
    (void)p1;
    (void)p2;
    (void)p3;

    // Triggers of the previous run would otherwise keep sounding next to the new ones.
    tile.triggers.clear();

    // Speed counts in octaves and detune in hundredths of a semitone: a detune of 1200 adds one
    // octave and doubles the rate.
    const float detuneOctaves = detune / 100.0f / 12.0f;
    tile.manualTrigger =
        Dsp::AudioKernel::Trigger{p0, 1.0f, 1.0f, std::exp2(speed + detuneOctaves), 0.0f, 0.0f};

    // The nominal step length, used for shuffle and for the room before a hit, whatever note
    // lengths the steps themselves have.
    const double framesPerTileStep = framesPer16th(tempo, factor, ratio);
    const float preRollFrames = static_cast<float>(hitPoint - p0);
    auto frameOf = [&](long ticks) { return ticksToFrames(ticks, tempo, factor, ratio); };

    long ticksBefore = 0;
    for (int i = 0; i < steps; ++i) {
        const auto step = static_cast<unsigned char>(i);
        const long ticks = noteLengthTicks(read<StepParameterId::NoteLength>(a, address, step));
        // Both ends are converted from the running tick total, so a step ends exactly where the
        // next begins and rounding does not build up along the pattern.
        const long start = frameOf(ticksBefore);
        const long end = frameOf(ticksBefore + ticks);
        // Must come before the `continue` statements below: a silent step still takes up its time.
        ticksBefore += ticks;
        const long duration = end - start;

        if (!read<StepParameterId::IsSet>(a, address, step) || duration == 0) {
            continue;
        }
        const int hits = read<StepParameterId::NumHits>(a, address, step);
        if (hits < 1) {
            continue;
        }
        const double spacing = static_cast<double>(duration) / hits;

        // The envelope ramps the level across the repeated hits. With four hits, −1 gives 0.25,
        // 0.5, 0.75, 1 and +1 gives 1, 0.75, 0.5, 0.25. A single hit keeps full level, which also
        // avoids dividing by `hits` − 1 = 0.
        float first = 1.0f;
        float increment = 0.0f;
        if (hits > 1) {
            const float e = read<StepParameterId::Envelope>(a, address, step);
            if (e < 0.0f) {
                first = 1.0f + 0.75f * e;
                increment = (1.0f - first) / static_cast<float>(hits - 1);
            } else {
                increment = -0.75f * e / static_cast<float>(hits - 1);
            }
        }
        const float pitch = read<StepParameterId::Pitch>(a, address, step);
        const float velocity = read<StepParameterId::Velocity>(a, address, step);
        const float balance = read<StepParameterId::Balance>(a, address, step);
        const float reverbSend = read<StepParameterId::ReverbSend>(a, address, step);
        const float delaySend = read<StepParameterId::DelaySend>(a, address, step);

        // Delays every second step, counting from the pattern start. With 6000 frames per step and
        // a shuffle of 0.5 the delay is 1500 frames; a shuffle of 1 moves it by half a step.
        const double shuffleOffset =
            (i % 2 == 1) ? static_cast<double>(shuffle) * 0.5 * framesPerTileStep : 0.0;
        const float rate = std::exp2(detuneOctaves + (speed + pitch));
        // How many frames before the hit its sample may start, so that a long pre-roll does not
        // reach back past the previous set step.
        const double room = framesPerTileStep * getFreeStepsLeftTo(address, i, length);
        // Balance turns down the opposite side and never raises one: 0.25 gives 0.75 left and 1
        // right, −1 silences the right.
        const float leftFactor = balance < 0.0f ? 1.0f : 1.0f - balance;
        const float rightFactor = balance < 0.0f ? 1.0f + balance : 1.0f;

        double t = static_cast<double>(start);
        for (int j = 0; j < hits; ++j, t += spacing) {
            // The part of the sample before its hit point plays ahead of the hit, so the hit point
            // itself lands on t + s.
            const double preRoll = static_cast<double>(preRollFrames / rate);
            const double flooredPosition = std::floor(t + shuffleOffset - preRoll);
            long position = floorToLong(flooredPosition);
            std::int64_t sampleStart = p0;
            if (room < t - flooredPosition) {
                // Not enough room before the previous set step: start `room` frames early and skip
                // into the sample by what did not fit.
                position = Dsp::Timing::truncToLong(t - room);
                // Multiplying by the rate turns output frames into sample frames. With t = 10000,
                // a pre-roll of 3000, no shuffle and a room of 2000, playback starts at 8000
                // instead of 7000 and 1000 × rate frames into the sample, so the hit point still
                // lands on 10000.
                sampleStart = Dsp::Timing::truncToLong(
                    static_cast<double>(p0) + ((t - flooredPosition) - room) * static_cast<double>(rate));
            }
            // The pre-roll of an early step can begin before frame 0: −500 in a loop of 96000
            // becomes 95500, played at the end of the previous round. If two hits get the same
            // key, the later one replaces the earlier.
            const long key = wrap(position, tile.loopLength);
            const float v = velocity * (first + static_cast<float>(j) * increment);
            tile.triggers[key] = Dsp::AudioKernel::Trigger{sampleStart, leftFactor * v, v * rightFactor,
                                                           rate,        reverbSend,     delaySend};
        }
    }
}

// Uses the same sanitized points as the sequencer, so the fade positions and the trigger's start
// p0 refer to the same place in the sample.
void CoreToDspCompiler::translateTileEnvelope(Dsp::AudioKernel::Tile& tile, const Address& address) const {
    const auto [p0, p1, p2, p3, hitPoint] = getSanitized(m_dependencies, address);
    (void)hitPoint;
    tile.envelope = Dsp::Formulas::envelope(p0, p1, p2, p3);
}

void CoreToDspCompiler::translateTileFlags(Dsp::AudioKernel::Tile& tile, const Address& address) const {
    auto& a = api();
    tile.prelisten = read<TileParameterId::Prelisten>(a, address);
    tile.reverse = read<TileParameterId::Reverse>(a, address);
    // The model stores a number here; anything but zero means selected.
    tile.selected = read<TileParameterId::Selected>(a, address) != 0;
}

void CoreToDspCompiler::translateTileBitReduction(Dsp::AudioKernel::Tile& tile,
                                                  const Address& address) const {
    auto& a = api();
    // Expressed relative to 48000: 48000 gives 1, the field's default, and 24000 gives 0.5.
    tile.downsample = static_cast<float>(read<TileParameterId::Downsample>(a, address)) / 48000.0f;
    tile.bitReductionOffset = read<TileParameterId::BitReductionOffset>(a, address);
    tile.bitReduction = Dsp::Formulas::bitReduction(read<TileParameterId::BitReduction>(a, address));
}

// Values stay in the parameter's unit, except Mute, which is inverted: a muted tile gets an
// `unmuted` target of 0.
void CoreToDspCompiler::translateTileLevels(float* block, const Address& address) const {
    auto& a = api();
    set(block, SmoothedPerTile::unmuted, read<TileParameterId::Mute>(a, address) ? 0.0f : 1.0f);
    set(block, SmoothedPerTile::balance, read<TileParameterId::Balance>(a, address));
    set(block, SmoothedPerTile::gain, read<TileParameterId::Gain>(a, address));
    set(block, SmoothedPerTile::volume, read<TileParameterId::Volume>(a, address));
    set(block, SmoothedPerTile::drive, read<TileParameterId::Drive>(a, address));
    set(block, SmoothedPerTile::attenuate, read<TileParameterId::Attenuate>(a, address));
    set(block, SmoothedPerTile::reverbSend, read<TileParameterId::ReverbSend>(a, address));
    set(block, SmoothedPerTile::delaySend, read<TileParameterId::DelaySend>(a, address));
}

// Each send has a pre-mute and a post-mute target, exactly one of which is 1. As both are
// smoothed, flipping the switch blends between the two routes.
void CoreToDspCompiler::translateTileRouting(float* block, const Address& address) const {
    auto& a = api();
    const bool reverbPre = read<TileParameterId::ReverbSendPrePostMute>(a, address);
    set(block, SmoothedPerTile::reverbSendPreMute, onOff(reverbPre));
    set(block, SmoothedPerTile::reverbSendPostMute, onOff(!reverbPre));
    const bool delayPre = read<TileParameterId::DelaySendPrePostMute>(a, address);
    set(block, SmoothedPerTile::delaySendPreMute, onOff(delayPre));
    set(block, SmoothedPerTile::delaySendPostMute, onOff(!delayPre));
}

// Effect switches become 0 or 1 targets; the filter and shaper settings are translated by their
// own sections, whether the effect is on or off.
void CoreToDspCompiler::translateTileXFades(float* block, const Address& address) const {
    auto& a = api();
    set(block, SmoothedPerTile::filterOn, onOff(read<TileParameterId::FilterOnOff>(a, address)));
    set(block, SmoothedPerTile::distortionOn, onOff(read<TileParameterId::DistortionOnOff>(a, address)));
}

void CoreToDspCompiler::translateTileHpFilter(float* block, const Address& address) const {
    auto& a = api();
    const float cutoff = read<TileParameterId::FilterHighpassCutoff>(a, address);
    const float resonance = read<TileParameterId::FilterHighpassResonance>(a, address);
    // Fills entries 20 to 24 of the block.
    storeBiquad(block, SmoothedPerTile::highpassA1, Dsp::Formulas::highpass(cutoff, resonance));
}

void CoreToDspCompiler::translateTileLpFilter(float* block, const Address& address) const {
    auto& a = api();
    const float cutoff = read<TileParameterId::FilterLowpassCutoff>(a, address);
    const float resonance = read<TileParameterId::FilterLowpassResonance>(a, address);
    // Fills entries 10 to 14 of the block.
    storeBiquad(block, SmoothedPerTile::lowpassA1, Dsp::Formulas::lowpass(cutoff, resonance));
}

void CoreToDspCompiler::translateTilePeakFilter(float* block, const Address& address) const {
    auto& a = api();
    const float frequency = read<TileParameterId::FilterPeakFrequency>(a, address);
    const float bandwidth = read<TileParameterId::FilterPeakBandwidth>(a, address);
    const float gain = read<TileParameterId::FilterPeakGain>(a, address);
    // Fills entries 15 to 19 of the block; unlike the other two filters, this one also depends on
    // a gain.
    storeBiquad(block, SmoothedPerTile::peakA1, Dsp::Formulas::peak(frequency, bandwidth, gain));
}

// The shaper's drive is not set here but in `translateTileLevels`, with the other dB values.
void CoreToDspCompiler::translateTileShaper(float* block, const Address& address) const {
    auto& a = api();
    set(block, SmoothedPerTile::shaperFold, read<TileParameterId::ShaperFold>(a, address));
    set(block, SmoothedPerTile::shaperAsym, read<TileParameterId::ShaperAsym>(a, address));
}

}  // namespace Core
