// The echo taps that the delay page draws.
#include "ControllerFixture.h"

#include "ui/controller/DelayTaps.h"

namespace ControllerTest {
namespace {
using Ui::computeDelayImpulseResponse;
using Ui::DelayTap;

// Tap positions use the same unit as this width: an echo at 300 lies on the right edge.
constexpr int c_width = 300;

// Drops the two dry taps, so the input must hold at least two. What remains alternates between the
// lines: indices 0, 2, 4 are echoes 1, 2, 3 of the first line.
std::vector<DelayTap> echoes(const std::vector<DelayTap>& taps) {
    return {taps.begin() + 2, taps.end()};
}

TEST(DelayTaps, TheDryImpulseComesFirstInBothLines) {
    // The arguments are note length, time multiplier, feedback, cross feedback, stereo, high cut
    // and width.
    const auto taps = computeDelayImpulseResponse(5, 0.f, 0.5f, 0.f, 0.f, 1.f, c_width);
    ASSERT_GE(taps.size(), 2u);
    EXPECT_EQ(taps[0], (DelayTap{.position = 0.f,
                                 .firstChannelGain = 1.f,
                                 .secondChannelGain = 0.f,
                                 .tone = 1.f,
                                 .firstLine = true}));
    EXPECT_EQ(taps[1], (DelayTap{.position = 0.f,
                                 .firstChannelGain = 0.f,
                                 .secondChannelGain = 1.f,
                                 .tone = 1.f,
                                 .firstLine = false}));
}

TEST(DelayTaps, NoFeedbackGivesOneEchoPerLine) {
    const auto taps = echoes(computeDelayImpulseResponse(5, 0.f, 0.f, 0.f, 0.f, 1.f, c_width));
    // The first echo keeps full gain even with feedback 0; feedback sets what is left for the
    // second, which here is nothing.
    ASSERT_EQ(taps.size(), 2u);
    EXPECT_TRUE(taps[0].firstLine);
    EXPECT_FALSE(taps[1].firstLine);
    EXPECT_FLOAT_EQ(taps[0].firstChannelGain, 1.f);
    EXPECT_FLOAT_EQ(taps[1].secondChannelGain, 1.f);
    EXPECT_EQ(taps[0].position, taps[1].position);  // stereo 0: one spacing
}

TEST(DelayTaps, CrossFeedbackMovesEchoesBetweenTheChannels) {
    // Cross feedback 1 is ping-pong: echo k lies wholly in its own channel for odd k.
    const auto pingPong = echoes(computeDelayImpulseResponse(5, 0.f, 0.5f, 1.f, 0.f, 1.f, c_width));
    ASSERT_GE(pingPong.size(), 6u);
    // Visits the first line only. i = 0, 2, 4 are echoes 1, 2, 3, so i / 2 is even for the odd
    // echoes, which stay in their own channel.
    for (std::size_t i = 0; i < 6; i += 2) {
        const DelayTap& first = pingPong[i];
        ASSERT_TRUE(first.firstLine);
        const float amplitude = first.firstChannelGain + first.secondChannelGain;
        const bool own = (i / 2) % 2 == 0;
        // If one channel's gain equals the sum of both, the other channel is silent.
        EXPECT_FLOAT_EQ(own ? first.firstChannelGain : first.secondChannelGain, amplitude)
            << "echo " << i / 2 + 1;
    }
    // Cross feedback 0.5: from echo 2 on, half and half.
    const auto half = echoes(computeDelayImpulseResponse(5, 0.f, 0.5f, 0.5f, 0.f, 1.f, c_width));
    ASSERT_GE(half.size(), 4u);
    // Index 2 is echo 2 of the first line, the first one that cross feedback has touched.
    EXPECT_FLOAT_EQ(half[2].firstChannelGain, half[2].secondChannelGain);
}

TEST(DelayTaps, TheLongestDelayFitsThreeEchoesPerLine) {
    const auto taps = echoes(computeDelayImpulseResponse(20, 1.f, 0.9f, 0.f, 0.f, 1.f, c_width));
    ASSERT_EQ(taps.size(), 6u);
    // The spacing is 300 / 3 = 100, so the echoes lie at 100, 200 and 300. One exactly on the edge
    // still counts, while a fourth at 400 would not fit.
    EXPECT_FLOAT_EQ(taps[0].position, c_width / 3.f);
    EXPECT_FLOAT_EQ(taps[4].position, static_cast<float>(c_width));
}

TEST(DelayTaps, HighCutDarkensEachEcho) {
    const auto taps = echoes(computeDelayImpulseResponse(5, 0.f, 0.9f, 0.f, 0.f, 0.5f, c_width));
    ASSERT_GE(taps.size(), 6u);
    // The first echo keeps tone 1 and each later one is multiplied by the high cut: 1, 0.5, 0.25.
    EXPECT_FLOAT_EQ(taps[0].tone, 1.f);
    EXPECT_FLOAT_EQ(taps[2].tone, 0.5f);
    EXPECT_FLOAT_EQ(taps[4].tone, 0.25f);
    const auto bright = echoes(computeDelayImpulseResponse(5, 0.f, 0.9f, 0.f, 0.f, 1.f, c_width));
    for (const DelayTap& t : bright)
        EXPECT_EQ(t.tone, 1.f);
}

TEST(DelayTaps, NoRoomOrNoSpacingGivesTheDryTapsOnly) {
    struct Case {
        const char* what;
        int noteLength;
        float stereo;
        int width;
    };
    // Both dry taps must survive in each case. A spacing of zero or less would never carry an echo
    // to the right edge, so the width alone could not end the series.
    const Case cases[] = {
        {"width 0", 5, 0.f, 0},
        {"a negative width", 20, 0.f, -40},
        {"a spread that closes the second line", 5, 3.f, c_width},
        {"a spread beyond it", 5, -4.f, c_width},
    };
    for (const Case& c : cases)
        EXPECT_EQ(computeDelayImpulseResponse(c.noteLength, 0.f, 0.9f, 0.f, c.stereo, 1.f, c.width).size(),
                  2u)
            << c.what;
    // Note lengths outside the table count as its ends.
    EXPECT_EQ(computeDelayImpulseResponse(99, 0.f, 0.9f, 0.f, 0.f, 1.f, c_width),
              computeDelayImpulseResponse(20, 0.f, 0.9f, 0.f, 0.f, 1.f, c_width));
    // Checks the lower end: -5 must give the same taps as 0, just as 99 gives those of 20.
    EXPECT_EQ(computeDelayImpulseResponse(-5, 0.f, 0.9f, 0.f, 0.f, 1.f, c_width),
              computeDelayImpulseResponse(0, 0.f, 0.9f, 0.f, 0.f, 1.f, c_width));
}

using DelayPage = ControllerFixture;

TEST_F(DelayPage, TheControllerReadsTheSixDelayParameters) {
    set(G::DelayNoteLength, Core::DelayNoteLength::D1);
    set(G::DelayTimeMultiplier, 1.f);
    set(G::DelayFeedback, 0.f);
    const auto taps = controller->getDelayImpulseResponse(c_width);
    // The three parameters not set above are read back from the core, so the test does not depend
    // on their defaults. D1 corresponds to note length 20.
    EXPECT_EQ(taps, computeDelayImpulseResponse(
                        20, 1.f, 0.f, std::get<float>(core().getParameter(G::DelayCrossFeedback)),
                        std::get<float>(core().getParameter(G::DelayStereo)),
                        std::get<float>(core().getParameter(G::DelayHiCut)), c_width));
    // Feedback 0 leaves one echo per line: 2 dry taps + 2 echoes = 4.
    EXPECT_EQ(taps.size(), 4u);
}
}  // namespace
}  // namespace ControllerTest
