#include "tools/ScreenRecorder.h"

#include "reactive/Deferrer.h"
#include "tools/Files.h"
#include "tools/Log.h"
#include "tools/MainLoopPost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gstreamermm.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Tools {

// What a pipeline reported instead of finishing; no text when it did not fail.
struct PipelineFailure {
    enum class Kind { Other, CardFull, Card, TooSlow };
    std::string text;
    Kind kind = Kind::Other;
    bool failed() const { return !text.empty(); }
};

namespace {

constexpr const char* kScreenshotLaunch =
    "appsrc name=src format=time caps=video/x-raw,format=BGRA,width=%d,height=%d,framerate=1/1 ! "
    "videoconvert "
    "! video/x-raw,format=RGB ! pngenc snapshot=true ! filesink name=sink";

constexpr const char* kScreencastLaunch =
    "appsrc name=videosrc format=time caps=video/x-raw,format=BGRA,width=%d,height=%d,framerate=30/1 ! queue "
    "! "
    "videoconvert ! %s ! h264parse ! mux. appsrc name=audiosrc format=time "
    "caps=audio/x-raw,format=F32LE,rate=48000,channels=2,layout=interleaved ! queue ! audioconvert ! "
    "audioresample ! opusenc ! mux. matroskamux name=mux ! filesink name=sink";

constexpr GstClockTime kBusWait = 5 * GST_SECOND;
constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::uint64_t kAudioRate = 48'000;
constexpr std::uint64_t kAudioFrameBytes = 2 * sizeof(float);
// What each source may hold before it drops. The images of the screen come every 66 ms and an
// encoder that keeps up takes each at once. The sound waits in its source while the muxer waits for
// the encoder's first frames, which x264 holds back for its look-ahead: some 4 s at 15 images a
// second with all its threads.
constexpr guint64 kQueuedImages = 3;
constexpr guint64 kQueuedSoundBytes = 10 * kAudioRate * kAudioFrameBytes;

// An image the pipelines can take: pixels, a positive size, rows at least as long as the width.
bool isImage(const unsigned char* pixels, int width, int height, int stride) {
    return pixels != nullptr && width > 0 && height > 0 && width <= std::numeric_limits<int>::max() / 4 &&
           stride >= width * 4;
}

// A new buffer holding the image's rows back to back; null when there is no memory.
GstBuffer* imageBuffer(const unsigned char* pixels, int width, int height, int stride) {
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    if (!buffer) {
        return nullptr;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return nullptr;
    }
    ScreenRecorder::copyRows(map.data, pixels, width, height, stride);
    gst_buffer_unmap(buffer, &map);
    return buffer;
}

struct Launched {
    Glib::RefPtr<Gst::Pipeline> pipeline;
    Glib::RefPtr<Gst::Element> sink;
};

// Builds the pipeline and points its file sink at `path`. Throws on any failure.
Launched launch(const std::string& description, const std::filesystem::path& path) {
    Launched launched;
    launched.pipeline = Glib::RefPtr<Gst::Pipeline>::cast_dynamic(Gst::Parse::launch(description));
    if (!launched.pipeline) {
        throw std::runtime_error("the launch description gives no pipeline");
    }
    launched.sink = launched.pipeline->get_element("sink");
    if (!launched.sink) {
        throw std::runtime_error("the pipeline has no file sink");
    }
    launched.sink->set_property<Glib::ustring>("location", path.string());
    return launched;
}

Glib::RefPtr<Gst::AppSrc> appSource(const Glib::RefPtr<Gst::Pipeline>& pipeline, const char* name) {
    auto source = Glib::RefPtr<Gst::AppSrc>::cast_dynamic(pipeline->get_element(name));
    if (!source) {
        throw std::runtime_error(std::string("the pipeline has no application source ") + name);
    }
    return source;
}

// The error a bus message reports, none for any other message.
PipelineFailure errorOf(GstMessage* message) {
    if (!message || GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) {
        return {};
    }
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    PipelineFailure failure{.text = error && error->message ? error->message : ""};
    // GStreamer ends its messages with a full stop, which would stand in the middle of our lines.
    if (!failure.text.empty() && failure.text.back() == '.') {
        failure.text.pop_back();
    }
    if (failure.text.empty()) {
        failure.text = "unknown pipeline error";
    }
    if (error && error->domain == GST_RESOURCE_ERROR) {
        failure.kind = error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT ? PipelineFailure::Kind::CardFull
                                                                       : PipelineFailure::Kind::Card;
    }
    g_clear_error(&error);
    g_free(debug);
    return failure;
}

// Waits for the end of the stream or the first error.
PipelineFailure awaitEndOfStream(const Glib::RefPtr<Gst::Pipeline>& pipeline) {
    GstBus* bus = gst_element_get_bus(GST_ELEMENT(pipeline->gobj()));
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, kBusWait, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    PipelineFailure failure;
    if (!message) {
        failure = {.text = "the pipeline did not finish within 5 seconds",
                   .kind = PipelineFailure::Kind::TooSlow};
    } else {
        failure = errorOf(message);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    return failure;
}

// An error the pipeline posted (a file that could not be written or closed, for one). Never waits;
// every other message on the bus is let go, so that none piles up while a screencast runs.
PipelineFailure pendingError(const Glib::RefPtr<Gst::Pipeline>& pipeline) {
    GstBus* bus = gst_element_get_bus(GST_ELEMENT(pipeline->gobj()));
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    PipelineFailure failure = errorOf(message);
    if (message) {
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    return failure;
}

// Sets a pipeline to the null state however the scope is left.
class Shutdown {
public:
    explicit Shutdown(Glib::RefPtr<Gst::Pipeline> pipeline) : m_pipeline(std::move(pipeline)) {}
    ~Shutdown() {
        if (m_pipeline) {
            gst_element_set_state(GST_ELEMENT(m_pipeline->gobj()), GST_STATE_NULL);
        }
    }
    // The pipeline lives on: nothing is done at the end of the scope.
    void release() { m_pipeline.reset(); }
    Shutdown(const Shutdown&) = delete;
    Shutdown& operator=(const Shutdown&) = delete;

private:
    Glib::RefPtr<Gst::Pipeline> m_pipeline;
};

void play(const Glib::RefPtr<Gst::Pipeline>& pipeline) {
    if (gst_element_set_state(GST_ELEMENT(pipeline->gobj()), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        const PipelineFailure failure = pendingError(pipeline);
        throw std::runtime_error(failure.failed() ? failure.text : "the pipeline does not start");
    }
}

bool isFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error));
}

// The bytes from the file's start up to its first hole. A muxer that finishes a file the card
// refused goes on to write its index where the file would have ended, which leaves a hole where the
// frames were refused, and a length that tells nothing of them.
std::optional<std::uintmax_t> dataFromTheStart(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
    struct stat status {};
    const bool known = hole >= 0 || ::fstat(fd, &status) == 0;
    ::close(fd);
    if (!known) {
        return std::nullopt;
    }
    return std::uintmax_t(hole >= 0 ? hole : status.st_size);
}

// Removes the file that a failed write left at `path`, made by the recorder itself; the words that
// end the failure's line.
std::string removeLeftOver(const std::filesystem::path& path, const char* what) {
    if (!isFile(path)) {
        return {};
    }
    std::error_code error;
    if (std::filesystem::remove(path, error)) {
        return format(" - the %s file is removed", what);
    }
    return format(" - the %s file could not be removed: %s", what, error.message().c_str());
}

std::string seconds(std::uint64_t nanoseconds) {
    return format("%.1f s", double(nanoseconds) / double(kNanosecondsPerSecond));
}

// For the screen: what cut the screencast short, and what its file keeps.
std::string noticeOf(PipelineFailure::Kind kind, const std::optional<SinkProgress::Kept>& kept) {
    const char* what = "Recording failed";
    switch (kind) {
        case PipelineFailure::Kind::CardFull:
            what = "Card full";
            break;
        case PipelineFailure::Kind::Card:
            what = "Could not write to the card";
            break;
        case PipelineFailure::Kind::TooSlow:
            what = "Encoder too slow to finish";
            break;
        case PipelineFailure::Kind::Other:
            break;
    }
    return std::string(what) + (kept ? " - kept the first " + seconds(kept->nanoseconds) : " - nothing kept");
}

// What a screencast that could not keep up dropped; empty when it dropped nothing.
std::string droppedText(std::uint64_t images, std::uint64_t droppedImages, std::uint64_t droppedAudioFrames) {
    std::string text;
    if (droppedImages > 0) {
        text = format("%llu of the %llu images of the screen", static_cast<unsigned long long>(droppedImages),
                      static_cast<unsigned long long>(images));
    }
    if (droppedAudioFrames > 0) {
        text += (text.empty() ? "" : " and ") +
                seconds(droppedAudioFrames * kNanosecondsPerSecond / kAudioRate) + " of the sound";
    }
    return text.empty() ? text : text + " were dropped";
}

}  // namespace

