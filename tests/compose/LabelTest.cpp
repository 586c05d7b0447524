/*
 * Checks labels by their measured size and by the pixels in their canvas, comparing both with what
 * the stored font reports. A modifier changes the label's data, and a tick then brings layout and
 * canvas up to date before a test reads them. Alpha bytes show where text was drawn, and some
 * tests use a second label as the reference picture. The last tests cover shortening a text in the
 * middle, first as a plain function and then as a label draws it.
 */
#include "support/LogCapture.h"
#include "support/compose/ComposeFixture.h"

#include <compose/style/FontStorage.h>
#include <compose/widgets/Label.h>
#include <reactive/Reactive.h>

#include <gmock/gmock.h>

#include <cstring>
#include <stdexcept>

using namespace Compose;
using TestSupport::ComposeTest;
using TestSupport::LogCapture;

namespace {

class LabelTest : public ComposeTest {
protected:
    void SetUp() override {
        ComposeTest::SetUp();
        // Labels and fontOf both take their fonts from the storage this fills, so it has to run
        // before a test builds a label.
        installFonts();
    }
    void TearDown() override {
        // Deletes the labels and their data while what the base fixture set up still exists.
        lv_obj_clean(screen);
        ComposeTest::TearDown();
    }

    // Without an argument this is the font of a label that was given none, which makes its
    // measurements the expected values.
    static FreeTypeFont& fontOf(const Font& font = Font{}) { return *s_fontStorage->get(font); }
    static LabelData& dataOf(const Label& label) {
        // Throws when the entry is missing, so a broken label fails the test here and not on a
        // null pointer later.
        return BaseWidget(label.get()).getExistingData<LabelData>("LabelData");
    }
    static const lv_draw_buf_t* bufferOf(const Label& label) {
        // The first get reads the reactive value and the second unwraps the pointer it holds. The
        // label may replace its buffer, so fetch it again after a change.
        return dataOf(label).canvas.buffer.get().get();
    }

    // Bounds are inclusive, and -1 means that no pixel was touched.
    struct Ink {
        int left = -1, right = -1, top = -1, bottom = -1;
    };
    // The columns and rows the text touched (alpha above zero) in the label's canvas.
    static Ink inkOf(const Label& label) {
        const lv_draw_buf_t* buffer = bufferOf(label);
        Ink ink;
        for (uint32_t y = 0; y < buffer->header.h; ++y) {
            for (uint32_t x = 0; x < buffer->header.w; ++x) {
                // A pixel takes four bytes with alpha last. Rows are stepped by the stride, which
                // may be more than width times four.
                if (buffer->data[y * buffer->header.stride + x * 4 + 3] == 0) {
                    continue;
                }
                // Left and top need the test for -1, because a minimum with -1 would never move.
                // Right and bottom can grow from -1 directly.
                ink.left = ink.left < 0 ? int(x) : std::min(ink.left, int(x));
                ink.right = std::max(ink.right, int(x));
                ink.top = ink.top < 0 ? int(y) : std::min(ink.top, int(y));
                ink.bottom = std::max(ink.bottom, int(y));
            }
        }
        return ink;
    }

    // A row of fixed pixel size to hold labels.
    Row box(int32_t width, int32_t height) {
        Row row(root());
        row.setModifier(Width{width});
        row.setModifier(Height{height});
        return row;
    }
};

using LabelDeathTest = LabelTest;

}  // namespace

TEST_F(LabelTest, UnderAFitContentParentTheWidthIsTheTextsAndFollowsTextAndFont) {
    Row parent(root());
    parent.setModifier(Width{FIT_CONTENT});
    parent.setModifier(Height{FIT_CONTENT});
    Label label(parent);
    label.setModifier(Text{"Tempo 120"});
    tick();
    EXPECT_EQ(lv_obj_get_width(label.get()), fontOf().getStringWidth("Tempo 120"));
    EXPECT_GT(lv_obj_get_width(label.get()), 0);
    EXPECT_EQ(lv_obj_get_height(label.get()), fontOf().getFontHeight());

    Font large;
    large.size = 24;
    // Changing only the font has to measure the same text again and resize the label both ways.
    label.setModifier(large);
    tick();
    EXPECT_EQ(lv_obj_get_width(label.get()), fontOf(large).getStringWidth("Tempo 120"));
    EXPECT_EQ(lv_obj_get_height(label.get()), fontOf(large).getFontHeight());
    EXPECT_GT(lv_obj_get_height(label.get()), fontOf().getFontHeight());

    // An empty text must shrink the label to nothing and not leave it at its last width.
    label.setModifier(Text{""});
    tick();
    EXPECT_EQ(lv_obj_get_width(label.get()), 0);
}

