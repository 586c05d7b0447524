/*
 * Shows the tab bar with the selected page's view below it. A constant table pairs each page with
 * the function that builds its view, and both the drawing and the question whether a page has a
 * view go through the same lookup, so they cannot disagree.
 */
#include "ui/touch-ui/screen/PagesArea.h"

#include "Dependencies.h"
#include "ui/controller/Controller.h"
#include "ui/touch-ui/pages/Pages.h"
#include "ui/touch-ui/screen/TabBar.h"

#include <array>

namespace Ui {

namespace {

struct PageView {
    Page page;
    void (*view)(Compose::Widget&, Dependencies*);
};

// The views are named after what they show, not after the page titles.
constexpr std::array<PageView, 12> c_pageViews{{
    {.page = Page::Global, .view = GlobalPage},
    {.page = Page::Beats, .view = BeatsPage},
    {.page = Page::Filter, .view = FilterPage},
    {.page = Page::Distortion, .view = DistortionPage},
    {.page = Page::Steps, .view = DynamicsPage},
    {.page = Page::Envelope, .view = EnvelopePage},
    {.page = Page::Reverb, .view = ReverbPage},
    {.page = Page::Delay, .view = DelayPage},
    {.page = Page::Channel, .view = SamplePage},
    {.page = Page::Pattern, .view = PatternPage},
    {.page = Page::Davuvuva, .view = DavuvuvaPage},
    {.page = Page::Recorder, .view = RecordingPage},
}};

// Linear search; the first match wins. The pointer leads into the constant table, so it stays
// valid for the whole run; null means that the page has no entry.
const PageView* findPageView(Page page) {
    for (const auto& entry : c_pageViews) {
        if (entry.page == page) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

bool hasPage(Page page) {
    return findPageView(page) != nullptr;
}

void PagesArea(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column column(parent, Compose::FlexFlow::VERTICAL, "page");
    column << [dependencies](Compose::Column& self) {
        TabBar(self, dependencies);
        // The selected page is read inside the column's computation, after the tab bar is placed.
        // A page without an entry leaves the tab bar alone in the column.
        if (const PageView* entry = findPageView(dependencies->getUiController()->getSelectedPage())) {
            entry->view(self, dependencies);
        }
    };
}

}  // namespace Ui
