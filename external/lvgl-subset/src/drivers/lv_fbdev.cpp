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
#include <utility>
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
    // A regular file is sized and mapped only once its resolution is settled (the first frame, or
    // the caller asking for the error): the sizes set on the way there are never reserved.
    bool mapPending = false;
    // The regular file as it was found, to be left so when the screen finds no room in it: its
    // size, and the ranges that held no blocks then.
    off_t foundSize = 0;
    std::vector<std::pair<off_t, off_t>> foundHoles;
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
    f->mapPending = false;
    f->foundHoles.clear();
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

// The ranges of the first `size` bytes that have no blocks. None where the file system cannot
// tell: those of its blocks are then kept, which loses nothing but room.
std::vector<std::pair<off_t, off_t>> holesOf(int fd, off_t size) {
    std::vector<std::pair<off_t, off_t>> holes;
    for (off_t at = 0; at < size;) {
        off_t hole = lseek(fd, at, SEEK_HOLE);
        if (hole < 0 || hole >= size) {
            break;
        }
        off_t data = lseek(fd, hole, SEEK_DATA);  // ENXIO: a hole up to the end
        off_t end = data < 0 || data > size ? size : data;
        if (end <= hole) {
            break;
        }
        holes.emplace_back(hole, end);
        at = end;
    }
    return holes;
}

// A reservation that ran out keeps, on ext4, every block it got: they go back, and the file to the
// size it was found with. Its bytes are left as they were: it is cut only down to that size, and
// only ranges that were holes are punched.
void leaveAsFound(Fbdev* f) {
    struct stat st {};
    if (fstat(f->fd, &st) == 0 && st.st_size > f->foundSize) {
        [[maybe_unused]] int cut = ftruncate(f->fd, f->foundSize);
    }
    for (const auto& [start, end] : f->foundHoles) {
        // A file system that cannot punch keeps them: room is lost, no byte.
        [[maybe_unused]] int punched =
            fallocate(f->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, start, end - start);
    }
}

// A regular file follows the physical resolution: w * h * 4 bytes.
bool mapFile(lv_display_t* disp, Fbdev* f) {
    f->mapPending = false;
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
        leaveAsFound(f);
        fail(f, "cannot reserve " + std::to_string(len) + " bytes for " + f->path + ": " +
                    std::strerror(reserved));
        return false;
    }
    void* m = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, f->fd, 0);
    if (m == MAP_FAILED) {
        const int why = errno;
        leaveAsFound(f);
        fail(f, "cannot map " + f->path + ": " + std::strerror(why));
        return false;
    }
    // A longer file is cut to the screen, once nothing else can fail.
    if (ftruncate(f->fd, off_t(len)) != 0) {
        const int why = errno;
        munmap(m, len);
        leaveAsFound(f);
        fail(f, "cannot size " + f->path + ": " + std::strerror(why));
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
    if (f && f->mapPending) {
        mapFile(disp, f);
    }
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
    if (f->regularFile && !f->mapPending) {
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
    f->foundSize = st.st_size;
    f->foundHoles = holesOf(f->fd, st.st_size);
    f->pageX = f->pageY = 0;
    lv_display_set_color_format(disp, LV_COLOR_FORMAT_XRGB8888);
    // The caller sets the real resolution after this: the display's present one, the driver's
    // default at first, is not the screen's yet. A resolution that finds no room leaves the display
    // without output, but the file stays open: the resolution the caller sets next may fit.
    f->mapPending = true;
    sizeDrawBuffer(disp, f);
    lv_obj_invalidate(lv_display_get_screen_active(disp));
}

const char* lv_linux_fbdev_get_error(lv_display_t* disp) {
    Fbdev* f = fbdevOf(disp);
    if (f && f->mapPending) {
        mapFile(disp, f);  // the caller is done setting the screen up and wants to know
    }
    return f ? f->error.c_str() : "";
}

}  // extern "C"
