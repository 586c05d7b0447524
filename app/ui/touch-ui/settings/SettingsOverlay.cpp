/*
 * Builds the settings panel: a tab bar with a close button, and the chosen page beside it. The
 * chosen tab is a reactive variable stored on the panel itself; Tab writes it on a click and Page
 * reads it to pick the page to build. Closing just sets the caller's open flag to false; nothing
 * here deletes the panel.
 */
#include "ui/touch-ui/settings/SettingsOverlay.h"

#include "ui/touch-ui/settings/SettingsPages.h"
#include "ui/touch-ui/widgets/PressFeedback.h"

#include <compose/widgets/Button.h>
#include <compose/widgets/Label.h>
#include <compose/widgets/Overlay.h>

#include <cstdint>

namespace Ui {

namespace {

// A new value needs a case in Page and a Tab call in SettingsOverlay; without the case the page
// stays empty.
enum class SettingsTab : std::uint32_t { MAIN = 0, COLORS = 1, MANUAL = 2 };

using SelectedTab = Reactive::Var<SettingsTab>;

constexpr const char* kSelectedTabKey = "WITH_STATE_selected_SettingsTab";
constexpr const char* kCloseGlyph = "\xEF\x80\x8D";  // U+F00D

void Tab(Compose::Widget& parent, const char* text, SettingsTab tab, SelectedTab* selected) {
    // Read outside the label's own builder because the class is a constructor argument.
    const bool isSelected = selected->get() == tab;
    Compose::Label label(parent, "tab", isSelected ? "selected" : "unselected", Compose::Text{text});
    label << [tab, selected](Compose::Label& self) {
        self.click << [tab, selected](Compose::Position) {
            selected->set(tab);
            return true;
        };
    };
}

void CloseButton(Compose::Widget& parent, Reactive::Var<bool>* open) {
    Compose::Button button(parent, "close-button");
    button << [open](Compose::Button& self) {
        PressFeedback(self);
        Compose::Label glyph(self, "icon", Compose::Text{kCloseGlyph});
        // Without the flag the glyph lets presses through to the button beneath, which holds the
        // feedback and the click handler.
        glyph << [](Compose::Label& label) { lv_obj_remove_flag(label.get(), LV_OBJ_FLAG_CLICKABLE); };
        self.click << [open](Compose::Position) {
            open->set(false);
            return true;
        };
    };
}

void Page(Compose::Widget& parent, Dependencies* dependencies, SelectedTab* selected) {
    Compose::Column page(parent, Compose::FlexFlow::VERTICAL, "page");
    page << [dependencies, selected](Compose::Column& self) {
        // Takes the width that the tab bar leaves in the horizontal frame.
        lv_obj_set_flex_grow(self.get(), 1);
        switch (selected->get()) {
            case SettingsTab::MAIN:
                MainPage(self, dependencies);
                break;
            case SettingsTab::COLORS:
                ColorsPage(self, dependencies);
                break;
            case SettingsTab::MANUAL:
                ManualPage(self, dependencies);
                break;
        }
    };
}

}  // namespace

void SettingsOverlay(Compose::Widget& parent, Dependencies* dependencies, Reactive::Var<bool>* open) {
    Compose::Overlay overlay(parent, "settings-overlay");
    // The panel keeps the middle of the screen whatever size the sheets give it.
    lv_obj_center(overlay.get());
    overlay << [dependencies, open](Compose::Overlay& panel) {
        // Made on first use and owned by the panel, so the raw pointer handed to the handlers
        // below lasts as long as the panel, and a new panel starts on MAIN. The key must not be
        // shared with data of another type.
        SelectedTab* selected = &panel.ensureDataForKeyExistsOwning<SelectedTab>(
            kSelectedTabKey, [] { return new SelectedTab(SettingsTab::MAIN); });
        Compose::Row frame(panel, Compose::FlexFlow::HORIZONTAL, "frame");
        frame << [dependencies, open, selected](Compose::Row& row) {
            Compose::Column tabBar(row, Compose::FlexFlow::VERTICAL, "tab-bar");
            tabBar << [open, selected](Compose::Column& bar) {
                Compose::Column tabs(bar, Compose::FlexFlow::VERTICAL, "tabs");
                tabs << [selected](Compose::Column& list) {
                    Tab(list, "MAIN", SettingsTab::MAIN, selected);
                    Tab(list, "COLORS", SettingsTab::COLORS, selected);
                    Tab(list, "MANUAL", SettingsTab::MANUAL, selected);
                };
                CloseButton(bar, open);
            };
            Page(row, dependencies, selected);
        };
    };
}

}  // namespace Ui
