// A virtual four-channel sound card for machines without one: an ALSA external PCM plugin whose
// streams run at 48 kHz in real time, paced by the monotonic clock like a real card's interrupt.
// Capture plays a WAV file (looped) into its channels, silence without one; playback can be
// written to a WAV file, whose header tells what it holds once a second, so it can be read while
// the card runs. Both files are placed on one time line: frame f of either file is the
// frame the card captured or played f frames after the first stream started, so the distance
// between a signal in the capture file and in the playback file is the round trip through the
// program, and underruns show as silence in the playback file (each such stretch is reported on
// standard error). The time line starts afresh once every stream of the card has closed, so each
// program run (or each back end of a test process) begins its files at frame 0.
//
// Configuration (see asound.conf beside this file):
//   type tavrel_virtual
//   capture_file "<wav>"      optional
//   playback_file "<wav>"     optional
//   formats "S32_LE S24_3LE S16_LE"   optional: the sample formats the card offers
//   fault "stall@N" or "gone@N"      optional, for tests: N frames after a start the clock stops
//                                    (a stalled card), or the card disappears (every later
//                                    transfer and prepare fails with ENODEV)
//
// Every entry point is a C callback of alsa-lib: none lets an exception out.

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr unsigned c_channels = 4;
constexpr unsigned c_rate = 48000;
constexpr std::int64_t c_nsPerSecond = 1'000'000'000;

std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * c_nsPerSecond + ts.tv_nsec;
}

// The time line both files share: set by the first stream that starts while none has, and
// forgotten when the last open stream closes.
std::atomic<std::int64_t> g_epochNs{0};
std::atomic<int> g_openStreams{0};

std::int64_t epochNs(std::int64_t now) {
    std::int64_t expected = 0;
    if (g_epochNs.compare_exchange_strong(expected, now))
        return now;
    return expected;
}

std::int64_t framesBetween(std::int64_t fromNs, std::int64_t toNs) {
    if (toNs <= fromNs)
        return 0;
    return (toNs - fromNs) * c_rate / c_nsPerSecond;
}

std::int64_t nsForFrames(std::int64_t frames) {
    // Rounded up, so a timer set for this time never fires before the frame is there.
    return (frames * c_nsPerSecond + c_rate - 1) / c_rate;
}

std::uint32_t readU32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint16_t readU16(const unsigned char* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

// The capture file, decoded once at open (never on the audio thread) into 32-bit samples, four
// channels a frame: WAV channel c feeds card channel c; missing channels stay silent.
std::vector<std::int32_t> loadWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error(path + " is not a WAV file");
    unsigned formatTag = 0, channels = 0, bits = 0;
    const unsigned char* data = nullptr;
    std::size_t dataSize = 0;
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const unsigned char* chunk = bytes.data() + pos;
        const std::size_t size = readU32(chunk + 4);
        const std::size_t body = pos + 8;
        const std::size_t available = std::min(size, bytes.size() - body);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && available >= 16) {
            formatTag = readU16(chunk + 8);
            channels = readU16(chunk + 10);
            bits = readU16(chunk + 22);
            if (formatTag == 0xFFFE && available >= 26)
                formatTag = readU16(chunk + 32);  // the sub-format's first two bytes
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            dataSize = available;
        }
        pos = body + size + (size & 1);
    }
    const bool pcm = formatTag == 1 && (bits == 16 || bits == 24 || bits == 32);
    const bool ieee = formatTag == 3 && bits == 32;
    if (!data || channels == 0 || (!pcm && !ieee))
        throw std::runtime_error(path + ": only 16, 24 or 32-bit PCM or 32-bit float WAV files are played");
    const std::size_t bytesPerSample = bits / 8;
    const std::size_t frames = dataSize / (bytesPerSample * channels);
    std::vector<std::int32_t> samples(frames * c_channels, 0);
    for (std::size_t f = 0; f < frames; ++f) {
        for (unsigned c = 0; c < std::min(channels, c_channels); ++c) {
            const unsigned char* s = data + (f * channels + c) * bytesPerSample;
            std::int32_t value = 0;
            if (ieee) {
                float x;
                std::memcpy(&x, s, 4);
                x = std::clamp(std::isnan(x) ? 0.0f : x, -1.0f, 1.0f);
                value = std::int32_t(double(x) * 2147483647.0);
            } else if (bits == 16) {
                value = std::int32_t(std::uint32_t(readU16(s)) << 16);
            } else if (bits == 24) {
                value = std::int32_t(std::uint32_t(s[0]) << 8 | std::uint32_t(s[1]) << 16 |
                                     std::uint32_t(s[2]) << 24);
            } else {
                value = std::int32_t(readU32(s));
            }
            samples[f * c_channels + c] = value;
        }
    }
    return samples;
}

