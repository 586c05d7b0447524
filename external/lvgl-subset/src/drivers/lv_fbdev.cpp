// Linux framebuffer display: a mapped device (its own resolution and depth) or a regular file used
// as a 32-bit framebuffer of the configured resolution.
#include "../lv_private.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFbdevMagic = 0x46424456;  // "FBDV"

struct Fbdev {
    uint32_t magic = kFbdevMagic;
    int fd = -1;
    uint8_t* map = nullptr;
    size_t mapLen = 0;
    bool regularFile = false;
    std::string path;
    int32_t fbW = 0, fbH = 0;  // pixels addressable in the map
    uint32_t bytesPerPixel = 4;
    uint32_t lineLength = 0;
    int32_t pageX = 0, pageY = 0;  // the visible page inside the device's virtual screen
    std::vector<uint8_t> drawBuf;
    std::string error;
};

Fbdev* fbdevOf(lv_display_t* disp) {
    auto* f = disp ? static_cast<Fbdev*>(lv_display_get_driver_data(disp)) : nullptr;
    return f && f->magic == kFbdevMagic ? f : nullptr;
}

// The caller reads the error and reports it.
void fail(Fbdev* f, std::string message) {
    f->error = std::move(message);
}

void unmap(Fbdev* f) {
    if (f->map) {
        munmap(f->map, f->mapLen);
    }
    f->map = nullptr;
    f->mapLen = 0;
}

void closeDevice(Fbdev* f) {
    unmap(f);
    if (f->fd >= 0) {
        close(f->fd);
    }
    f->fd = -1;
    f->regularFile = false;
}

// Draw buffer of a whole logical screen in the display's format (rendering is partial anyway).
void sizeDrawBuffer(lv_display_t* disp, Fbdev* f) {
    size_t size = size_t(lv_display_get_horizontal_resolution(disp)) *
                  size_t(lv_display_get_vertical_resolution(disp)) *
                  lv_color_format_get_size(lv_display_get_color_format(disp));
    if (size == 0 || size > 0xFFFFFFFFu) {
        lv_display_set_buffers(disp, nullptr, nullptr, 0, LV_DISPLAY_RENDER_MODE_PARTIAL);
        return;
    }
    if (f->drawBuf.size() != size) {
        f->drawBuf.assign(size, 0);
    }
    lv_display_set_buffers(disp, f->drawBuf.data(), nullptr, uint32_t(size), LV_DISPLAY_RENDER_MODE_PARTIAL);
}

// A regular file follows the physical resolution: w * h * 4 bytes.
bool mapFile(lv_display_t* disp, Fbdev* f) {
    int32_t w = lv_display_get_physical_horizontal_resolution(disp);
    int32_t h = lv_display_get_physical_vertical_resolution(disp);
    if (f->map && w == f->fbW && h == f->fbH) {
        return true;
    }
    unmap(f);
    f->fbW = f->fbH = 0;
    if (w <= 0 || h <= 0) {
        return false;
    }
    size_t len = size_t(w) * size_t(h) * 4;
    // A sparse file would take its blocks only as the first frame is written through the map, and a
    // full disk then answers with SIGBUS: take them now, while the caller can still be told.
    // posix_fallocate returns the error instead of setting errno.
    if (int reserved = posix_fallocate(f->fd, 0, off_t(len)); reserved != 0) {
        fail(f, "cannot reserve " + std::to_string(len) + " bytes for " + f->path + ": " +
                    std::strerror(reserved));
        return false;
    }
    // A longer file is cut to the screen.
    if (ftruncate(f->fd, off_t(len)) != 0) {
        fail(f, "cannot size " + f->path + ": " + std::strerror(errno));
        return false;
    }
    void* m = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, f->fd, 0);
    if (m == MAP_FAILED) {
        fail(f, "cannot map " + f->path + ": " + std::strerror(errno));
        return false;
    }
    f->map = static_cast<uint8_t*>(m);
    f->mapLen = len;
    f->fbW = w;
    f->fbH = h;
    f->lineLength = uint32_t(w) * 4;
    f->bytesPerPixel = 4;
    f->error.clear();  // an earlier size that did not fit no longer matters
    return true;
}