ScreenRecorder::ScreenRecorder(std::filesystem::path folder)
    : m_folder(std::move(folder)), m_alive(std::make_shared<ScreenRecorder*>(this)) {
    Gst::init();
    std::filesystem::create_directories(m_folder);
}

ScreenRecorder::~ScreenRecorder() {
    stop();
    // The program exits: every file is finished before it does.
    m_endings.clear();
    m_alive.reset();
}

bool ScreenRecorder::isRecording() const {
    return m_recording.get();
}

void ScreenRecorder::setState(bool recording) {
    m_active.store(recording);
    m_recording.set(recording);
}

void ScreenRecorder::toggle() {
    if (m_active.load()) {
        stop();
    } else {
        arm();
    }
}

void ScreenRecorder::arm() {
    ++m_armings;
    setState(true);
    m_failureNotice.set(std::string());
}

void ScreenRecorder::setRecording(bool recording) {
    if (recording != m_active.load()) {
        toggle();
    }
}

std::filesystem::path ScreenRecorder::makeTimestampedPath(const char* prefix, const char* extension) const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local) == 0) {
        stamp[0] = '\0';
    }
    const std::string name = format("%s-%s", prefix, stamp);
    try {
        return findUniqueFilePathFor(m_folder, name, extension);
    } catch (const std::exception&) {
        // The folder cannot be looked into: the file will fail to be written and say so.
        return m_folder / format("%s.%s", name.c_str(), extension);
    }
}