unsigned bytesPerSample(snd_pcm_format_t format) {
    switch (format) {
        case SND_PCM_FORMAT_S32_LE:
            return 4;
        case SND_PCM_FORMAT_S24_3LE:
            return 3;
        default:
            return 2;
    }
}

void storeSample(unsigned char* p, snd_pcm_format_t format, std::int32_t value) {
    const auto u = std::uint32_t(value);
    switch (format) {
        case SND_PCM_FORMAT_S32_LE:
            p[0] = u & 0xFF, p[1] = (u >> 8) & 0xFF, p[2] = (u >> 16) & 0xFF, p[3] = u >> 24;
            break;
        case SND_PCM_FORMAT_S24_3LE:
            p[0] = (u >> 8) & 0xFF, p[1] = (u >> 16) & 0xFF, p[2] = u >> 24;
            break;
        default:
            p[0] = (u >> 16) & 0xFF, p[1] = u >> 24;
            break;
    }
}

void storeU32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = (v >> (8 * i)) & 0xFF;
}

// A WAV file that grows while the stream runs. Its frames are gathered in memory and written one
// second of the time line at a time, each write followed by the header's sizes, so that whoever
// reads the file while the card runs (sox on a running program's output) finds a header that tells
// what the file holds. The rest of a second is written on close.
class WavWriter {
public:
    WavWriter(const std::string& path, snd_pcm_format_t format)
        : m_sampleBytes(bytesPerSample(format)), m_frameBytes(m_sampleBytes * c_channels) {
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (m_fd < 0)
            throw std::runtime_error("cannot write " + path);
        // Allocated and touched here, where the parameters are set: the audio thread only copies
        // into it, without a page fault.
        m_second.assign(std::size_t(c_rate) * m_frameBytes, 0);
        writeHeader();
    }
    ~WavWriter() {
        flush();
        ::close(m_fd);
    }
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    std::int64_t frames() const { return m_frames; }

    void silence(std::int64_t frames) {
        while (frames > 0) {
            const auto n =
                std::min<std::int64_t>(frames, std::int64_t((m_second.size() - m_used) / m_frameBytes));
            std::memset(m_second.data() + m_used, 0, std::size_t(n) * m_frameBytes);
            m_used += std::size_t(n) * m_frameBytes;
            m_frames += n;
            frames -= n;
            if (m_used == m_second.size())
                flush();
        }
    }

