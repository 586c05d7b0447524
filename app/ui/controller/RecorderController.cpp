/*
 * Runs two independent kinds of recording. A take comes from the recorder, is drawn as a waveform,
 * stored in the sample library and can then be played or put on tiles; a global recording is
 * written to a file by a job of its own. updateLevels is the periodic call that moves a take
 * along: m_action holds the running action, and cancelling or finishing returns it to None. A
 * stopped global job moves from m_globalRecordingJob to a list of ending jobs, where it stays
 * until its thread is done. The info methods derive lit and enabled buttons from this state.
 */
#include "ui/controller/RecorderController.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "dsp/CoreToDspCompiler.h"
#include "dsp/Recorder.h"
#include "dsp/api/DisplayInterface.h"
#include "dsp/api/RecordingJob.h"
#include "samples/Interface.h"
#include "samples/PendingTake.h"
#include "samples/SampleFile.h"
#include "tools/BackgroundJob.h"
#include "tools/Files.h"
#include "tools/Log.h"
#include "ui/controller/Controller.h"
#include "ui/controller/Format.h"
#include "ui/controller/SourceBrowserController.h"
#include "ui/controller/TakeMessage.h"

#include <algorithm>
#include <cmath>

namespace Ui {
namespace {
using G = Core::GlobalParameterId;
using T = Core::TileParameterId;
using S = Core::StepParameterId;
using Action = RecorderController::RecordingAction;

// Tile i sits in row i / 6 and column i % 6, so tile 8 is in row 1, column 2.
constexpr int c_gridColumns = 6;
// In dB; with steps of 3 the range holds twelve settings, from -6 to +27.
constexpr float c_minInputGain = -6.f;
constexpr float c_maxInputGain = 27.f;
constexpr float c_inputGainStep = 3.f;
// followDsp runs every 40 ms: six calls make 240 ms on and 240 ms off.
constexpr std::int32_t c_blinkCalls = 5;
constexpr double c_framesPerSecond = 48000.;
// followDsp adds one entry per call, so this has to match its 40 ms interval or the live waveform
// would not fill in step with the phrase.
constexpr double c_waveformEntrySeconds = 0.04;

ButtonInfo info(bool lit, bool enabled) {
    return ButtonInfo{.text = {}, .lit = {lit}, .enabled = enabled};
}

// A request without a file means stop. The current time tells it apart from the request before,
// which maintainPlayback relies on.
Core::PrelistenRequest stopRequest() {
    return {std::chrono::system_clock::now(), std::monostate{}};
}
}  // namespace

// A ring: count is the total number of pushes, and its remainder picks the oldest slot to
// overwrite. The value is written before count changes, so a reader prompted by count finds it in
// place.
void RecorderController::LevelHistory::push(float value) {
    const unsigned long n = count.get();
    values[n % c_historySize] = value;
    count.set(n + 1);
}

RecorderController::RecorderController(Dependencies& dependencies, SourceBrowserController& browser)
    : m_dependencies(dependencies), m_browser(browser) {
    // Works on this object's own members alone, whereas the computations added in init reach into
    // the recorder, the page controller and the core.
    m_computations.add([this] { dropEndedGlobalRecordings(); });
}

// Destroying the global recording's jobs, running or ending, cancels each and waits for it, which
// completes its file. A job holds what it writes from; nothing here calls the recorder, which is
// already gone at shutdown.
RecorderController::~RecorderController() = default;

void RecorderController::init() {
    // These are the two folders storeRecording writes takes to.
    for (const auto& folder : {m_browser.getRecordingsPath() / "Loops", m_browser.getLineInRecordingsPath()})
        Samples::PendingTake::removeLeftOvers(folder);
    m_computations.add([this] { m_dependencies.getRecorder()->monitorWhileWatching(isRecorderPageShown()); });
    m_computations.add([this] { giveUpAutoloadWithoutAFreePad(); });
}

// The source level must be fetched before maintainRecording, which copies it into the waveform.
// The stereo line input is averaged to one history value.
void RecorderController::updateLevels() {
    auto& display = *m_dependencies.getDspDisplayApi();
    const Samples::StereoFrame line = display.getLineInLevel();
    m_lineInLevel.push((line.left + line.right) * 0.5f);
    m_guitarLevel.push(display.getGuitarLevel());
    m_microphoneLevel.push(display.getMicrophoneLevel());
    m_recordingSourceLevel = display.getRecordingSourceLevel();
    maintainPlayback();
    maintainRecording();
}

bool RecorderController::isRecorderPageShown() const {
    return m_dependencies.getUiController()->getSelectedPage() == Page::Recorder;
}

unsigned long RecorderController::framesPerPhrase() const {
    auto& core = *m_dependencies.getCoreApi();
    const float tempo = std::get<float>(core.getParameter(G::Tempo));
    const float factor = std::get<float>(core.getParameter(G::TempoNudge));
    // A negative loop length becomes 0; cast to unsigned it would turn into a huge number and
    // numWaveformEntries would ask for that many entries.
    return static_cast<unsigned long>(std::max(0l, Core::CoreToDspCompiler::framesPerLoop(tempo, factor)));
}

unsigned long RecorderController::numWaveformEntries() const {
    // 100,000 frames last about 2.08 seconds, which is 52.08 entries, cut to 52.
    return static_cast<unsigned long>(
        std::trunc(static_cast<double>(framesPerPhrase()) / c_framesPerSecond / c_waveformEntrySeconds));
}

void RecorderController::startAction(RecordingAction action) {
    Reactive::Deferrer scope;
    auto& recorder = *m_dependencies.getRecorder();
    const unsigned long frames = framesPerPhrase();
    if (action == Action::OnTheOne)
        recorder.startOnTheOne(frames);
    else
        recorder.startNow(frames, m_autoload.get());
    // Sized for the whole phrase at once, with filled marking how far the live drawing has come.
    // The entries are replaced before filled is set, so that filled never points past them.
    m_waveform.entries.assign(numWaveformEntries(), 0.f);
    m_waveform.filled.set(0);
    m_armed.set(true);
    m_blinkPhase.set(true);
    m_action.set(action);
    m_blinkCounter = 0;
}

// With nothing running, the action starts. Pressing the same button again discards a take of the
// OnTheOne or Now kind, but finishes and stores one of another kind. A different button is ignored
// while an action runs.
void RecorderController::toggleAction(RecordingAction action) {
    const Action current = m_action.get();
    if (current == Action::None) {
        startAction(action);
    } else if (current == action) {
        if (action == Action::OnTheOne || action == Action::Now)
            cancelAction();
        else
            finishRecording();
    }
}

// Stops without fetching the recorded frames, so nothing is stored; the earlier recorded sample
// stays available.
void RecorderController::cancelAction() {
    Reactive::Deferrer scope;
    m_dependencies.getRecorder()->stop();
    clearWaveform();
    m_armed.set(false);
    m_action.set(Action::None);
}

// If leaving the page has already finished the hold, the action is None by now and the release
// does nothing.
void RecorderController::releaseSampleHold() {
    if (m_action.get() == Action::Hold)
        finishRecording();
}

void RecorderController::maintainRecording() {
    const Action action = m_action.get();
    if (action == Action::None)
        return;
    // Leaving the recorder page ends a held recording.
    if (action == Action::Hold && !isRecorderPageShown()) {
        finishRecording();
        return;
    }
    followDsp();
}

void RecorderController::blinkWhileArmed() {
    // The counter passes 1 to 5 without effect and the sixth call flips the phase. startAction
    // sets the phase and zeroes the counter, so blinking begins with a full lit period.
    if (++m_blinkCounter > c_blinkCalls) {
        m_blinkCounter = 0;
        m_blinkPhase.set(!m_blinkPhase.get());
    }
}

void RecorderController::followDsp() {
    auto& recorder = *m_dependencies.getRecorder();
    // Read once, so that a single call either blinks or draws, even if the recorder's state
    // changes in between.
    const bool armed = recorder.isArmed();
    m_armed.set(armed);
    if (armed)
        blinkWhileArmed();
    const unsigned long filled = m_waveform.filled.get();
    // Drawing begins when the recorder is no longer armed and stops when the phrase is full; a
    // longer recording adds no more entries.
    if (!armed && filled < m_waveform.entries.size()) {
        m_waveform.entries[filled] = std::max(m_recordingSourceLevel.left, m_recordingSourceLevel.right);
        m_waveform.filled.set(filled + 1);
    }
    // Comes last, because finishing replaces the waveform that the lines above write to.
    if (recorder.isDone())
        finishRecording();
}

// Divides the frames into consecutive ranges and keeps the loudest absolute sample of both
// channels in each. Ten frames in four entries are cut at 0, 2, 5, 7 and 10. Without frames the
// result is all zeros.
std::vector<float> RecorderController::overview(const std::vector<Samples::StereoFrame>& frames,
                                                std::size_t entries) {
    std::vector<float> result(entries, 0.f);
    const std::size_t n = frames.size();
    if (n == 0)
        return result;
    for (std::size_t i = 0; i < entries; ++i) {
        // 128 bits: the cap of 2,880,000 frames times 1024 fits in 64, but a caller's count need not.
        const auto s = static_cast<std::size_t>(static_cast<unsigned __int128>(i) * n / entries);
        const auto next = static_cast<std::size_t>(static_cast<unsigned __int128>(i + 1) * n / entries);
        // With fewer frames than entries a range could be empty, so it is widened to at least one
        // frame: two frames in four entries give peaks of frames 0, 0, 1, 1.
        const std::size_t e = std::min(std::max(s + 1, next), n);
        float peak = 0.f;
        for (std::size_t f = s; f < e; ++f)
            peak = std::max({peak, std::abs(frames[f].left), std::abs(frames[f].right)});
        result[i] = peak;
    }
    return result;
}

void RecorderController::finishRecording() {
    Reactive::Deferrer scope;
    auto& recorder = *m_dependencies.getRecorder();
    // Frames, step and action are all taken before the recorder is stopped and m_action is reset;
    // storeRecording needs the action to choose the folder. A take without frames ends here,
    // leaving the earlier recorded sample as it was.
    std::vector<Samples::StereoFrame> frames = recorder.getRecording();
    const unsigned char step = recorder.getRecordedStep();
    const Action action = m_action.get();
    recorder.stop();
    m_armed.set(false);
    m_action.set(Action::None);
    if (frames.empty())
        return;
    m_waveform.entries = overview(frames);
    m_waveform.filled.set(m_waveform.entries.size());
    // Must precede the move of the frames below, after which their count is lost. maintainPlayback
    // divides by this value.
    m_recordedFrames.set(frames.size());
    if (const auto path = storeRecording(std::move(frames), action)) {
        // Set before autoloading, which reads the path from here.
        m_recordedSample.set(*path);
        if (m_autoload.get())
            autoloadRecording(step);
    } else {
        // Waveform, length and path are cleared together, so after a failed store hasRecording is
        // false and neither play nor store acts.
        clearWaveform();
        m_recordedFrames.set(0);
        m_recordedSample.set({});
    }
}

std::optional<std::filesystem::path> RecorderController::storeRecording(
    std::vector<Samples::StereoFrame>&& frames, RecordingAction action) {
    // Phrase-long takes go to the loops folder, those of the other actions to the line-in folder.
    const std::filesystem::path folder = action == Action::OnTheOne || action == Action::Now
                                             ? m_browser.getRecordingsPath() / "Loops"
                                             : m_browser.getLineInRecordingsPath();
    try {
        // An exception from the library is logged and becomes an empty result, which
        // finishRecording treats as no recording.
        return m_dependencies.getSampleLibrary()->store(std::move(frames), folder);
    } catch (const std::exception& e) {
        Tools::Log::error("Could not store the recording:", e.what());
        return std::nullopt;
    }
}

void RecorderController::clearWaveform() {
    m_waveform.entries.clear();
    m_waveform.filled.set(0);
}

void RecorderController::toggleAutoload() {
    m_autoload.modify([](bool& on) { on = !on; });
}

void RecorderController::autoloadRecording(unsigned char step) {
    const auto tile = findNearbyEmptyTile(m_dependencies.getUiController()->getFirstSelectedTile());
    if (!tile)
        return;
    Reactive::Deferrer scope;
    auto& core = *m_dependencies.getCoreApi();
    // Comes first, so that nothing it writes can override the sample and the step set after it.
    // The step is the one the recorder reported for the take.
    core.init(*tile);
    core.setParameter(*tile, T::Sample, Core::SampleSource{m_recordedSample.get()});
    core.setParameter(*tile, step, S::IsSet, true);
}

// A tile counts as empty when it has no sample source; its steps play no part.
bool RecorderController::isEmpty(Core::Address address) const {
    const auto source =
        std::get<Core::SampleSource>(m_dependencies.getCoreApi()->getParameter(address, T::Sample));
    return std::holds_alternative<std::monostate>(source);
}

// Returns the empty tile with the smallest sum of row and column distance, or nothing if all are
// in use. The given tile itself wins at distance 0. On a tie the lower index stays, as only a
// smaller distance replaces it: from tile 8, tiles 2 and 7 are both 1 away and 2 is chosen.
std::optional<Core::Address> RecorderController::findNearbyEmptyTile(Core::Address address) const {
    const auto given = static_cast<int>(address.index());
    const int row = given / c_gridColumns;
    const int column = given % c_gridColumns;
    std::optional<Core::Address> candidate;
    int best = 0;
    for (int i = 0; i < m_dependencies.numTiles; ++i) {
        const Core::Address tile(static_cast<std::uint32_t>(i));
        if (!isEmpty(tile))
            continue;
        const int distance = std::abs(i / c_gridColumns - row) + std::abs(i % c_gridColumns - column);
        if (!candidate || distance < best) {
            candidate = tile;
            best = distance;
        }
    }
    return candidate;
}

bool RecorderController::hasEmptyTile() const {
    for (int i = 0; i < m_dependencies.numTiles; ++i)
        if (isEmpty(Core::Address(static_cast<std::uint32_t>(i))))
            return true;
    return false;
}

// Works in one direction: when a pad becomes empty again, autoload stays off until it is toggled.
void RecorderController::giveUpAutoloadWithoutAFreePad() {
    if (!hasEmptyTile())
        m_autoload.set(false);
}

bool RecorderController::hasRecording() const {
    return !m_recordedSample.get().empty();
}

std::filesystem::path RecorderController::recordedSample() const {
    return m_recordedSample.get();
}

// Goes by the current request and not by the engine, so it is true as soon as play has set the
// request and until another one replaces it.
bool RecorderController::isPlaying() const {
    const auto request =
        std::get<Core::PrelistenRequest>(m_dependencies.getCoreApi()->getParameter(G::PrelistenRequest));
    const auto* path = std::get_if<std::filesystem::path>(&request.second);
    // Without a recording nothing of ours plays, also when the browser asks to prelisten no file.
    const std::filesystem::path& recorded = m_recordedSample.get();
    return path && !recorded.empty() && *path == recorded;
}

void RecorderController::play() {
    Reactive::Deferrer scope;
    auto& core = *m_dependencies.getCoreApi();
    if (isPlaying()) {
        core.setParameter(G::PrelistenRequest, stopRequest());
        return;
    }
    // The engine is never asked to open an empty path.
    if (!hasRecording())
        return;
    m_playPosition.set(0.f);
    // A leftover true from the previous playback could look like an end of the new one and make
    // maintainPlayback stop it.
    m_prelistenWasPlaying = false;
    core.setParameter(G::PrelistenRequest,
                      Core::PrelistenRequest{std::chrono::system_clock::now(), m_recordedSample.get()});
}

void RecorderController::maintainPlayback() {
    auto& core = *m_dependencies.getCoreApi();
    auto& display = *m_dependencies.getDspDisplayApi();
    const auto request = std::get<Core::PrelistenRequest>(core.getParameter(G::PrelistenRequest));
    // Until the engine has taken up the current request its state belongs to the one before.
    if (display.getPrelistenStartedAt() != request.first)
        return;
    const bool wasPlaying = m_prelistenWasPlaying;
    m_prelistenWasPlaying = display.isPrelistenPlaying();
    // The engine has gone from playing to silent, so the request is replaced by a stop and
    // isPlaying turns false. The last condition keeps this from answering the end of a file the
    // browser asked for.
    if (wasPlaying && !m_prelistenWasPlaying && isPlaying())
        core.setParameter(G::PrelistenRequest, stopRequest());
    const unsigned long frames = m_recordedFrames.get();
    const float position =
        frames == 0 ? 0.f
                    : std::clamp(static_cast<float>(static_cast<double>(display.getPrelistenPosition()) /
                                                    static_cast<double>(frames)),
                                 0.f, 1.f);
    m_playPosition.set(position);
}

// Sets just the sample on the selected tiles, without the init and the step that autoloading adds,
// so this leaves their patterns alone.
void RecorderController::store() {
    // "Load" is disabled without a recording; a tile must never be given an empty file name.
    if (!hasRecording())
        return;
    Reactive::Deferrer scope;
    auto& core = *m_dependencies.getCoreApi();
    const Core::SampleSource source{m_recordedSample.get()};
    for (const Core::Address& tile : core.getSelectedTiles())
        core.setParameter(tile, T::Sample, source);
}

std::string RecorderController::takeNotice() const {
    const std::filesystem::path& path = m_recordedSample.get();
    const Samples::SampleFile* take = path.empty() ? nullptr : m_dependencies.getSampleLibrary()->find(path);
    if (!take)
        return {};
    // One copy is taken, so state, reason and frame count below belong to the same moment.
    const Samples::Storage storage = take->getStorage();
    if (storage.state != Samples::Storage::State::InMemory)
        return {};
    const char* why = storage.cardFull ? c_cardFullReason : c_cardRefusedReason;
    // With nothing on the card the whole take is waiting; otherwise the text tells how much was
    // written, 144,000 frames being 3 seconds.
    if (storage.framesOnCard == 0)
        return Tools::format(c_takeWaitsText, why);
    return Tools::format(c_takeCutText, static_cast<double>(storage.framesOnCard) / c_framesPerSecond, why);
}

// One used tile is enough to refuse; an empty selection passes.
bool RecorderController::canLoadIntoSelectedTiles() const {
    for (const Core::Address& tile : m_dependencies.getCoreApi()->getSelectedTiles())
        if (!isEmpty(tile))
            return false;
    return true;
}

Core::RecordingSource RecorderController::selectedSource() const {
    return std::get<Core::RecordingSource>(m_dependencies.getCoreApi()->getParameter(G::RecordingSource));
}

std::string RecorderController::selectedSourceName() const {
    return Core::toString(selectedSource());
}

void RecorderController::selectSource(Core::RecordingSource source) {
    Reactive::Deferrer scope;
    m_dependencies.getCoreApi()->setParameter(G::RecordingSource, source);
}

bool RecorderController::hasInputGain(Core::RecordingSource source) {
    using R = Core::RecordingSource;
    return source == R::Line || source == R::Mic || source == R::Guitar;
}

bool RecorderController::isStereoSource(Core::RecordingSource source) {
    using R = Core::RecordingSource;
    return source != R::Mic && source != R::Guitar;
}

Core::SettingParameterId RecorderController::inputGainSetting() const {
    switch (selectedSource()) {
        case Core::RecordingSource::Mic:
            return Core::SettingParameterId::MicrophoneGain;
        case Core::RecordingSource::Guitar:
            return Core::SettingParameterId::GuitarGain;
        // Sources without an input gain of their own also end up here, so hasInputGain has to be
        // asked to know whether the value applies.
        default:
            return Core::SettingParameterId::LineInGain;
    }
}

float RecorderController::inputGain() const {
    return std::get<float>(m_dependencies.getCoreApi()->getParameter(inputGainSetting()));
}

std::string RecorderController::inputGainText() const {
    return Tools::format("%+.0f dB", static_cast<double>(inputGain()));
}

void RecorderController::incInputGain(int steps) {
    // Limited after the whole turn: two steps up from 24 give 30, stored as 27.
    const float gain =
        std::clamp(inputGain() + c_inputGainStep * static_cast<float>(steps), c_minInputGain, c_maxInputGain);
    Reactive::Deferrer scope;
    m_dependencies.getCoreApi()->setParameter(inputGainSetting(), gain);
}

// A running job is asked to end and handed to the ending list, and the call stops there. With no
// job, or one that has already ended by itself, a new recording is started.
void RecorderController::toggleGlobalRecording() {
    Reactive::Deferrer scope;
    m_globalRecordingStart.reset();
    if (m_globalRecordingJob.get()) {
        std::unique_ptr<Dsp::RecordingJob> job;
        // Moves the job out and leaves the member null, so the state no longer counts as recording
        // whichever way the call goes on.
        m_globalRecordingJob.modify([&job](auto& running) { job = std::move(running); });
        // A job that ended by itself (after an error, say) is replaced by a new recording; its
        // thread has returned, so it goes without a wait.
        if (!job->isDone()) {
            // Not waited for: the job still writes out its queue, for as long as the card stalls.
            job->requestCancel();
            // Taken before the move below empties job. The pointer owns nothing and serves for
            // comparison, so that dropEndedGlobalRecordings knows whose outcome to report.
            m_endToTell = job.get();
            m_endingGlobalRecordings.modify([&job](auto& ending) { ending.push_back(std::move(job)); });
            return;
        }
    }
    // A recording still ending says nothing over this one.
    m_endToTell = nullptr;
    m_globalRecordingEnd.set(TakeMessage{});
    try {
        const std::filesystem::path folder = m_browser.getRecordingsPath() / "Sessions";
        Tools::createDirectoriesDurably(folder);
        // The durable creation is silent about failures; this one names the reason, and does
        // nothing more when the folder exists.
        std::filesystem::create_directories(folder);
        const std::filesystem::path file = Tools::findUniqueFilePath(folder, "flac");
        auto job = m_dependencies.getCoreApi()->startRecording(file);
        m_globalRecordingJob.set(std::move(job));
        // Reached once the job has started; if a step above throws, neither job nor start time is
        // set and the message tells that nothing was started.
        m_globalRecordingStart = std::chrono::steady_clock::now();
    } catch (const std::exception& e) {
        Tools::Log::error("Failed to start recording:", e.what());
        m_globalRecordingEnd.set(takeMessage(
            TakeJob::Recording, Dsp::TakeOutcome{.failure = Dsp::TakeOutcome::Failure::NotStarted}));
    }
}

void RecorderController::dropEndedGlobalRecordings() {
    std::optional<TakeMessage> said;
    // Reads every ending job's done flag, so that this runs again when one of them ends.
    const auto& ending = m_endingGlobalRecordings.get();
    if (std::none_of(ending.begin(), ending.end(), [](const auto& job) { return job->isDone(); }))
        return;
    m_endingGlobalRecordings.modify([&](auto& jobs) {
        std::erase_if(jobs, [&](const std::unique_ptr<Dsp::RecordingJob>& job) {
            // Jobs still writing must stay, because destroying one would wait here until its file
            // is complete.
            if (!job->isDone())
                return false;
            // Final once the job is done.
            if (job.get() == m_endToTell) {
                said = takeMessage(TakeJob::Recording, job->outcome());
                m_endToTell = nullptr;
            }
            return true;
        });
    });
    // Published after the list has been updated. Jobs other than the one last stopped go without a
    // message.
    if (said)
        m_globalRecordingEnd.set(std::move(*said));
}

// A job that ended by itself is still held but no longer counts; stopped jobs that are still
// writing are reported by hasEndingRecording.
bool RecorderController::isRecording() const {
    const auto& job = m_globalRecordingJob.get();
    return job && !job->isDone();
}

bool RecorderController::hasEndingRecording() const {
    return !m_endingGlobalRecordings.get().empty();
}

std::string RecorderController::recordingElapsedText() const {
    if (!isRecording() || !m_globalRecordingStart)
        return formatElapsed(std::chrono::seconds{0});
    // Whole seconds, cut and not rounded, so 59.9 shows as 59. The steady clock keeps the count
    // free of changes to the system time.
    return formatElapsed(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                          *m_globalRecordingStart));
}