std::filesystem::path ScreenRecorder::saveScreenshot(const unsigned char* pixels, int width, int height,
                                                     int stride) {
    const std::filesystem::path path = makeTimestampedPath("Tavrel-Screenshot", "png");
    // The name is new unless the folder could not be looked into.
    const bool existed = isFile(path);
    std::string failure;
    try {
        if (!isImage(pixels, width, height, stride)) {
            throw std::invalid_argument(
                format("no image of %d x %d pixels with rows %d bytes apart", width, height, stride));
        }
        Launched launched = launch(format(kScreenshotLaunch, width, height), path);
        const auto source = appSource(launched.pipeline, "src");
        {
            Shutdown shutdown(launched.pipeline);
            play(launched.pipeline);
            GstBuffer* buffer = imageBuffer(pixels, width, height, stride);
            if (!buffer) {
                throw std::runtime_error("no memory for the image");
            }
            gst_app_src_push_buffer(source->gobj(), buffer);  // takes the buffer
            gst_app_src_end_of_stream(source->gobj());
            failure = awaitEndOfStream(launched.pipeline).text;
        }
        if (failure.empty()) {
            failure = pendingError(launched.pipeline).text;
        }
    } catch (const Glib::Error& e) {
        failure = e.what().raw();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure.empty()) {
        Log::info("Screenshot saved:", path.string(), "size", width, "x", height);
    } else {
        // A PNG cut short by a full card is no picture: nothing of it stays.
        Log::error("Could not save screenshot:",
                   failure + (existed ? "" : removeLeftOver(path, "unfinished")));
    }
    return path;
}