    void frame(const unsigned char* bytes) {
        std::memcpy(m_second.data() + m_used, bytes, m_frameBytes);
        m_used += m_frameBytes;
        ++m_frames;
        if (m_used == m_second.size())
            flush();
    }

private:
    // On the audio thread once a second of playback: one write of that second into the page cache,
    // then two 4-byte writes into the header, which take no lock of ours and allocate nothing. The
    // header's writes are at fixed offsets and leave the file offset of the data alone; the data
    // goes first, so the header never tells of bytes the file does not hold yet.
    void flush() {
        if (m_used > 0 && !m_failed) {
            const std::size_t written = writeAll(m_second.data(), m_used);
            if (written < m_used) {
                // A full disk, say: the file keeps what it holds, with a header that tells so,
                // and takes nothing more.
                m_failed = true;
                SNDERR("tavrel_virtual: the playback file cannot be written (%s); it ends after %lld frames",
                       std::strerror(errno), (long long)((m_dataBytes + written) / m_frameBytes));
            }
            m_dataBytes += written - written % m_frameBytes;
        }
        m_used = 0;
        unsigned char size[4];
        storeU32(size, 36 + dataBytes());
        [[maybe_unused]] auto riff = ::pwrite(m_fd, size, 4, 4);
        storeU32(size, dataBytes());
        [[maybe_unused]] auto data = ::pwrite(m_fd, size, 4, 40);
    }

    std::size_t writeAll(const unsigned char* bytes, std::size_t count) {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(m_fd, bytes + done, count - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        return done;
    }

    // A RIFF file's sizes are 32 bits: past 4 GiB the header tells the first 4 GiB.
    std::uint32_t dataBytes() const { return std::uint32_t(std::min<std::int64_t>(m_dataBytes, 0xFFFFFF00)); }

    void writeHeader() {
        unsigned char h[44];
        auto u16 = [&h](int at, std::uint16_t v) { h[at] = v & 0xFF, h[at + 1] = v >> 8; };
        std::memcpy(h, "RIFF", 4);
        storeU32(h + 4, 36);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        storeU32(h + 16, 16);
        u16(20, 1);
        u16(22, c_channels);
        storeU32(h + 24, c_rate);
        storeU32(h + 28, c_rate * m_frameBytes);
        u16(32, std::uint16_t(m_frameBytes));
        u16(34, std::uint16_t(m_sampleBytes * 8));
        std::memcpy(h + 36, "data", 4);
        storeU32(h + 40, 0);
        if (writeAll(h, sizeof h) < sizeof h)
            m_failed = true;
    }

    int m_fd = -1;
    unsigned m_sampleBytes;
    unsigned m_frameBytes;
    std::vector<unsigned char> m_second;  // the frames not yet written, up to one second of them
    std::size_t m_used = 0;
    std::int64_t m_frames = 0;     // on the time line, written or not
    std::int64_t m_dataBytes = 0;  // in the file after its header
    bool m_failed = false;
};

enum class Fault { none, stall, gone };

struct VirtualCard {
    VirtualCard() { g_openStreams.fetch_add(1); }
    ~VirtualCard() {
        if (g_openStreams.fetch_sub(1) == 1)
            g_epochNs.store(0);
    }
    VirtualCard(const VirtualCard&) = delete;
    VirtualCard& operator=(const VirtualCard&) = delete;

    snd_pcm_ioplug_t io{};
    Fault fault = Fault::none;
    std::int64_t faultAfter = 0;  // frames after a start
    bool gone = false;
    int timerFd = -1;
    // Always readable: what a wait polls when the stream can go on at once, so that it needs no
    // timer to expire, and no sleep and wake-up of the thread, to learn that.
    int readyFd = -1;
    std::vector<std::int32_t> capture;  // four channels a frame
    std::string playbackPath;
    std::unique_ptr<WavWriter> playback;
    bool running = false;
    std::int64_t startNs = 0;             // monotonic time of the last start
    snd_pcm_uframes_t startHwPtr = 0;     // the stream's hardware pointer at that start
    std::int64_t startTimelineFrame = 0;  // the shared time line's frame at that start
    snd_pcm_uframes_t availMin = 1;
    std::vector<unsigned char> pending;  // playback frames written before the start