TakeMessage RecorderController::globalRecordingMessage() const {
    if (const auto& job = m_globalRecordingJob.get()) {
        // A job ends by itself only when its take failed; its outcome is final once it is done.
        return job->isDone() ? takeMessage(TakeJob::Recording, job->outcome()) : TakeMessage{};
    }
    // Without a job the stored message applies: the outcome of the last stopped recording or a
    // failed start.
    return m_globalRecordingEnd.get();
}

ButtonInfo RecorderController::actionInfo(RecordingAction action) const {
    const Action current = m_action.get();
    // The running action's button blinks while armed and is lit steadily once recording. The other
    // action buttons are disabled until it ends.
    const bool lit = current == action && (m_armed.get() ? m_blinkPhase.get() : true);
    return info(lit, current == Action::None || current == action);
}

ButtonInfo RecorderController::playInfo() const {
    const bool playing = isPlaying();
    // Playback can be stopped during an action but not started.
    return info(playing, hasRecording() && (playing || m_action.get() == Action::None));
}

ButtonInfo RecorderController::autoloadInfo() const {
    return info(m_autoload.get(), m_action.get() == Action::None && hasEmptyTile());
}

ButtonInfo RecorderController::loadInfo() const {
    return info(false, m_action.get() == Action::None && hasRecording() && canLoadIntoSelectedTiles());
}
}  // namespace Ui
