// Installing the paint computation of a label-like element.
#pragma once

#include "compose/draw/LVGLDrawContext.h"
#include "compose/widgets/Label.h"

#include <contract/Contract.h>

namespace Compose::LabelShared {

// Installs the draw call and paints the element with it, again whenever what it read has changed
// (see CanvasData::startPainting); an element takes its draw call once.
template <typename T>
void setDrawCallCommon(const T& self, CustomDrawingElement::tDrawCB&& drawCall) {
    self.dataMap();
    if (self.template getData<LabelData>("LabelData")) {
        contract::fail(
            "!self.template doesDataForKeyExist<LabelData>() && \"CanvasData should not exist, "
            "setting a new render callback is prohibited\"",
            __FILE__, __LINE__);
    }
    lv_obj_t* object = self.get();
    LabelData& data = self.template ensureDataForKeyExistsOwning<LabelData>(
        "LabelData", [&] { return new LabelData(object, std::move(drawCall)); });
    data.canvas.startPainting([object, &data] {
        data.canvas.buffer.get();
        const int width = lv_obj_get_width(object), height = lv_obj_get_height(object);
        LVGLDrawContext context(*object);
        try {
            data.canvas.drawCall(context, width, height);
        } catch (const std::exception&) {
        }
    });
}

}  // namespace Compose::LabelShared