    // Places one played frame at its frame of the time line; a frame for a time the file already
    // covers (a restart within the same frame) cannot be placed and is dropped.
    void play(std::int64_t timelineFrame, const unsigned char* frame) {
        if (timelineFrame < playback->frames())
            return;
        if (timelineFrame > playback->frames()) {
            // Reported, so that a test can tell the card's silence from the program's own.
            SNDERR("tavrel_virtual: no playback for %lld frames from frame %lld, written as silence",
                   (long long)(timelineFrame - playback->frames()), (long long)playback->frames());
            playback->silence(timelineFrame - playback->frames());
        }
        playback->frame(frame);
    }

    // Frames the card has moved since the last start, counted in the stream's own pointer units.
    std::int64_t hwNow(std::int64_t now) const {
        if (!running)
            return std::int64_t(io.hw_ptr);
        std::int64_t elapsed = framesBetween(startNs, now);
        if (fault == Fault::stall)
            elapsed = std::min(elapsed, faultAfter);
        return std::int64_t(startHwPtr) + elapsed;
    }

    // Frames the application may transfer now; negative when the card ran past the buffer.
    std::int64_t avail(std::int64_t hw) const {
        const auto appl = std::int64_t(io.appl_ptr);
        if (io.stream == SND_PCM_STREAM_CAPTURE)
            return hw - appl;
        return std::int64_t(io.buffer_size) - (appl - hw);
    }

    bool isXrun(std::int64_t hw) const {
        if (!running)
            return false;
        if (io.stream == SND_PCM_STREAM_CAPTURE)
            return avail(hw) >= std::int64_t(io.buffer_size);
        return hw >= std::int64_t(io.appl_ptr);
    }

    // The application can go on now; once true, it stays so until the application transfers.
    bool isReady() const {
        const std::int64_t hw = hwNow(monotonicNs());
        return isXrun(hw) || avail(hw) >= std::int64_t(availMin);
    }

    // Arms the timer for the moment the application can go on: at once when it can now, at the
    // period boundary it waits for otherwise, never when a stopped capture has nothing to give.
    void armTimer() {
        const std::int64_t now = monotonicNs();
        const std::int64_t hw = hwNow(now);
        itimerspec expiry{};
        if (isXrun(hw) || avail(hw) >= std::int64_t(availMin)) {
            expiry.it_value.tv_nsec = 1;
            timerfd_settime(timerFd, 0, &expiry, nullptr);
            return;
        }
        // A stopped capture has nothing to give, and a stalled card raises no interrupt.
        if (!running || (fault == Fault::stall && framesBetween(startNs, now) >= faultAfter)) {
            timerfd_settime(timerFd, 0, &expiry, nullptr);
            return;
        }
        const std::int64_t missing = std::int64_t(availMin) - avail(hw);
        const std::int64_t due = startNs + nsForFrames(hw - std::int64_t(startHwPtr) + missing);
        expiry.it_value.tv_sec = due / c_nsPerSecond;
        expiry.it_value.tv_nsec = due % c_nsPerSecond;
        timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &expiry, nullptr);
    }
};

VirtualCard* card(snd_pcm_ioplug_t* io) {
    return static_cast<VirtualCard*>(io->private_data);
}

int onStart(snd_pcm_ioplug_t* io) {
    VirtualCard* c = card(io);
    const std::int64_t now = monotonicNs();
    c->running = true;
    c->startNs = now;
    c->startHwPtr = io->hw_ptr;
    c->startTimelineFrame = framesBetween(epochNs(now), now);
    if (c->playback && !c->pending.empty()) {
        const std::size_t frameBytes = bytesPerSample(io->format) * io->channels;
        // Everything written so far waits in the buffer and plays from the start on.
        for (std::size_t at = 0, i = 0; at < c->pending.size(); at += frameBytes, ++i)
            c->play(c->startTimelineFrame + std::int64_t(i), &c->pending[at]);
    }
    c->pending.clear();
    c->armTimer();
    return 0;
}

int onStop(snd_pcm_ioplug_t* io) {
    VirtualCard* c = card(io);
    c->running = false;
    c->armTimer();
    return 0;
}

