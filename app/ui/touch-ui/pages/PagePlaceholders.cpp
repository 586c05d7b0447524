// Pages whose own views are still to come: a column of the page's class with its title, so the
// page area, the tab bar and the navigation work around them. Each goes when its page arrives.
#include "ui/touch-ui/pages/Pages.h"

#include <compose/widgets/Label.h>

namespace Ui {

namespace {

void PlaceholderPage(Compose::Widget& parent, const char* className, const char* title) {
    Compose::Column page(parent, className);
    page << [title](Compose::Column& self) { Compose::Label(self, "title", Compose::Text{title}); };
}

}  // namespace

void BeatsPage(Compose::Widget& parent, Dependencies*) {
    PlaceholderPage(parent, "beats-page", "Beats");
}
void SamplePage(Compose::Widget& parent, Dependencies*) {
    PlaceholderPage(parent, "sample-page", "Channel");
}
void RecordingPage(Compose::Widget& parent, Dependencies*) {
    PlaceholderPage(parent, "recording-page", "Recorder");
}

}  // namespace Ui
