/*
 * Checks that gain settings and a sound card's mixer controls follow each other in both
 * directions, first on a scripted card and then on a virtual one through alsa-lib. A setting
 * change reaches the card at once as a write; a change on the card waits as an event until the
 * main loop runs and is then copied into the setting. Tests of that way back therefore run the
 * main loop before they look at the setting. The fixture keeps a plain pointer to the card that
 * the glue owns, so the card may be inspected only while its glue lives.
 */
#include "audio/AlsaControlGlue.h"

#include "Fakes.h"
#include "core/Tavrel.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/VirtualCardMixer.h"
#include "support/graph/TestDependencies.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Core::SettingParameterId;

// A scripted mixer: elements with a capture range and step, a playback range, and an event pipe
// that the glue's main-loop watch sees like a card's control descriptor.
class TestCard : public Core::MixerCard {
public:
    // Levels are in hundredths of a decibel, so a step of 75 is 0.75 dB. `writes` keeps the values
    // as requested, before rounding, while `value` is what the card ended up holding; comparing
    // the two shows who rounded or clamped.
    struct Element {
        std::optional<Range> capture;
        long step = 1;
        long value = 0;
        std::optional<Range> playback;
        std::optional<long> playbackValue;
        std::vector<long> writes;
    };

    TestCard() {
        // Non-blocking, because handleEvents() reads until the pipe is empty and would otherwise
        // hang the main loop on its last read.
        if (pipe2(m_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
    }
    ~TestCard() override {
        close(m_pipe[0]);
        close(m_pipe[1]);
    }

    Element& add(const std::string& name, std::optional<Range> capture, long step = 1) {
        Element& element = elements[name];
        element.capture = capture;
        element.step = step;
        // Starts at 0 dB, or at the nearest end of a range that excludes it: 100 to 500 would
        // start at 100.
        element.value = capture ? std::clamp(0L, capture->min, capture->max) : 0;
        return element;
    }

    // A change made on the card by someone else (another mixer program, the hardware).
    void changeOutside(const std::string& name, long value) {
        // Goes past setCaptureDb(), so nothing is added to `writes` and the value is neither
        // clamped nor rounded. An entry that appears in `writes` afterwards must come from the
        // glue.
        elements.at(name).value = value;
        notify(name);
    }

    bool hasElement(const std::string& name) override { return elements.count(name) > 0; }
    // Empty both for a missing element and for one whose range cannot be read; hasElement() tells
    // the two apart.
    std::optional<Range> getCaptureDbRange(const std::string& name) override {
        auto it = elements.find(name);
        return it == elements.end() ? std::nullopt : it->second.capture;
    }
    // Does not depend on the range: an element with an unreadable one still reports its value.
    std::optional<long> getCaptureDb(const std::string& name) override {
        auto it = elements.find(name);
        if (it == elements.end())
            return std::nullopt;
        return it->second.value;
    }
    void setCaptureDb(const std::string& name, long value) override {
        // Throws for an unknown name instead of creating the element, so a write to a missing
        // control cannot pass unnoticed.
        Element& element = elements.at(name);
        element.writes.push_back(value);
        // Like ALSA with rounding direction 0: down to the control's step.
        long stored = value;
        if (element.capture) {
            stored = std::clamp(value, element.capture->min, element.capture->max);
            // Counts steps from the minimum, which keeps the dividend non-negative so that integer
            // division rounds down even for negative levels. With -1200 to 3300 in steps of 75,
            // 1040 is 2240 above the minimum, 29 whole steps, and becomes 975.
            stored = element.capture->min + (stored - element.capture->min) / element.step * element.step;
        }
        // Only a real change raises an event. This ends the exchange with the glue: writing back
        // the value the card already holds notifies nobody.
        if (stored != element.value) {
            element.value = stored;
            notify(name);
        }
    }
    std::optional<Range> getPlaybackDbRange(const std::string& name) override {
        auto it = elements.find(name);
        return it == elements.end() ? std::nullopt : it->second.playback;
    }
    void setPlaybackDb(const std::string& name, long value) override {
        elements.at(name).playbackValue = value;
    }
    int pollDescriptor() override { return m_pipe[0]; }
    void handleEvents() override {
        char bytes[64];
        // The bytes only wake the main loop; the names are in the queue. Left unread, they would
        // keep the descriptor readable and the watch firing.
        while (read(m_pipe[0], bytes, sizeof bytes) > 0) {
        }
        while (!m_events.empty()) {
            const std::string name = m_events.front();
            // Removed before the callback, which may write to the card and queue a further event;
            // this same loop then delivers it.
            m_events.pop_front();
            if (m_elementChanged)
                m_elementChanged(name.c_str());
        }
    }

    bool eventsPending() const { return !m_events.empty(); }

    std::map<std::string, Element> elements;

private:
    void notify(const std::string& name) {
        m_events.push_back(name);
        // A failed write can be ignored when the pipe is full, since the unread bytes already wake
        // the loop.
        [[maybe_unused]] auto written = write(m_pipe[1], "e", 1);
    }

    int m_pipe[2];
    std::deque<std::string> m_events;
};

float setting(TestSupport::TestDependencies& graph, SettingParameterId id) {
    return std::get<float>(graph.getCore()->getParameter(id));
}

class ControlGlue : public ::testing::Test {
protected:
    TestSupport::TestDependencies graph;
    TestCard* card = nullptr;

    // The three gains, each -12 to 33 dB in steps of 0.75 dB.
    static std::unique_ptr<TestCard> cardWithThreeGains() {
        auto testCard = std::make_unique<TestCard>();
        for (const char* name : {"Line In Gain", "Guitar Gain", "Microphone Gain"})
            testCard->add(name, TestCard::Range{-1200, 3300}, 75);
        return testCard;
    }

    std::unique_ptr<Core::AlsaControlGlue> makeGlue(std::unique_ptr<TestCard> testCard) {
        // Taken before the move, which leaves `testCard` empty.
        card = testCard.get();
        return std::make_unique<Core::AlsaControlGlue>(graph, std::move(testCard));
    }
};

TEST_F(ControlGlue, ASettingBetweenStepsSettlesOnTheCardsStepAfterOneRewrite) {
    auto glue = makeGlue(cardWithThreeGains());
    TestCard::Element& lineIn = card->elements.at("Line In Gain");
    EXPECT_EQ(lineIn.writes, std::vector<long>{0});  // the current setting, written at construction

    graph.getCore()->setParameter(SettingParameterId::LineInGain, 10.4f);
    EXPECT_EQ(lineIn.writes, (std::vector<long>{0, 1040}));
    // The card has already rounded, but its event is still queued, so the setting stays at 10.4
    // until the main loop runs.
    EXPECT_EQ(lineIn.value, 975);

    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return lineIn.writes.size() == 3; }, 10s));
    EXPECT_FLOAT_EQ(setting(graph, SettingParameterId::LineInGain), 9.75f);
    EXPECT_EQ(lineIn.writes.back(), 975);
    // The rewrite of the card's own value raises no event: nothing more happens.
    TestSupport::runMainLoopFor(100ms);
    EXPECT_EQ(lineIn.writes.size(), 3u);
    EXPECT_FALSE(card->eventsPending());
    EXPECT_EQ(card->elements.at("Guitar Gain").value, 0);
}