TEST_F(LabelTest, UnderAFixedParentTheLabelIsFullAndItsTextCentredBothWays) {
    Row parent = box(200, 40);
    Label label(parent, Text{"HELLO"});
    tick();
    EXPECT_EQ(lv_obj_get_width(label.get()), 200);
    EXPECT_EQ(lv_obj_get_height(label.get()), 40);
    // The label fills the row through its width alone. A grow factor would also stretch it, which
    // would hide where the 200 comes from.
    EXPECT_EQ(lv_obj_get_style_flex_grow(label.get(), LV_PART_MAIN), 0);
    label.setModifier(Text{"HELLO WORLD"});
    tick();
    EXPECT_EQ(lv_obj_get_width(label.get()), 200);

    const Ink ink = inkOf(label);
    const FreeTypeFont& font = fontOf();
    const int textWidth = font.getStringWidth("HELLO WORLD");
    // The text box is centred, but ink starts later by the left bearing of the H. A text 90 pixels
    // wide would start at 55 plus that bearing.
    EXPECT_EQ(ink.left, (200 - textWidth) / 2 + font.glyphFor('H').left);
    // Columns run from 0 to 199, so 199 minus the last inked column is the right margin. Bearings
    // and rounding account for the tolerance of 2.
    EXPECT_NEAR(ink.left, 199 - ink.right, 2);
    // Capitals are centred: the cap height splits evenly around the middle row.
    EXPECT_NEAR(ink.top, 20 - font.getCapHeightPx() / 2, 1);
    // The last inked row is inclusive, so one is added to get the edge below it.
    EXPECT_NEAR(ink.bottom + 1, 20 + font.getCapHeightPx() / 2, 1);
}

TEST_F(LabelTest, TheSameTextAgainRepaintsNothingAndANewOneRepaintsOncePerScope) {
    Row parent = box(200, 40);
    Label label(parent, Text{"A"});
    tick();
    // Forgets the first paint, so anything flushed from here on was caused by setting the same
    // text again.
    LvTest::clearFlushedAreas(disp);
    const lv_draw_buf_t* buffer = bufferOf(label);
    label.setModifier(Text{"A"});
    tick();
    EXPECT_TRUE(flushed().empty());
    EXPECT_EQ(bufferOf(label), buffer);

    Reactive::Computations watch;
    int repaints = 0;
    watch.add([&] {
        dataOf(label).canvas.buffer.get();
        dataOf(label).text.get();
        ++repaints;
    });
    // Adding the watcher already ran it once, and that run does not count.
    repaints = 0;
    {
        // Holds back propagation until the scope closes, so B is never painted and the two writes
        // cause one run.
        Reactive::Deferrer scope;
        label.setModifier(Text{"B"});
        label.setModifier(Text{"C"});
    }
    EXPECT_EQ(repaints, 1);
    tick();
    EXPECT_FALSE(flushed().empty());
}

TEST_F(LabelTest, ABackgroundIsFilledOnlyWhenVisibleAtTheTruncatedOpacity) {
    Row parent = box(60, 20);
    Label label(parent);
    tick();
    EXPECT_EQ(bufferOf(label)->data[3], 0) << "opacity 0: no fill";
    label.setModifier(BackgroundColor{Color{0, 0, 255, 0.5f}});
    tick();
    // There is no text, so the first pixel is pure background. Its first byte is blue and stays
    // 255, not scaled by alpha, while 0.5 times 255 is 127.5 and is cut to 127.
    const uint8_t* px = bufferOf(label)->data;
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[3], 127);
}

