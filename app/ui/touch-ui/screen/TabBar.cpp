/*
 * Draws the row of tabs for the selected page's toolbox and offers the capitalisation used for
 * titles. TabBar fetches the tabs from the controller inside its computation and gives each a
 * side, which decides the order of label and indicator within the tab.
 */
#include "ui/touch-ui/screen/TabBar.h"

#include "Dependencies.h"
#include "ui/controller/Controller.h"
#include "ui/touch-ui/widgets/Indicator.h"

#include <compose/widgets/Label.h>

namespace Ui {

namespace {

void TabLabel(Compose::Widget& parent, const Controller::PageTab& tab) {
    Compose::Label label(parent, "tab-label", Compose::Text{upperCased(tab.title)});
    label << [](Compose::Label&) {};
}

// The indicator stands on the outer side: first in a left tab, last in a right one.
void Tab(Compose::Widget& parent, const Controller::PageTab& tab, bool isRight) {
    Compose::Row row(parent, Compose::FlexFlow::HORIZONTAL, "tab", tab.selected ? "active" : "inactive",
                     isRight ? "right" : "left");
    // The tab is captured by value, since the list it comes from is local to the bar's
    // computation.
    row << [isRight, tab](Compose::Row& self) {
        if (isRight) {
            TabLabel(self, tab);
            Indicator(self, tab.color, tab.selected);
        } else {
            Indicator(self, tab.color, tab.selected);
            TabLabel(self, tab);
        }
    };
}

void EmptyTab(Compose::Widget& parent) {
    Compose::Row row(parent, Compose::FlexFlow::HORIZONTAL, "tab", "inactive");
    row << [](Compose::Row&) {};
}

}  // namespace

std::string upperCased(std::string_view title) {
    std::string text(title);
    for (char& c : text) {
        // Compared by range and not through the locale, so the bytes of multi-byte UTF-8
        // characters pass unchanged.
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
    }
    return text;
}

void TabBar(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row bar(parent, Compose::FlexFlow::HORIZONTAL, "tab-bar");
    bar << [dependencies](Compose::Row& self) {
        const std::vector<Controller::PageTab> tabs = dependencies->getUiController()->getSelectedPageTabs();
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            // Only the last of several tabs is a right one: two tabs give left and right, three
            // give left, left and right, and a lone tab stays left.
            Tab(self, tabs[i], i >= 1 && i == tabs.size() - 1);
        }
        // A lone tab takes half the bar, as in a toolbox of two.
        if (tabs.size() == 1) {
            EmptyTab(self);
        }
    };
}

}  // namespace Ui
