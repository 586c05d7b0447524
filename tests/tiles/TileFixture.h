// The tile grid on the whole screen: tiles found by address, parameter writes, selections read
// back, and drags of other payload types started from a box of the test's own.
#pragma once

#include "support/MainLoop.h"
#include "support/screen/ScreenFixture.h"

#include "core/Api.h"
#include "samples/Interface.h"
#include "samples/SampleDisplayData.h"
#include "samples/SampleFile.h"
#include "ui/controller/Controller.h"

#include <compose/widgets/DragDropContext.h>
#include <compose/widgets/Widget.h>
#include <reactive/Reactive.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

class TileTest : public TestSupport::ScreenTest {
protected:
    using T = Core::TileParameterId;
    using S = Core::StepParameterId;

    // The "tile" body of a tile, by address.
    lv_obj_t* tileAt(uint32_t address) const {
        const auto tiles = findAll({"tiles", "tile"});
        return address < tiles.size() ? tiles[address] : nullptr;
    }
    lv_obj_t* cellAt(uint32_t address) const {
        const auto cells = findAll({"tiles", "tile-cell"});
        return address < cells.size() ? cells[address] : nullptr;
    }
    // The first object of the class path below the tile.
    lv_obj_t* inTile(uint32_t address, const std::vector<std::string>& path) const {
        const auto found = findAllBelow(cellAt(address), path);
        return found.empty() ? nullptr : found.front();
    }
    std::vector<lv_obj_t*> findAllBelow(lv_obj_t* top, const std::vector<std::string>& path) const {
        std::vector<lv_obj_t*> result;
        for (lv_obj_t* object : findAll(path)) {
            for (lv_obj_t* o = object; o; o = lv_obj_get_parent(o)) {
                if (o == top) {
                    result.push_back(object);
                    break;
                }
            }
        }
        return result;
    }

    // Runs the main loop until the library has the whole of the file's peaks, however long a
    // loaded machine takes to make them, and draws what they show.
    void waitForPeaks(const std::filesystem::path& path) {
        const auto& file = graph->getSampleLibrary()->get(path);
        ASSERT_TRUE(TestSupport::runMainLoopUntil(
            [&] {
                return file.isComplete() && file.getDisplayData() &&
                       file.getDisplayData()->getNumFrames() >= file.getNumLoadedSamples();
            },
            std::chrono::seconds(20)));
        tick();
    }

    void set(uint32_t tile, T id, const Core::ParameterValue& value) {
        Reactive::Deferrer scope;
        graph->getCoreApi()->setParameter(Core::Address(tile), id, value);
    }
    void setStep(uint32_t tile, unsigned char step, bool on) {
        Reactive::Deferrer scope;
        graph->getCoreApi()->setParameter(Core::Address(tile), step, S::IsSet, on);
    }
    // Most recently selected first.
    std::vector<uint32_t> selectedTiles() const {
        std::vector<uint32_t> tiles;
        for (const Core::Address& a : graph->getCoreApi()->getSelectedTiles()) {
            tiles.push_back(a.index());
        }
        return tiles;
    }
    // Exactly these tiles, selected in this order (the core keeps one tile selected, so the new
    // ones come first).
    void select(const std::vector<uint32_t>& tiles) {
        Reactive::Deferrer scope;
        for (uint32_t t : tiles) {
            graph->getCoreApi()->setParameter(Core::Address(t), T::Selected, 1UL);
        }
        for (uint32_t t = 0; t < 36; ++t) {
            if (std::find(tiles.begin(), tiles.end(), t) == tiles.end()) {
                graph->getCoreApi()->setParameter(Core::Address(t), T::Selected, 0UL);
            }
        }
    }
    Core::Color colorOf(uint32_t tile) const {
        return std::get<Core::Color>(graph->getCoreApi()->getParameter(Core::Address(tile), T::Color));
    }

    // A source of `type` drags at the bottom left of the top layer with this payload.
    lv_obj_t* dragSource(const std::string& type, const nlohmann::json& payload) {
        Compose::Fixed box{Compose::Widget(lv_layer_top())};
        lv_obj_set_pos(box.get(), 20, 700);
        lv_obj_set_size(box.get(), 60, 60);
        lv_obj_add_flag(box.get(), LV_OBJ_FLAG_CLICKABLE);
        box.dragDrop(type, {}) << [payload](Compose::DragDrop::DragDropForContent* content) {
            *content->source << [payload]() -> std::optional<nlohmann::json> { return payload; };
        };
        tick();
        return box.get();
    }
    lv_obj_t* beatSource(const nlohmann::json& payload) { return dragSource("lib/beat", payload); }

    // Drags from the source's centre to the point in steps, releases and lets the drop arrive;
    // the source goes afterwards.
    void dragFrom(lv_obj_t* source, lv_point_t to) {
        const lv_point_t from = centreOf(source);
        auto& f = finger(90);
        f.press(from.x, from.y);
        tick();
        for (int i = 1; i <= 4; ++i) {
            f.move(from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4);
            tick();
        }
        f.release();
        tick(3);
        lv_obj_delete(source);
        tick();
    }
};