TEST_F(LabelTest, AlignmentsPlaceAnOverWideTextAndTailShowsAShortOneFromTheLeft) {
    const std::string wide = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const FreeTypeFont& font = fontOf();
    const int textWidth = font.getStringWidth(wide);
    // The text must be more than twice as wide as the 80 pixel label, so that start, middle and
    // end show clearly different parts.
    ASSERT_GT(textWidth, 160);
    // The whole text drawn from the left edge of a wide label is the reference picture.
    Row referenceRow = box(400, 20);
    Label reference(referenceRow, Text{wide});
    reference.setModifier(TextAlign::LEFT);
    Row parent = box(80, 20);
    Label label(parent, Text{wide});
    tick();
    // The 80 px label shows the reference shifted by `start` pixels: every alpha value matches.
    auto showsReferenceFrom = [&](int start) {
        const lv_draw_buf_t* shown = bufferOf(label);
        const lv_draw_buf_t* whole = bufferOf(reference);
        for (uint32_t y = 0; y < 20; ++y) {
            for (int x = 0; x < 80; ++x) {
                // A negative start moves the text left: with -120, column 0 of the label shows
                // column 120 of the reference. Columns outside the reference count as empty.
                const int rx = x - start;
                const uint8_t expected =
                    rx >= 0 && rx < 400 ? whole->data[y * whole->header.stride + rx * 4 + 3] : 0;
                if (shown->data[y * shown->header.stride + x * 4 + 3] != expected) {
                    return testing::AssertionFailure() << "differs at " << x << "," << y;
                }
            }
        }
        return testing::AssertionSuccess();
    };
    // Negative, as the text is wider than the label. A text of 200 pixels gives -120 for RIGHT and
    // TAIL, and -60 for CENTER.
    const int d = 80 - textWidth;
    label.setModifier(TextAlign::LEFT);
    tick();
    EXPECT_TRUE(showsReferenceFrom(0)) << "LEFT shows the start";
    label.setModifier(TextAlign::RIGHT);
    tick();
    EXPECT_TRUE(showsReferenceFrom(d)) << "RIGHT shows the end";
    label.setModifier(TextAlign::TAIL);
    tick();
    EXPECT_TRUE(showsReferenceFrom(d)) << "TAIL shows the end of a text that does not fit";
    label.setModifier(TextAlign::CENTER);
    tick();
    EXPECT_TRUE(showsReferenceFrom(d / 2)) << "CENTER cuts both ends";

    // AB fits into 80 pixels, so TAIL must now behave like LEFT and not push the text to the right
    // edge.
    label.setModifier(TextAlign::TAIL);
    reference.setModifier(Text{"AB"});
    label.setModifier(Text{"AB"});
    tick();
    EXPECT_TRUE(showsReferenceFrom(0)) << "a short tail text starts at the left";
}

TEST_F(LabelTest, ALineBreakIsDrawnOnTheSameLine) {
    Row parent(root());
    parent.setModifier(Width{FIT_CONTENT});
    parent.setModifier(Height{FIT_CONTENT});
    Label label(parent, Text{"AB\nCD"});
    tick();
    EXPECT_EQ(lv_obj_get_height(label.get()), fontOf().getFontHeight());
    const Ink ink = inkOf(label);
    // Ink beyond the width of AB shows that CD stands to its right. A second line would have
    // started at the left again.
    EXPECT_GT(ink.right, fontOf().getStringWidth("AB")) << "CD follows on the same baseline";
    EXPECT_LT(ink.bottom, lv_obj_get_height(label.get()));
}

TEST_F(LabelTest, AThrowingTextFunctionIsReportedAndKeepsThePreviousText) {
    Row parent = box(100, 20);
    Label label(parent);
    Reactive::Var<bool> fail{false};
    label << [&] {
        // Reading fail before throwing ties the function to it. The first run happens on
        // attaching, so "ok" is stored without a tick.
        if (fail.get()) {
            throw std::runtime_error("x");
        }
        return std::string("ok");
    };
    EXPECT_EQ(dataOf(label).text.get().value, "ok");
    LogCapture log;
    fail.set(true);
    EXPECT_EQ(log.err(), "Computation::execute() failed: x\n");
    EXPECT_EQ(dataOf(label).text.get().value, "ok");
    lv_obj_delete(parent.get());  // before the value the text function reads
}

TEST_F(LabelDeathTest, AFullLabelUnderAFitContentParentAndASecondDrawCallStopTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The parent's width would follow the label's and the label's the parent's. Each block runs in
    // a child process, so its objects never reach this one.
    EXPECT_DEATH(
        {
            Row parent(root());
            parent.setModifier(Width{FIT_CONTENT});
            Label label(parent);
            label.setModifier(Width{FULL});
        },
        "Percent/FULL child width under FIT_CONTENT parent width creates a layout loop");
    // A label draws through a canvas of its own from the moment it is built, so a second draw call
    // finds CanvasData already there.
    EXPECT_DEATH(
        {
            Label label(root());
            label.setDrawCall([](DrawContext&, int, int) {});
        },
        "CanvasData should not exist, setting a new render callback is prohibited");
}