TEST_F(ControlGlue, AChangeOnTheCardIsCopiedIntoItsSetting) {
    auto glue = makeGlue(cardWithThreeGains());

    card->changeOutside("Guitar Gain", 600);
    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] { return setting(graph, SettingParameterId::GuitarGain) == 6.0f; }, 10s));
    EXPECT_EQ(card->elements.at("Guitar Gain").writes.back(), 600);
    EXPECT_FLOAT_EQ(setting(graph, SettingParameterId::LineInGain), 0.0f);
    EXPECT_FLOAT_EQ(setting(graph, SettingParameterId::MicrophoneGain), 0.0f);
}

TEST_F(ControlGlue, SkipsMissingElementsAndUnreadableRangesAndClampsToTheRange) {
    auto testCard = std::make_unique<TestCard>();
    testCard->add("Line In Gain", TestCard::Range{-300, 500}, 1);
    testCard->add("Guitar Gain", std::nullopt);  // its dB range cannot be read
    auto glue = makeGlue(std::move(testCard));

    graph.getCore()->setParameter(SettingParameterId::LineInGain, 20.0f);
    graph.getCore()->setParameter(SettingParameterId::GuitarGain, 3.0f);
    graph.getCore()->setParameter(SettingParameterId::MicrophoneGain, 3.0f);
    // `writes` holds requests before the card clamps them, so 500 instead of 2000 shows that the
    // glue clamped.
    EXPECT_EQ(card->elements.at("Line In Gain").writes.back(), 500);
    EXPECT_TRUE(card->elements.at("Guitar Gain").writes.empty());
    // Its events are still copied back.
    card->changeOutside("Guitar Gain", -150);
    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] { return setting(graph, SettingParameterId::GuitarGain) == -1.5f; }, 10s));
}