void flush(lv_display_t* disp, const lv_area_t* area, uint8_t* px) {
    Fbdev* f = fbdevOf(disp);
    if (f && f->map && area) {
        const uint32_t bpp = f->bytesPerPixel;
        const int32_t w = lv_area_get_width(area);
        const int32_t pw = lv_display_get_physical_horizontal_resolution(disp);
        const int32_t ph = lv_display_get_physical_vertical_resolution(disp);
        const int32_t ox = lv_display_get_offset_x(disp) + f->pageX,
                      oy = lv_display_get_offset_y(disp) + f->pageY;
        const lv_display_rotation_t rot = lv_display_get_rotation(disp);
        for (int32_t y = area->y1; y <= area->y2; ++y) {
            const uint8_t* src = px + size_t(y - area->y1) * size_t(w) * bpp;
            if (rot == LV_DISPLAY_ROTATION_0) {
                int32_t x1 = area->x1 + ox, x2 = area->x2 + ox, fy = y + oy;
                int32_t cx1 = std::max(x1, 0), cx2 = std::min(x2, f->fbW - 1);
                if (fy < 0 || fy >= f->fbH || cx1 > cx2) {
                    continue;
                }
                std::memcpy(f->map + size_t(fy) * f->lineLength + size_t(cx1) * bpp,
                            src + size_t(cx1 - x1) * bpp, size_t(cx2 - cx1 + 1) * bpp);
                continue;
            }
            for (int32_t x = area->x1; x <= area->x2; ++x, src += bpp) {
                int32_t fx, fy;
                switch (rot) {
                    case LV_DISPLAY_ROTATION_90:
                        fx = pw - 1 - y, fy = x;
                        break;
                    case LV_DISPLAY_ROTATION_180:
                        fx = pw - 1 - x, fy = ph - 1 - y;
                        break;
                    default:
                        fx = y, fy = ph - 1 - x;
                        break;
                }
                fx += ox;
                fy += oy;
                if (fx < 0 || fy < 0 || fx >= f->fbW || fy >= f->fbH) {
                    continue;
                }
                std::memcpy(f->map + size_t(fy) * f->lineLength + size_t(fx) * bpp, src, bpp);
            }
        }
    }
    lv_display_flush_ready(disp);
}

void onResolutionChanged(lv_event_t* e) {
    auto* disp = static_cast<lv_display_t*>(lv_event_get_target(e));
    Fbdev* f = fbdevOf(disp);
    if (!f) {
        return;
    }
    if (f->regularFile) {
        mapFile(disp, f);
    }
    sizeDrawBuffer(disp, f);
}

void onDelete(lv_event_t* e) {
    auto* disp = static_cast<lv_display_t*>(lv_event_get_target(e));
    Fbdev* f = fbdevOf(disp);
    if (!f) {
        return;
    }
    lv_display_set_buffers(disp, nullptr, nullptr, 0, LV_DISPLAY_RENDER_MODE_PARTIAL);
    lv_display_set_driver_data(disp, nullptr);
    closeDevice(f);
    delete f;
}

}  // namespace