void ScreenRecorder::start(int width, int height) {
    const std::filesystem::path path = makeTimestampedPath("Tavrel-Screencast", "mkv");
    const bool existed = isFile(path);
    std::string failure;
    try {
        if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() / 4) {
            throw std::invalid_argument(format("no image of %d x %d pixels", width, height));
        }
        std::string encoder = m_videoEncoder;
        if (encoder.empty()) {
            // The hardware encoder whenever the installation has it.
            encoder = "x264enc";
            if (GstElementFactory* hardware = gst_element_factory_find("v4l2h264enc")) {
                gst_object_unref(hardware);
                encoder = "v4l2h264enc";
            }
        }
        Launched launched = launch(format(kScreencastLaunch, width, height, encoder.c_str()), path);
        Screencast screencast{.pipeline = launched.pipeline,
                              .video = appSource(launched.pipeline, "videosrc"),
                              .audio = appSource(launched.pipeline, "audiosrc"),
                              .path = path,
                              .progress = std::make_unique<SinkProgress>(launched.sink->gobj()),
                              .existed = existed};
        {
            Shutdown onFailure(launched.pipeline);
            play(launched.pipeline);
            Screencast previous;
            {
                std::lock_guard lock(m_mutex);
                previous = takeScreencastLocked();
                m_pipeline = std::move(screencast.pipeline);
                m_videoSource = std::move(screencast.video);
                m_audioSource = std::move(screencast.audio);
                m_path = std::move(screencast.path);
                m_progress = std::move(screencast.progress);
                m_existed = existed;
                m_startTime = std::chrono::steady_clock::now();
                m_audioFrameCount = 0;
                m_droppedAudioFrames = 0;
                m_width = width;
                m_height = height;
            }
            m_videoFrames = 0;
            m_droppedVideoFrames = 0;
            onFailure.release();
            if (previous.pipeline) {
                end(std::move(previous), {});
            }
        }
        Log::info("Screencast recording started:", path.string());
        return;
    } catch (const Glib::Error& e) {
        failure = e.what().raw();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // The file sink makes the file before a later element refuses to start.
    Log::error("Could not start screencast recording:",
               failure + (existed ? "" : removeLeftOver(path, "empty")));
    setState(false);
    m_failureNotice.set("Could not start");
}

bool ScreenRecorder::pushVideoFrame(const unsigned char* pixels, int width, int height, int stride) {
    if (!m_active.load() || !isImage(pixels, width, height, stride)) {
        return false;
    }
    bool running = false;
    {
        std::lock_guard lock(m_mutex);
        running = static_cast<bool>(m_pipeline);
    }
    if (!running) {
        start(width, height);
    }
    Glib::RefPtr<Gst::Pipeline> pipeline;
    Glib::RefPtr<Gst::AppSrc> source;
    std::chrono::steady_clock::time_point startTime;
    {
        std::lock_guard lock(m_mutex);
        // No source: the start failed. Another size: the encoder was set up for the first one.
        if (!m_videoSource || width != m_width || height != m_height) {
            return false;
        }
        pipeline = m_pipeline;
        source = m_videoSource;
        startTime = m_startTime;
    }
    // Nothing drains a pipeline whose sink failed: it ends here, before its sources fill up.
    if (PipelineFailure failure = pendingError(pipeline); failure.failed()) {
        setState(false);
        end(takeScreencast(), std::move(failure));
        return false;
    }
    ++m_videoFrames;
    if (gst_app_src_get_current_level_buffers(source->gobj()) >= kQueuedImages) {
        ++m_droppedVideoFrames;
        return false;
    }
    GstBuffer* buffer = imageBuffer(pixels, width, height, stride);
    if (!buffer) {
        return false;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - startTime);
    GST_BUFFER_PTS(buffer) = GstClockTime(std::max<std::int64_t>(0, elapsed.count()));
    gst_app_src_push_buffer(source->gobj(), buffer);  // takes the buffer
    return true;
}