snd_pcm_sframes_t onPointer(snd_pcm_ioplug_t* io) {
    VirtualCard* c = card(io);
    const std::int64_t hw = c->hwNow(monotonicNs());
    if (c->fault == Fault::gone && c->running && hw - std::int64_t(c->startHwPtr) >= c->faultAfter)
        c->gone = true;
    if (c->gone)
        return -ENODEV;
    if (c->isXrun(hw))
        return -EPIPE;
    return snd_pcm_sframes_t(std::uint64_t(hw) % io->buffer_size);
}

unsigned char* sampleAddress(const snd_pcm_channel_area_t& area, snd_pcm_uframes_t frame) {
    return static_cast<unsigned char*>(area.addr) + (area.first + frame * area.step) / 8;
}

snd_pcm_sframes_t onTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                             snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    VirtualCard* c = card(io);
    if (c->gone)
        return -ENODEV;
    // The shared time line's frame of the first frame transferred.
    const std::int64_t first =
        c->startTimelineFrame + std::int64_t(io->appl_ptr) - std::int64_t(c->startHwPtr);
    if (io->stream == SND_PCM_STREAM_CAPTURE) {
        const std::size_t wavFrames = c->capture.size() / c_channels;
        for (snd_pcm_uframes_t i = 0; i < size; ++i) {
            const std::int32_t* source = nullptr;
            if (wavFrames > 0)
                source = &c->capture[(std::uint64_t(std::max<std::int64_t>(first + std::int64_t(i), 0)) %
                                      wavFrames) *
                                     c_channels];
            for (unsigned ch = 0; ch < io->channels; ++ch)
                storeSample(sampleAddress(areas[ch], offset + i), io->format, source ? source[ch] : 0);
        }
        return snd_pcm_sframes_t(size);
    }
    if (c->playback) {
        const unsigned sampleBytes = bytesPerSample(io->format);
        const unsigned frameBytes = sampleBytes * io->channels;
        for (snd_pcm_uframes_t i = 0; i < size; ++i) {
            unsigned char frame[4 * c_channels];
            for (unsigned ch = 0; ch < io->channels; ++ch)
                std::memcpy(frame + ch * sampleBytes, sampleAddress(areas[ch], offset + i), sampleBytes);
            if (c->running) {
                c->play(first + std::int64_t(i), frame);
            } else if (c->pending.size() + frameBytes <= c->pending.capacity()) {
                // Written before the start: the card plays it from the moment it starts.
                c->pending.insert(c->pending.end(), frame, frame + frameBytes);
            }
        }
    }
    return snd_pcm_sframes_t(size);
}

int onClose(snd_pcm_ioplug_t* io) {
    VirtualCard* c = card(io);
    if (c->timerFd >= 0)
        close(c->timerFd);
    if (c->readyFd >= 0)
        close(c->readyFd);
    delete c;
    return 0;
}

int onHwParams(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t*) {
    VirtualCard* c = card(io);
    try {
        c->playback.reset();
        if (io->stream == SND_PCM_STREAM_PLAYBACK && !c->playbackPath.empty())
            c->playback = std::make_unique<WavWriter>(c->playbackPath, io->format);
    } catch (const std::exception& e) {
        SNDERR("tavrel_virtual: %s", e.what());
        return -EIO;
    }
    c->availMin = io->period_size;
    c->pending.clear();
    c->pending.reserve(io->buffer_size * bytesPerSample(io->format) * io->channels);
    return 0;
}

int onSwParams(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params) {
    snd_pcm_uframes_t availMin = 1;
    if (snd_pcm_sw_params_get_avail_min(params, &availMin) == 0)
        card(io)->availMin = std::max<snd_pcm_uframes_t>(availMin, 1);
    return 0;
}

int onPrepare(snd_pcm_ioplug_t* io) {
    VirtualCard* c = card(io);
    if (c->gone)
        return -ENODEV;
    c->running = false;
    c->pending.clear();
    c->armTimer();
    return 0;
}