TEST_F(LabelTest, AnEllipsisInTheMiddleKeepsTheStartAndTheEndOfANameThatDoesNotFit) {
    const FreeTypeFont& font = fontOf();
    // An empty shown means that the text has to be shortened. The result then depends on the font,
    // so its properties are checked and not an exact string.
    struct Case {
        std::string text;
        int width;
        std::string shown;
    };
    const int digits = font.getStringWidth("2026-12-16 08-01 001");
    for (const Case& c : {
             Case{"kick", 100, "kick"},                                     // fits: unchanged
             Case{"2026-12-16 08-01 001", digits, "2026-12-16 08-01 001"},  // exactly fits
             Case{"2026-12-16 08-01 001", digits - 1, ""},                  // one pixel short
             Case{"tone3k_44k_mono", 60, ""},
             Case{"Käse-Öl-Überfluss-Ärger", 70, ""},  // cut between characters, never inside one
         }) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
        const std::string shown = elidedText(font, c.text, c.width);
        EXPECT_LE(font.getStringWidth(validUtf8(shown)), c.width);
        if (!c.shown.empty()) {
            EXPECT_EQ(shown, c.shown);
            continue;
        }
        const auto mark = shown.find("\u2026");
        ASSERT_NE(mark, std::string::npos) << shown;
        // The ellipsis takes three bytes in UTF-8, so the tail starts three bytes after the mark.
        const std::string head = shown.substr(0, mark), tail = shown.substr(mark + 3);
        EXPECT_FALSE(head.empty()) << shown;
        EXPECT_EQ(c.text.substr(0, head.size()), head);
        EXPECT_EQ(c.text.substr(c.text.size() - tail.size()), tail);
        // If 60 pixels are available and the ellipsis takes 10, 50 are left: the start may use up
        // to 25 and the end takes the rest.
        const int room = c.width - font.getStringWidth("\u2026");
        EXPECT_LE(font.getStringWidth(validUtf8(head)), room / 2)
            << "the start gets at most half: the end is where names of a series differ";
        const Glib::ustring whole(c.text);
        // Glib::ustring counts characters, not bytes. For a name of 20 characters with a tail of
        // 8, the cut starts at 11 and gives the last 9, and that one extra character must no
        // longer fit.
        const std::string longerTail = whole.substr(whole.size() - Glib::ustring(tail).size() - 1).raw();
        EXPECT_GT(font.getStringWidth(validUtf8(head + longerTail)), room)
            << "the end takes all that is left";
        EXPECT_TRUE(Glib::ustring(shown).validate());
    }
}

TEST_F(LabelTest, AnElidedLabelDrawsTheShortenedTextAndAWiderOneTheWholeText) {
    const std::string name = "2026-12-16 08-01 001";
    Row narrowRow = box(86, 20);
    Label narrow(narrowRow, Text{name});
    narrow.setModifier(TextAlign::LEFT);
    narrow.setOverflow(TextOverflow::ELLIPSIS_MIDDLE);
    Row referenceRow = box(86, 20);
    // This label gets the text already shortened for the same 86 pixels and has no overflow mode,
    // so equal pixels mean that the other label shortened its text the same way.
    Label reference(referenceRow, Text{elidedText(fontOf(), name, 86)});
    reference.setModifier(TextAlign::LEFT);
    tick();
    const lv_draw_buf_t* a = bufferOf(narrow);
    const lv_draw_buf_t* b = bufferOf(reference);
    // Equal widths come first, because the comparison below walks both buffers by the size of the
    // first.
    ASSERT_EQ(a->header.w, b->header.w);
    EXPECT_EQ(0, std::memcmp(a->data, b->data, size_t(a->header.stride) * a->header.h))
        << "the label draws the elided text";
    EXPECT_EQ(dataOf(narrow).text.get().value, name) << "and keeps its whole text";

    // Both the row and the label are widened. The whole name can come back only because the label
    // stored it and shortened just what it drew.
    lv_obj_set_width(narrowRow.get(), 300);
    lv_obj_set_width(narrow.get(), 300);
    tick();
    EXPECT_GT(inkOf(narrow).right, 86) << "given room, the whole name shows";
}