ScreenRecorder::AudioTimes ScreenRecorder::audioTimes(std::uint64_t firstFrame,
                                                      unsigned long frames) noexcept {
    // Each block's time comes from the running count, so rounding never accumulates.
    return {firstFrame * kNanosecondsPerSecond / kAudioRate,
            std::uint64_t{frames} * kNanosecondsPerSecond / kAudioRate};
}

void ScreenRecorder::pushAudio(const float* samples, unsigned long frames) noexcept {
    if (!m_active.load()) {
        return;
    }
    Glib::RefPtr<Gst::AppSrc> source;
    std::uint64_t first = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_audioSource) {
            return;
        }
        source = m_audioSource;
        first = m_audioFrameCount;
        m_audioFrameCount += frames;
    }
    if (frames == 0 || samples == nullptr) {
        return;
    }
    const std::size_t bytes = std::size_t(frames) * kAudioFrameBytes;
    // Dropped before anything is allocated: a muxer that waits for the screen fills the source.
    if (gst_app_src_get_current_level_bytes(source->gobj()) + bytes > kQueuedSoundBytes) {
        m_droppedAudioFrames.fetch_add(frames, std::memory_order_relaxed);
        return;
    }
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    if (!buffer) {
        return;
    }
    gst_buffer_fill(buffer, 0, samples, bytes);
    const AudioTimes times = audioTimes(first, frames);
    GST_BUFFER_PTS(buffer) = times.pts;
    GST_BUFFER_DURATION(buffer) = times.duration;
    gst_app_src_push_buffer(source->gobj(), buffer);  // takes the buffer
}

ScreenRecorder::Screencast ScreenRecorder::takeScreencast() {
    std::lock_guard lock(m_mutex);
    return takeScreencastLocked();
}

ScreenRecorder::Screencast ScreenRecorder::takeScreencastLocked() {
    Screencast screencast{.pipeline = std::move(m_pipeline),
                          .video = std::move(m_videoSource),
                          .audio = std::move(m_audioSource),
                          .path = std::move(m_path),
                          .progress = std::move(m_progress),
                          .existed = m_existed,
                          .videoFrames = m_videoFrames,
                          .droppedVideoFrames = m_droppedVideoFrames,
                          .droppedAudioFrames = m_droppedAudioFrames.load(std::memory_order_relaxed)};
    m_pipeline.reset();
    m_videoSource.reset();
    m_audioSource.reset();
    m_path.clear();
    return screencast;
}

void ScreenRecorder::end(Screencast screencast, PipelineFailure failure) {
    std::erase_if(m_endings, [](const auto& job) { return job->isFinished(); });
    // Shared with the thread, which may not come to be.
    auto held = std::make_shared<Screencast>(std::move(screencast));
    ++m_pendingEndings;
    try {
        m_endings.push_back(std::make_unique<BackgroundJob>(
            [held, failure, alive = m_alive, arming = m_armings](const std::atomic<bool>&) {
                // The cancel flag goes unheeded: a recorder that is destroyed waits for its files.
                std::optional<std::string> notice;
                try {
                    notice = finish(std::move(*held), failure);
                } catch (const std::exception& e) {
                    Log::error("Could not finish the screencast:", e.what());
                } catch (...) {
                    Log::error("Could not finish the screencast:", "unknown exception");
                }
                // The notice is the screen's, which belongs to the main thread.
                postToMainLoop(alive, "The screencast's end could not be delivered:",
                               [arming, notice = std::move(notice)](ScreenRecorder* recorder) {
                                   // Readers of the notice re-run once the recorder is done with it.
                                   Reactive::Deferrer scope;
                                   recorder->ended(arming, notice);
                               });
            }));
    } catch (const std::system_error&) {
        // No thread to be had: the file is finished here, however long the card takes.
        --m_pendingEndings;
        if (const auto notice = finish(std::move(*held), failure)) {
            m_failureNotice.set(*notice);
        }
    }
}

