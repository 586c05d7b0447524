#include "core/Tavrel.h"

#include "Dependencies.h"
#include "audio/AudioInOut.h"
#include "core/LoopPositionToStep.h"
#include "core/detail/ParameterOps.h"

#include <cstdint>

namespace Core {
namespace {
// A pause longer than this ends a tap-tempo run; the next tap starts a new one.
constexpr std::chrono::nanoseconds c_tapRunPause{3'000'000'000};
// A minute in nanoseconds as the tempo has always been computed: the single-precision value of
// 6e10, 60000002048.
constexpr float c_nanosecondsPerMinute = 6e10f;
}  // namespace

void Tavrel::setTapClock(std::function<TimePoint()> clock) {
    m_tapClock = std::move(clock);
}

void Tavrel::addTap() {
    // Dated to when the sound the user tapped along with was produced, not when it was heard.
    std::chrono::nanoseconds latency{0};
    if (auto* backEnd = m_dependencies.getAudioInOut())
        latency = backEnd->getLatency();
    const TimePoint tap = m_tapClock() - std::chrono::duration_cast<TimePoint::duration>(latency);

    // Taps that go backwards (a clock step, a latency that grew) stay in the run.
    if (!m_tapTimes.empty() && tap - m_tapTimes.back() > c_tapRunPause)
        m_tapTimes.clear();
    m_tapTimes.push_back(tap);

    setParameter(GlobalParameterId::FirstTap, ParameterValue{std::optional<TimePoint>(m_tapTimes.front())});

    const auto taps = m_tapTimes.size();
    if (taps < 2)
        return;
    // The mean runs from the first to the last tap, so every tap of the run weighs the same. As an
    // unsigned difference, a run that ends before it began gives the slowest tempo, never a
    // negative one.
    const auto span = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(m_tapTimes.back() - m_tapTimes.front()).count());
    const uint64_t meanInterval = span / static_cast<uint64_t>(taps - 1);
    const float tempo = c_nanosecondsPerMinute / static_cast<float>(meanInterval);
    // Two taps at the same instant would give an infinite tempo; the stored value stays within
    // what a read can show.
    setParameter(GlobalParameterId::Tempo,
                 ParameterValue{Detail::clampedRead<GlobalParameterId::Tempo>(tempo)});
}

LoopPositionToStep& Tavrel::stepMapper() const {
    if (!m_stepMapper)
        m_stepMapper = std::make_unique<LoopPositionToStep>(m_dependencies);
    return *m_stepMapper;
}

unsigned char Tavrel::loopPositionToStep(Address address, Dsp::SequencerPosition position) const {
    return stepMapper().loopPositionToStep(address, position);
}

unsigned char Tavrel::loopPositionToNearestStep(Address address, Dsp::SequencerPosition position) const {
    return stepMapper().loopPositionToNearestStep(address, position);
}
}  // namespace Core