// Waits until the card has played what was written, as a card's drain does, instead of letting
// alsa-lib poll a buffer that is always ready.
int onDrain(snd_pcm_ioplug_t* io) {
    VirtualCard* c = card(io);
    if (io->stream != SND_PCM_STREAM_PLAYBACK || !c->running)
        return 0;
    const std::int64_t due =
        c->startNs + nsForFrames(std::int64_t(io->appl_ptr) - std::int64_t(c->startHwPtr));
    timespec until{time_t(due / c_nsPerSecond), long(due % c_nsPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    return 0;
}

int onPollCount(snd_pcm_ioplug_t*) {
    return 1;
}

int onPollDescriptors(snd_pcm_ioplug_t* io, pollfd* pfd, unsigned int space) {
    if (space < 1)
        return 0;
    VirtualCard* c = card(io);
    if (c->isReady()) {
        pfd->fd = c->readyFd;
        pfd->events = POLLIN;
        pfd->revents = 0;
        return 1;
    }
    c->armTimer();
    pfd->fd = c->timerFd;
    pfd->events = POLLIN;
    pfd->revents = 0;
    return 1;
}

int onPollRevents(snd_pcm_ioplug_t* io, pollfd* pfd, unsigned int nfds, unsigned short* revents) {
    VirtualCard* c = card(io);
    *revents = 0;
    if (nfds < 1 || !(pfd->revents & POLLIN))
        return 0;
    const bool timer = pfd->fd == c->timerFd;
    if (timer) {
        std::uint64_t expirations;
        [[maybe_unused]] auto r = read(c->timerFd, &expirations, sizeof expirations);
    }
    const std::int64_t hw = c->hwNow(monotonicNs());
    if (c->isXrun(hw))
        *revents = POLLERR;
    else if (c->avail(hw) >= std::int64_t(c->availMin))
        *revents = io->stream == SND_PCM_STREAM_CAPTURE ? POLLIN : POLLOUT;
    if (timer)
        c->armTimer();
    return 0;
}

int onDelay(snd_pcm_ioplug_t* io, snd_pcm_sframes_t* delay) {
    VirtualCard* c = card(io);
    const std::int64_t hw = c->hwNow(monotonicNs());
    if (io->stream == SND_PCM_STREAM_CAPTURE)
        *delay = snd_pcm_sframes_t(hw - std::int64_t(io->appl_ptr));
    else
        *delay = snd_pcm_sframes_t(std::int64_t(io->appl_ptr) - hw);
    return 0;
}

const snd_pcm_ioplug_callback_t c_callbacks = [] {
    snd_pcm_ioplug_callback_t callbacks{};
    callbacks.start = onStart;
    callbacks.stop = onStop;
    callbacks.pointer = onPointer;
    callbacks.transfer = onTransfer;
    callbacks.close = onClose;
    callbacks.hw_params = onHwParams;
    callbacks.sw_params = onSwParams;
    callbacks.prepare = onPrepare;
    callbacks.drain = onDrain;
    callbacks.poll_descriptors_count = onPollCount;
    callbacks.poll_descriptors = onPollDescriptors;
    callbacks.poll_revents = onPollRevents;
    callbacks.delay = onDelay;
    return callbacks;
}();

std::vector<unsigned> parseFormats(const std::string& text) {
    std::vector<unsigned> formats;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        const snd_pcm_format_t format = snd_pcm_format_value(word.c_str());
        if (format != SND_PCM_FORMAT_S32_LE && format != SND_PCM_FORMAT_S24_3LE &&
            format != SND_PCM_FORMAT_S16_LE)
            throw std::runtime_error("format " + word + " is not one of S32_LE S24_3LE S16_LE");
        formats.push_back(unsigned(format));
    }
    if (formats.empty())
        throw std::runtime_error("no format given");
    return formats;
}

void parseFault(const std::string& text, VirtualCard& c) {
    if (text.empty())
        return;
    const auto at = text.find('@');
    const std::string kind = text.substr(0, at);
    if (at == std::string::npos || (kind != "stall" && kind != "gone"))
        throw std::runtime_error("fault " + text + " is not stall@<frames> or gone@<frames>");
    c.fault = kind == "stall" ? Fault::stall : Fault::gone;
    c.faultAfter = std::stoll(text.substr(at + 1));
}

int setConstraints(snd_pcm_ioplug_t* io, const std::vector<unsigned>& formats) {
    static const unsigned accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    int err;
    if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, accesses)) < 0)
        return err;
    if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, unsigned(formats.size()),
                                             formats.data())) < 0)
        return err;
    if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, c_channels, c_channels)) < 0)
        return err;
    if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, c_rate, c_rate)) < 0)
        return err;
    if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 8, 1 << 20)) < 0)
        return err;
    if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 1, 64)) < 0)
        return err;
    return snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 8, 4 << 20);
}