extern "C" {

lv_display_t* lv_linux_fbdev_create(void) {
    lv_display_t* disp = lv_display_create(800, 480);
    if (!disp) {
        return nullptr;
    }
    auto* f = new Fbdev;
    lv_display_set_driver_data(disp, f);
    lv_display_set_color_format(disp, LV_COLOR_FORMAT_XRGB8888);
    lv_display_set_flush_cb(disp, flush);
    lv_display_add_event_cb(disp, onResolutionChanged, LV_EVENT_RESOLUTION_CHANGED, nullptr);
    lv_display_add_event_cb(disp, onResolutionChanged, LV_EVENT_COLOR_FORMAT_CHANGED, nullptr);
    lv_display_add_event_cb(disp, onDelete, LV_EVENT_DELETE, nullptr);
    sizeDrawBuffer(disp, f);
    return disp;
}

void lv_linux_fbdev_set_file(lv_display_t* disp, const char* file) {
    Fbdev* f = fbdevOf(disp);
    if (!f) {
        return;
    }
    closeDevice(f);
    f->error.clear();
    f->path = file ? file : "";
    if (!file) {
        fail(f, "no framebuffer path given");
        return;
    }
    f->fd = open(file, O_RDWR | O_CLOEXEC);
    if (f->fd < 0) {
        fail(f, std::string("cannot open ") + file + ": " + std::strerror(errno));
        return;
    }
    fb_var_screeninfo var{};
    fb_fix_screeninfo fix{};
    if (ioctl(f->fd, FBIOGET_VSCREENINFO, &var) == 0 && ioctl(f->fd, FBIOGET_FSCREENINFO, &fix) == 0) {
        lv_color_format_t cf = var.bits_per_pixel == 16   ? LV_COLOR_FORMAT_RGB565
                               : var.bits_per_pixel == 24 ? LV_COLOR_FORMAT_RGB888
                               : var.bits_per_pixel == 32 ? LV_COLOR_FORMAT_XRGB8888
                                                          : LV_COLOR_FORMAT_UNKNOWN;
        if (cf == LV_COLOR_FORMAT_UNKNOWN) {
            fail(f, std::string(file) + ": unsupported depth of " + std::to_string(var.bits_per_pixel) +
                        " bits");
            closeDevice(f);
            return;
        }
        f->bytesPerPixel = var.bits_per_pixel / 8;
        f->lineLength = fix.line_length ? fix.line_length : var.xres_virtual * f->bytesPerPixel;
        f->mapLen = fix.smem_len ? fix.smem_len : size_t(f->lineLength) * var.yres_virtual;
        void* m = mmap(nullptr, f->mapLen, PROT_READ | PROT_WRITE, MAP_SHARED, f->fd, 0);
        if (m == MAP_FAILED) {
            f->mapLen = 0;
            fail(f, std::string("cannot map ") + file + ": " + std::strerror(errno));
            closeDevice(f);
            return;
        }
        f->map = static_cast<uint8_t*>(m);
        f->pageX = int32_t(var.xoffset);
        f->pageY = int32_t(var.yoffset);
        // Only rows that lie inside the mapping may be written.
        f->fbW = int32_t(std::min<uint64_t>(var.xres_virtual ? var.xres_virtual : var.xres,
                                            f->lineLength / f->bytesPerPixel));
        f->fbH = int32_t(std::min<uint64_t>(var.yres_virtual ? var.yres_virtual : var.yres,
                                            f->mapLen / std::max<uint32_t>(1, f->lineLength)));
        lv_display_set_color_format(disp, cf);
        lv_display_set_resolution(disp, int32_t(var.xres), int32_t(var.yres));
        sizeDrawBuffer(disp, f);
        return;
    }
    struct stat st {};
    if (fstat(f->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fail(f, std::string(file) + " is neither a framebuffer device nor a regular file");
        closeDevice(f);
        return;
    }
    f->regularFile = true;
    f->pageX = f->pageY = 0;
    lv_display_set_color_format(disp, LV_COLOR_FORMAT_XRGB8888);
    // A resolution that finds no room leaves the display without output, but the file stays open:
    // the resolution the caller sets next may fit.
    mapFile(disp, f);
    sizeDrawBuffer(disp, f);
    lv_obj_invalidate(lv_display_get_screen_active(disp));
}

const char* lv_linux_fbdev_get_error(lv_display_t* disp) {
    Fbdev* f = fbdevOf(disp);
    return f ? f->error.c_str() : "";
}

}  // extern "C"
