#include "compose/widgets/CustomDrawingElement.h"

#include "compose/draw/LVGLDrawContext.h"

#include <contract/Contract.h>
#include <tools/Log.h>

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace Compose {

namespace {

// The canvases whose paint went stale since the last paintStaleCanvases, oldest first.
std::vector<CanvasData*> s_stale;

void onSizeChanged(lv_event_t* event) {
    try {
        Reactive::Deferrer scope;
        static_cast<CanvasData*>(lv_event_get_user_data(event))->ensureBuffer();
    } catch (const std::exception& e) {
        Tools::Log::error("Canvas resize failed:", e.what());
    } catch (...) {
        Tools::Log::error("Canvas resize failed.");
    }
}

// One paint of the whole canvas; a failing draw function leaves what it drew before it failed.
void paint(lv_obj_t* object, const CustomDrawingElement::tDrawCB& drawCall, int width, int height) {
    LVGLDrawContext context(*object);
    try {
        drawCall(context, width, height);
    } catch (const std::exception&) {
    }
}

}  // namespace

void CustomDrawingElement::setDrawCall(tDrawCB&& drawCall) const {
    dataMap();
    if (getData<CanvasData>("CanvasData")) {
        contract::fail("!doesDataForKeyExist< CanvasData>()", __FILE__, __LINE__);
    }
    lv_obj_t* object = get();
    CanvasData& canvas = ensureDataForKeyExistsOwning<CanvasData>(
        "CanvasData", [&] { return new CanvasData(object, std::move(drawCall)); });
    canvas.startPainting([object, &canvas] {
        canvas.buffer.get();
        const int width = lv_obj_get_width(object), height = lv_obj_get_height(object);
        if (width < 1 || height < 1) {
            return;
        }
        paint(object, canvas.drawCall, width, height);
    });
}

void CanvasData::startPainting(std::function<void()> paint) {
    TAVREL_CHECK(!m_painter);
    m_painter = std::make_unique<Reactive::LazyComputation>(
        [paint = std::move(paint)] {
            try {
                paint();
            } catch (...) {
                Detail::reportComputationFailure(std::current_exception());
            }
        },
        [this] { markStale(); });
    m_painter->run();
}

void CanvasData::markStale() {
    if (!m_stale) {
        m_stale = true;
        s_stale.push_back(this);
    }
}

void CanvasData::unlistStale() {
    if (m_stale) {
        m_stale = false;
        // Its place stays, empty, so that a paintStaleCanvases under way keeps its count.
        std::replace(s_stale.begin(), s_stale.end(), this, static_cast<CanvasData*>(nullptr));
    }
}

void paintStaleCanvases() {
    static bool painting = false;
    if (painting) {
        return;
    }
    painting = true;
    // Those stale when it starts: a canvas that a paint marks stale again is appended, for the next
    // call. A canvas destroyed meanwhile leaves an empty place.
    const std::size_t count = s_stale.size();
    for (std::size_t i = 0; i < count; ++i) {
        CanvasData* canvas = std::exchange(s_stale[i], nullptr);
        if (canvas) {
            canvas->m_stale = false;
            canvas->m_painter->run();
        }
    }
    s_stale.erase(s_stale.begin(), s_stale.begin() + static_cast<std::ptrdiff_t>(count));
    std::erase(s_stale, nullptr);
    painting = false;
}

CanvasData::CanvasData(lv_obj_t* canvas, std::function<void(DrawContext&, int, int)> draw)
    : buffer(Buffer(nullptr, lv_draw_buf_destroy)), drawCall(std::move(draw)), object(canvas) {
    ensureBuffer();
    sizeChangeRegistration = lv_obj_add_event_cb(object, onSizeChanged, LV_EVENT_SIZE_CHANGED, this);
}

CanvasData::~CanvasData() {
    // Off the list of stale paints before anything of it goes.
    m_painter.reset();
    unlistStale();
    if (object && lv_obj_is_valid(object) && sizeChangeRegistration) {
        lv_obj_remove_event_dsc(object, sizeChangeRegistration);
    }
}

void CanvasData::ensureBuffer() {
    Reactive::Deferrer scope;
    const int w = lv_obj_get_width(object), h = lv_obj_get_height(object);
    if (width == w && height == h) {
        return;
    }
    width = w;
    height = h;
    if (w > 0 && h > 0) {
        setBuffer(w, h);
        // The new buffer shows something at once, painted by the paint itself, which the new buffer
        // made stale: it need not wait for the next refresh.
        if (m_painter) {
            unlistStale();
            m_painter->run();
        } else {
            Reactive::untracked([&] { paint(object, drawCall, w, h); });
        }
    } else {
        setBuffer(1, 1);  // an element without area paints nothing
    }
}

void CanvasData::setBuffer(int bufferWidth, int bufferHeight) {
    lv_draw_buf_t* raw =
        lv_draw_buf_create(uint32_t(bufferWidth), uint32_t(bufferHeight), LV_COLOR_FORMAT_ARGB8888, 0);
    if (!raw) {
        throw std::bad_alloc();
    }
    Buffer fresh(raw, lv_draw_buf_destroy);
    lv_draw_buf_clear(raw, nullptr);
    lv_canvas_set_buffer(object, raw->data, bufferWidth, bufferHeight, LV_COLOR_FORMAT_ARGB8888);
    buffer.set(std::move(fresh));  // the old buffer goes now that the canvas has left it
}

}  // namespace Compose
