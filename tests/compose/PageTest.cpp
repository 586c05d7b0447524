/*
 * Builds a dense page of nested rows and columns from a style sheet written in code, renders it
 * through a window into an ordinary file used as framebuffer, and compares the resulting object
 * tree with a fixed text. PageSheets supplies the named classes, buildPage() makes them reachable
 * from the screen and creates the widgets, and ticks then lay out and draw the page. The run also
 * leaves a PNG and the dumped tree in the working directory for inspection. Changing a size, gap
 * or colour in the sheets changes the expected tree as well.
 */
#include "support/TempDir.h"

#include <compose/widgets/Application.h>
#include <compose/widgets/Widget.h>
#include <compose/widgets/Window.h>
#include <lv_test.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace Compose;

namespace {

// Takes six digits, or eight with the opacity last: "#56677880" shows up in the tree as
// #566778/128, since 0x80 is 128.
Color hex(const char* text) {
    return Color::fromHexString(text);
}

// The style sheets of the page, written in code as the loader would build them.
struct PageSheets {
    StyleSheet top{"theme"};

    PageSheets() {
        auto& page = top.addNested("page").properties;
        // The 12 px padding leaves 1256 x 776 of the 1280 x 800 screen. With the bar's 64 px and
        // one gap of 12 taken off, the body gets 776 - 64 - 12 = 700 px of height.
        page.get<BackgroundColor>() = BackgroundColor{hex("#101418")};
        page.get<Padding>() = Padding{12, 12, 12, 12};
        page.get<FlexGap>() = FlexGap{12, 12};

        auto& bar = top.addNested("tilebar").properties;
        bar.get<Height>() = Height{64};
        bar.get<BackgroundColor>() = BackgroundColor{hex("#1E252C")};
        bar.get<Border>() = Border{2, hex("#3A4652")};
        // Only the bottom border takes room: 64 less 8 + 8 of padding and 2 of border leaves the
        // meters 46 px high, starting at y = 12 + 8 = 20.
        bar.get<BorderSides>() = BorderSides{{BorderSide::BOTTOM}};
        bar.get<Padding>() = Padding{8, 8, 8, 8};
        bar.get<FlexGap>() = FlexGap{0, 8};

        auto& meter = top.addNested("meter").properties;
        meter.get<BackgroundColor>() = BackgroundColor{hex("#2F8F5B")};
        meter.get<RoundedCorner>() = RoundedCorner{6};
        meter.get<Height>() = Height{FULL};  // not the bar's 64 px that a child style starts from

        auto& body = top.addNested("body").properties;
        // FlexGap takes the vertical gap first and the horizontal one second. This row therefore
        // parts its columns by 12 px, as in 12 + 180 + 12 = 204 for the left edge of the tiles.
        body.get<FlexGap>() = FlexGap{0, 12};

        auto& nav = top.addNested("navigation").properties;
        nav.get<Width>() = Width{180};
        nav.get<FlexGap>() = FlexGap{8, 0};

        auto& item = top.addNested("nav-item").properties;
        item.get<Height>() = Height{56};
        item.get<BackgroundColor>() = BackgroundColor{hex("#252D36")};
        // The BorderWidth below overrides the 1 given here while the colour stays, so the tree
        // shows border=6#46525E.
        item.get<Border>() = Border{1, hex("#46525E")};
        item.get<BorderSides>() = BorderSides{{BorderSide::LEFT}};
        item.get<BorderWidth>() = BorderWidth{6};
        item.get<RoundedCorner>() = RoundedCorner{4};

        auto& tiles = top.addNested("tiles").properties;
        // Six rows share 700 - 5 * 6 = 670 px, which does not divide evenly, so their heights
        // alternate between 111 and 112.
        tiles.get<FlexGap>() = FlexGap{6, 0};

        auto& row = top.addNested("row").properties;
        row.get<FlexGap>() = FlexGap{0, 6};

        auto& tile = top.addNested("tile").properties;
        tile.get<BackgroundColor>() = BackgroundColor{hex("#2A3440")};
        tile.get<Border>() = Border{2, hex("#56677880")};
        tile.get<RoundedCorner>() = RoundedCorner{8};

        // Sets colours only, so that it can be laid over another class and keep that one's border
        // width: 6 on a navigation item, 2 on a tile.
        auto& lit = top.addNested("tile-lit").properties;
        lit.get<BackgroundColor>() = BackgroundColor{hex("#E0A030")};
        lit.get<BorderColor>() = BorderColor{hex("#FFD070")};

        auto& panel = top.addNested("panel").properties;
        // Border and padding take 2 + 10 px on each side, leaving 260 - 24 = 236 px for the rows
        // inside, the first of them at (1020, 100).
        panel.get<Width>() = Width{260};
        panel.get<BackgroundColor>() = BackgroundColor{hex("#1A2026")};
        panel.get<Border>() = Border{2, hex("#3A4652")};
        panel.get<Padding>() = Padding{10, 10, 10, 10};
        panel.get<FlexGap>() = FlexGap{10, 0};

        auto& knob = top.addNested("knob-row").properties;
        knob.get<Height>() = Height{90};
        knob.get<BackgroundColor>() = BackgroundColor{hex("#232B33")};
        knob.get<RoundedCorner>() = RoundedCorner{10};
        // As with the meter's height, the row states its own width instead of relying on the
        // panel's 260; FULL comes to 236 here.
        knob.get<Width>() = Width{FULL};
    }
};

void buildPage(const Widget& screen, const PageSheets& sheets) {
    Style scope;
    // The screen gets the scope before any child is created, since the class names used below are
    // resolved through it.
    scope.lookupScope.push_back(&sheets.top);
    Widget(screen).setStyle(scope);

    // The Column and Row variables are only handles; the LVGL objects behind them stay in the tree
    // after these go out of scope.
    Column page(screen, "page");
    page.setModifier(Width{FULL});
    Row bar(page, "tilebar");
    for (int i = 0; i < 4; ++i) {
        Row meter(bar, "meter");
        // The last meter has a fixed width and the others share the rest: 1240 less three gaps of
        // 8 and 120 leaves 1096, split into 365, 365 and 366.
        if (i == 3) {
            meter.setModifier(Width{120});
        }
    }
    Row body(page, "body");
    Column navigation(body, "navigation");
    for (int i = 0; i < 7; ++i) {
        Row item(navigation, "nav-item");
        // The third item, at y = 88 + 2 * 64 = 216, takes the lit colours over its nav-item style
        // and keeps its height and 6 px border.
        if (i == 2) {
            item.applyStyleClass("tile-lit");
        }
    }
    Column tiles(body, "tiles");
    for (int r = 0; r < 6; ++r) {
        Row row(tiles, "row");
        for (int c = 0; c < 6; ++c) {
            Column tile(row, (r + c) % 5 == 0 ? "tile-lit" : "tile");
            // The class applied last wins. "tile" brings the border width and corner but also its
            // own colours, so "tile-lit" has to follow it again to restore the lit ones. The sums
            // 0, 5 and 10 pick the tiles: columns 0 and 5 in the first and last row, and one per
            // row between, moving left from column 4 to 1.
            if ((r + c) % 5 == 0) {
                tile.applyStyleClass("tile");
                tile.applyStyleClass("tile-lit");
            }
        }
    }
    Column panel(body, "panel");
    for (int i = 0; i < 4; ++i) {
        Row knobs(panel, "knob-row");
    }
}

// The framebuffer file is XRGB8888, the byte layout of cairo's RGB24.
bool framebufferToPng(const std::filesystem::path& file, int32_t w, int32_t h, const std::string& png) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives an empty vector and so fails the size check below.
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Cairo reads straight from this buffer, so a short file must be turned away first; 1280 x 800
    // needs 4096000 bytes. Extra bytes at the end are ignored.
    if (bytes.size() < size_t(w) * size_t(h) * 4) {
        return false;
    }
    // The surface borrows the bytes without copying them, so the vector has to live until the
    // surface is destroyed.
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(bytes.data(), CAIRO_FORMAT_RGB24, w, h, w * 4);
    // The result is kept in a variable so that the surface is released after a failed write too.
    bool ok = cairo_surface_write_to_png(surface, png.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

// Compared character by character, including indentation and the final line break. The brackets
// hold absolute position and size, and the number after a colour's slash is its opacity out of
// 255. The uneven 111 and 112 px rows are part of the expectation: 88 + 111 + 6 = 205, then 205 +
// 112 + 6 = 323.
const char* const kExpectedTree = R"(lv_obj [0,0 1280x800] flags=CLICKABLE|SCROLLABLE text=#000000
  lv_obj [0,0 1280x800] flags=SCROLLABLE|EVENT_BUBBLE bg=#101418/255 text=#000000
    lv_obj [12,12 1256x64] flags=SCROLLABLE|EVENT_BUBBLE bg=#1E252C/255 border=2#3A4652/255 text=#000000
      lv_obj [20,20 365x46] flags=SCROLLABLE|EVENT_BUBBLE bg=#2F8F5B/255 text=#000000
      lv_obj [393,20 365x46] flags=SCROLLABLE|EVENT_BUBBLE bg=#2F8F5B/255 text=#000000
      lv_obj [766,20 366x46] flags=SCROLLABLE|EVENT_BUBBLE bg=#2F8F5B/255 text=#000000
      lv_obj [1140,20 120x46] flags=SCROLLABLE|EVENT_BUBBLE bg=#2F8F5B/255 text=#000000
    lv_obj [12,88 1256x700] flags=SCROLLABLE|EVENT_BUBBLE text=#000000
      lv_obj [12,88 180x700] flags=SCROLLABLE|EVENT_BUBBLE text=#000000
        lv_obj [12,88 180x56] flags=SCROLLABLE|EVENT_BUBBLE bg=#252D36/255 border=6#46525E/255 text=#000000
        lv_obj [12,152 180x56] flags=SCROLLABLE|EVENT_BUBBLE bg=#252D36/255 border=6#46525E/255 text=#000000
        lv_obj [12,216 180x56] flags=SCROLLABLE|EVENT_BUBBLE bg=#E0A030/255 border=6#FFD070/255 text=#000000
        lv_obj [12,280 180x56] flags=SCROLLABLE|EVENT_BUBBLE bg=#252D36/255 border=6#46525E/255 text=#000000
        lv_obj [12,344 180x56] flags=SCROLLABLE|EVENT_BUBBLE bg=#252D36/255 border=6#46525E/255 text=#000000
        lv_obj [12,408 180x56] flags=SCROLLABLE|EVENT_BUBBLE bg=#252D36/255 border=6#46525E/255 text=#000000
        lv_obj [12,472 180x56] flags=SCROLLABLE|EVENT_BUBBLE bg=#252D36/255 border=6#46525E/255 text=#000000
      lv_obj [204,88 792x700] flags=SCROLLABLE|EVENT_BUBBLE text=#000000
        lv_obj [204,88 792x111] flags=SCROLLABLE|EVENT_BUBBLE text=#000000
          lv_obj [204,88 127x111] flags=SCROLLABLE|EVENT_BUBBLE bg=#E0A030/255 border=2#FFD070/255 text=#000000
          lv_obj [337,88 127x111] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [470,88 127x111] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [603,88 127x111] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [736,88 127x111] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [869,88 127x111] flags=SCROLLABLE|EVENT_BUBBLE bg=#E0A030/255 border=2#FFD070/255 text=#000000
        lv_obj [204,205 792x112] flags=SCROLLABLE|EVENT_BUBBLE text=#000000
          lv_obj [204,205 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [337,205 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [470,205 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [603,205 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [736,205 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#E0A030/255 border=2#FFD070/255 text=#000000
          lv_obj [869,205 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
        lv_obj [204,323 792x112] flags=SCROLLABLE|EVENT_BUBBLE text=#000000
          lv_obj [204,323 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [337,323 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [470,323 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [603,323 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#E0A030/255 border=2#FFD070/255 text=#000000
          lv_obj [736,323 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [869,323 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
        lv_obj [204,441 792x111] flags=SCROLLABLE|EVENT_BUBBLE text=#000000
          lv_obj [204,441 127x111] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [337,441 127x111] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [470,441 127x111] flags=SCROLLABLE|EVENT_BUBBLE bg=#E0A030/255 border=2#FFD070/255 text=#000000
          lv_obj [603,441 127x111] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [736,441 127x111] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [869,441 127x111] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
        lv_obj [204,558 792x112] flags=SCROLLABLE|EVENT_BUBBLE text=#000000
          lv_obj [204,558 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [337,558 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#E0A030/255 border=2#FFD070/255 text=#000000
          lv_obj [470,558 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [603,558 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [736,558 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [869,558 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
        lv_obj [204,676 792x112] flags=SCROLLABLE|EVENT_BUBBLE text=#000000
          lv_obj [204,676 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#E0A030/255 border=2#FFD070/255 text=#000000
          lv_obj [337,676 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [470,676 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [603,676 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [736,676 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#2A3440/255 border=2#566778/128 text=#000000
          lv_obj [869,676 127x112] flags=SCROLLABLE|EVENT_BUBBLE bg=#E0A030/255 border=2#FFD070/255 text=#000000
      lv_obj [1008,88 260x700] flags=SCROLLABLE|EVENT_BUBBLE bg=#1A2026/255 border=2#3A4652/255 text=#000000
        lv_obj [1020,100 236x90] flags=SCROLLABLE|EVENT_BUBBLE bg=#232B33/255 text=#000000
        lv_obj [1020,200 236x90] flags=SCROLLABLE|EVENT_BUBBLE bg=#232B33/255 text=#000000
        lv_obj [1020,300 236x90] flags=SCROLLABLE|EVENT_BUBBLE bg=#232B33/255 text=#000000
        lv_obj [1020,400 236x90] flags=SCROLLABLE|EVENT_BUBBLE bg=#232B33/255 text=#000000
)";

}  // namespace

TEST(PageTest, NestedRowsAndColumnsRenderThroughTheWindowIntoAFramebufferFile) {
    TestSupport::TempDir dir;
    // A plain file stands in for the framebuffer device and is created empty before its path is
    // handed to the application and the window.
    const auto fb = dir / "fb0";
    { std::ofstream create(fb); }
    Application app(Rect{0, 0, 1280, 800}, Rotation::ROTATION_0, fb.string());
    {
        TouchInput noTouch;
        // The pattern points into the temporary directory, where the test creates no event files,
        // so the machine's real input devices stay out of the run.
        noTouch.probePattern = (dir / "event%d").string();
        Window window(Rect{0, 0, 1280, 800}, Rotation::ROTATION_0, fb.string(), noTouch);
        Application::attachDisplay(window.display());
        PageSheets sheets;
        buildPage(Widget(lv_display_get_screen_active(window.display())), sheets);
        // Layout and drawing happen in the ticks, so both the picture and the tree are taken after
        // them.
        Application::tick(16);
        Application::tick(16);

        ASSERT_TRUE(framebufferToPng(fb, 1280, 800, "compose-page.png"));
        std::string tree = LvTest::dumpTree(lv_display_get_screen_active(window.display()));
        // The temporary stream closes at the end of this statement, so the file is complete even
        // if the comparison that follows fails.
        std::ofstream("compose-page-tree.txt") << tree;
        EXPECT_EQ(tree, kExpectedTree);
        // Closed by hand while the sheets are still alive: they are declared after the window and
        // would otherwise be destroyed before it.
        window.close();
    }
    // LVGL is shut down only after the inner scope has destroyed the window, which works with
    // LVGL's objects.
    lv_deinit();
}
