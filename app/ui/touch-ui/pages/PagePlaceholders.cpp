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

void GlobalPage(Compose::Widget& parent, Dependencies*) {
    PlaceholderPage(parent, "global-page", "Global");
}
void ReverbPage(Compose::Widget& parent, Dependencies*) {
    PlaceholderPage(parent, "reverb-page", "Reverb");
}
void DelayPage(Compose::Widget& parent, Dependencies*) {
    PlaceholderPage(parent, "delay-page", "Delay");
}
void EnvelopePage(Compose::Widget& parent, Dependencies*) {
    PlaceholderPage(parent, "envelope-page", "Envelope");
}
void PatternPage(Compose::Widget& parent, Dependencies*) {
    PlaceholderPage(parent, "pattern-page", "Pattern");
}
void DynamicsPage(Compose::Widget& parent, Dependencies*) {
    PlaceholderPage(parent, "dynamics-page", "Steps");
}
void DistortionPage(Compose::Widget& parent, Dependencies*) {
    PlaceholderPage(parent, "distortion-page", "Distortion");
}
void FilterPage(Compose::Widget& parent, Dependencies*) {
    PlaceholderPage(parent, "filter-page", "Filter");
}
void DavuvuvaPage(Compose::Widget& parent, Dependencies*) {
    PlaceholderPage(parent, "davuvuva-page", "Davuvuva");
}

}  // namespace Ui