void ScreenRecorder::ended(std::uint64_t arming, const std::optional<std::string>& notice) {
    --m_pendingEndings;
    std::erase_if(m_endings, [](const auto& job) { return job->isFinished(); });
    // Once a new screencast is switched on, the screen speaks of that one.
    if (notice && arming == m_armings) {
        m_failureNotice.set(*notice);
    }
}

std::optional<std::string> ScreenRecorder::finish(Screencast screencast, PipelineFailure failure) {
    if (!failure.failed()) {
        failure = pendingError(screencast.pipeline);
    }
    // A pipeline that failed never brings its end of stream: waiting for it would only hold up the
    // screen.
    if (!failure.failed()) {
        gst_app_src_end_of_stream(screencast.video->gobj());
        gst_app_src_end_of_stream(screencast.audio->gobj());
        // Lets the muxer write the file's end.
        failure = awaitEndOfStream(screencast.pipeline);
    }
    gst_element_set_state(GST_ELEMENT(screencast.pipeline->gobj()), GST_STATE_NULL);
    const std::uintmax_t size = dataFromTheStart(screencast.path).value_or(0);
    const std::optional<SinkProgress::Kept> kept = screencast.progress->keptIn(size);
    std::optional<std::string> notice;
    if (failure.failed()) {
        std::string outcome;
        if (!kept) {
            // A card that was full from the start leaves a file without a frame, which no player opens.
            outcome = ": no frame reached " + screencast.path.string() +
                      (screencast.existed ? "" : removeLeftOver(screencast.path, "empty"));
        } else {
            // The frame the card refused part of, and whatever a muxer that went on wrote past it,
            // are no part of a file that plays.
            if (!screencast.existed && size > kept->bytes) {
                std::error_code ignored;
                std::filesystem::resize_file(screencast.path, kept->bytes, ignored);
            }
            outcome = " - the file keeps the first " + seconds(kept->nanoseconds);
        }
        Log::error("Could not record the screencast:", failure.text + outcome);
        notice = noticeOf(failure.kind, kept);
    }
    const std::string dropped =
        droppedText(screencast.videoFrames, screencast.droppedVideoFrames, screencast.droppedAudioFrames);
    if (dropped.empty()) {
        Log::info("Screencast recording stopped");
    } else {
        Log::warning("Screencast recording stopped - it could not keep up:",
                     dropped + (kept && !failure.failed() ? ", the file keeps " + seconds(kept->nanoseconds)
                                                          : std::string()));
    }
    return notice;
}

std::string ScreenRecorder::failureNotice() const {
    return m_failureNotice.get();
}

void ScreenRecorder::setVideoEncoder(std::string description) {
    m_videoEncoder = std::move(description);
}

void ScreenRecorder::stop() {
    setState(false);
    Screencast screencast = takeScreencast();
    if (screencast.pipeline) {
        end(std::move(screencast), {});
    }
}

void ScreenRecorder::copyRows(unsigned char* destination, const unsigned char* pixels, int width, int height,
                              int stride) noexcept {
    const std::size_t row = std::size_t(width) * 4;
    for (int y = 0; y < height; ++y) {
        std::memcpy(destination, pixels, row);
        destination += row;
        pixels += stride;
    }
}

}  // namespace Tools