int open(snd_pcm_t** pcmp, const char* name, snd_config_t* conf, snd_pcm_stream_t stream, int mode) {
    std::string capturePath, playbackPath, faultText, formatText = "S32_LE S24_3LE S16_LE";
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) < 0)
            continue;
        const std::string key = id;
        if (key == "comment" || key == "type" || key == "hint")
            continue;
        const char* value = nullptr;
        if (key == "capture_file" || key == "playback_file" || key == "formats" || key == "fault") {
            if (snd_config_get_string(entry, &value) < 0) {
                SNDERR("tavrel_virtual: %s must be a string", id);
                return -EINVAL;
            }
            (key == "capture_file"    ? capturePath
             : key == "playback_file" ? playbackPath
             : key == "fault"         ? faultText
                                      : formatText) = value;
            continue;
        }
        SNDERR("tavrel_virtual: unknown field %s", id);
        return -EINVAL;
    }

    auto c = std::make_unique<VirtualCard>();
    std::vector<unsigned> formats;
    try {
        formats = parseFormats(formatText);
        parseFault(faultText, *c);
        if (stream == SND_PCM_STREAM_CAPTURE && !capturePath.empty())
            c->capture = loadWav(capturePath);
    } catch (const std::exception& e) {
        SNDERR("tavrel_virtual: %s", e.what());
        return -EINVAL;
    }
    if (stream == SND_PCM_STREAM_PLAYBACK)
        c->playbackPath = playbackPath;
    c->timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (c->timerFd < 0)
        return -errno;
    c->readyFd = eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);
    if (c->readyFd < 0) {
        const int error = errno;
        close(c->timerFd);
        return -error;
    }

    c->io.version = SND_PCM_IOPLUG_VERSION;
    c->io.name = "tavrel virtual sound card";
    c->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC;
    c->io.poll_fd = c->timerFd;
    c->io.poll_events = POLLIN;
    c->io.mmap_rw = 0;
    c->io.callback = &c_callbacks;
    c->io.private_data = c.get();

    int err = snd_pcm_ioplug_create(&c->io, name, stream, mode);
    if (err < 0) {
        close(c->timerFd);
        close(c->readyFd);
        return err;
    }
    VirtualCard* owned = c.release();  // closing the PCM deletes it (onClose)
    if ((err = setConstraints(&owned->io, formats)) < 0) {
        snd_pcm_ioplug_delete(&owned->io);
        return err;
    }
    *pcmp = owned->io.pcm;
    return 0;
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) SND_PCM_PLUGIN_DEFINE_FUNC(tavrel_virtual) {
    (void)root;
    try {
        return open(pcmp, name, conf, stream, mode);
    } catch (...) {
        return -ENOMEM;
    }
}
__attribute__((visibility("default"))) SND_PCM_PLUGIN_SYMBOL(tavrel_virtual)
}