TEST_F(ControlGlue, SetsPcmPlaybackToZeroDecibelsOrItsMaximumBelow) {
    struct Case {
        std::optional<TestCard::Range> range;
        std::optional<long> expected;
    };
    // A maximum of -3 dB is used as it is, one of +6 dB is held down to 0 dB, and without a
    // readable range nothing is written.
    for (const Case& c : {Case{TestCard::Range{-6000, -300}, -300}, Case{TestCard::Range{-6000, 600}, 0},
                          Case{std::nullopt, std::nullopt}}) {
        auto testCard = std::make_unique<TestCard>();
        testCard->add("PCM", std::nullopt).playback = c.range;
        auto glue = makeGlue(std::move(testCard));
        EXPECT_EQ(card->elements.at("PCM").playbackValue, c.expected);
    }
    auto noPcm = std::make_unique<TestCard>();
    auto glue = makeGlue(std::move(noPcm));
    EXPECT_TRUE(card->elements.empty());
}

TEST_F(ControlGlue, ABogusCardNameIsReportedAndTheProgramGoesOn) {
    TestSupport::LogCapture log;
    auto glue = Core::AlsaControlGlue::create(graph, "no_such_card");
    EXPECT_EQ(glue, nullptr);
    EXPECT_NE(log.out().find("Warning:  Alsa Error: snd_ctl_open throws error: No such file or directory \n"),
              std::string::npos)
        << log.out();
    EXPECT_NE(log.err().find("Error:  Error initializing alsa control glue: No such file or directory \n"),
              std::string::npos)
        << log.err();
    graph.getCore()->setParameter(SettingParameterId::LineInGain, 3.0f);
    EXPECT_FLOAT_EQ(setting(graph, SettingParameterId::LineInGain), 3.0f);
}

}  // namespace

namespace {

// The glue on the project's virtual sound card through alsa-lib, its controls read back on a
// mixer handle of the test's own.
TEST(ControlGlueOnTheVirtualCard, TheGainsGoToTheCardOnItsStepsAndChangesOnTheCardComeBack) {
    AudioTests::VirtualCardEnvironment environment;
    TestSupport::LogCapture log;
    TestSupport::TestDependencies graph;
    // Set before the glue exists, so the -600 read below can only come from the write at
    // construction.
    graph.getCore()->setParameter(SettingParameterId::MicrophoneGain, -6.0f);
    auto glue = Core::AlsaControlGlue::create(graph, "tavrel_virtual");
    ASSERT_NE(glue, nullptr) << log.out() << log.err();
    EXPECT_EQ(log.err(), "");
    TestSupport::VirtualCardMixer card;
    EXPECT_EQ(card.captureDb("Line In Gain"), 0);
    EXPECT_EQ(card.captureDb("Microphone Gain"), -600) << "the settings are written at construction";

    // Between the card's 0.75 dB steps the card holds a step of its own, on both channels. (The
    // glue's own mixer keeps the value it wrote, so alsa-lib reports no change back to it.)
    graph.getCore()->setParameter(SettingParameterId::LineInGain, 10.6f);
    // 1060 lies between the steps 1050 and 1125 and goes down to the lower one.
    EXPECT_EQ(card.captureDb("Line In Gain", SND_MIXER_SCHN_FRONT_LEFT), 1050);
    EXPECT_EQ(card.captureDb("Line In Gain", SND_MIXER_SCHN_FRONT_RIGHT), 1050);
    graph.getCore()->setParameter(SettingParameterId::LineInGain, 12.0f);
    EXPECT_EQ(card.captureDb("Line In Gain"), 1200);

    // A change made on the card by another mixer reaches the setting.
    card.setCaptureDb("Guitar Gain", 600);
    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] { return setting(graph, SettingParameterId::GuitarGain) == 6.0f; }, 10s));
    EXPECT_EQ(card.captureDb("Guitar Gain"), 600);
    // Closing the card removes its elements, which the glue being deleted must not read.
    glue.reset();
    EXPECT_EQ(log.err(), "");
}

}  // namespace
