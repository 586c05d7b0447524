// Layout (sizes, flex, positions, alignment) and scrolling.
//
// Every pass lays a root (screen or layer) out top-down: an object's size is resolved against
// its parent's content box (pixels, LV_PCT of the content box, LV_SIZE_CONTENT from the children's
// extent plus padding and border, clamped by min/max), then its children are placed by flex or by
// x/y/align. Content sizes are measured bottom-up on demand and cached per pass. Children that
// neither changed, nor hold a change, nor moved keep their subtree's coordinates: the same inputs
// give the same layout.
#include "lv_private.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

using namespace Lv;

// Each round can run SIZE_CHANGED handlers that dirty the root again. The cap keeps two handlers
// that undo each other's sizes from looping forever.
constexpr int kMaxLayoutRounds = 16;
// Marks a size that depends on a parent still being measured. As the most negative int32_t it
// drops out of max(0, v) and of "v > 0" tests, which several callers below rely on. Compare with
// it before doing arithmetic on a length.
constexpr int32_t kUnknown = INT32_MIN;

// Recorded by place() and turned into LV_EVENT_SIZE_CHANGED once the pass is over, so no handler
// runs while the tree is half placed. The object may be gone by then, so check alive() before
// using it.
struct SizeChange {
    lv_obj_t* obj;
    // Coordinates before the change, handed to the handler as the event parameter.
    lv_area_t old;
};

// Points at a local vector of the running updateLayout() and is null outside a pass; place() then
// skips recording.
std::vector<SizeChange>* g_changes = nullptr;
std::vector<lv_obj_t*>* g_scrolled = nullptr;  // scrolled objects laid out in this pass

// Width the border takes from the content on one side: the full border width if that side is
// enabled in LV_STYLE_BORDER_SIDE, otherwise 0.
int32_t borderFor(const lv_obj_t* obj, lv_border_side_t side) {
    int32_t bw = styleNum(obj, LV_STYLE_BORDER_WIDTH);
    if (bw <= 0) {
        return 0;
    }
    return (styleNum(obj, LV_STYLE_BORDER_SIDE) & side) ? bw : 0;
}

// Horizontal space between outer and content size. It must add up to what contentArea() takes off,
// or content-sized objects would come out larger or smaller than their children need.
int32_t padH(const lv_obj_t* obj) {
    return styleNum(obj, LV_STYLE_PAD_LEFT) + styleNum(obj, LV_STYLE_PAD_RIGHT) + borderLeft(obj) +
           borderRight(obj);
}

int32_t padV(const lv_obj_t* obj) {
    return styleNum(obj, LV_STYLE_PAD_TOP) + styleNum(obj, LV_STYLE_PAD_BOTTOM) + borderTop(obj) +
           borderBottom(obj);
}

// True for children that flex places itself. In a flex container the rest still get coordinates
// from x, y and align in layoutChildren(), hidden ones included.
bool inFlow(const lv_obj_t* child) {
    return !(child->flags & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_FLOATING));
}

bool isFlex(const lv_obj_t* obj) {
    return styleNum(obj, LV_STYLE_LAYOUT) == LV_LAYOUT_FLEX;
}

// A length against a reference size; kUnknown when it depends on an unknown reference.
int32_t resolveLength(int32_t v, int32_t ref) {
    if (LV_COORD_IS_PCT(v)) {
        if (ref == kUnknown) {
            return kUnknown;
        }
        // Multiplies in 64 bits so that a large reference cannot overflow, then truncates: 33 % of
        // 50 is 1650 / 100 = 16.
        return int32_t(int64_t(ref) * LV_COORD_GET_PCT(v) / 100);
    }
    // Special values such as LV_SIZE_CONTENT are no plain length; measure() handles content sizes
    // before it gets here.
    if (LV_COORD_IS_SPEC(v)) {
        return kUnknown;
    }
    return v;
}

// Declared early because the recursion is mutual: measure() calls contentSize(), which reaches
// measure() for the children, directly or through flexContent() and collectItems().
void measure(lv_obj_t* obj, int32_t pcw, int32_t pch, int32_t& w, int32_t& h);

// ---------------------------------------------------------------- flex

struct FlexItem {
    lv_obj_t* obj;
    int32_t main;
    int32_t cross;
    int32_t mainBefore, mainAfter;
    int32_t crossBefore, crossAfter;
    uint8_t grow;
    bool newTrack;
    int32_t outerMain() const { return main + mainBefore + mainAfter; }
    int32_t outerCross() const { return cross + crossBefore + crossAfter; }
};

// One line of items, as the half-open range [begin, end) into the vector from collectItems().
struct Track {
    size_t begin, end;
    int32_t main;   // outer sizes of the items plus the gaps between them
    int32_t cross;  // largest outer cross size
};

struct FlexSetup {
    bool row;
    bool wrap;
    bool reverse;
    int32_t mainGap;
    int32_t crossGap;
};

FlexSetup flexSetup(const lv_obj_t* obj) {
    int32_t flow = styleNum(obj, LV_STYLE_FLEX_FLOW);
    FlexSetup s;
    s.row = !(flow & LV_FLEX_COLUMN);
    s.wrap = (flow & LV_FLEX_WRAP) != 0;
    s.reverse = (flow & LV_FLEX_REVERSE) != 0;
    int32_t rowGap = styleNum(obj, LV_STYLE_PAD_ROW);
    int32_t colGap = styleNum(obj, LV_STYLE_PAD_COLUMN);
    // Items in a row stand side by side, so the column gap separates them and the row gap
    // separates the tracks. In a column the two swap.
    s.mainGap = s.row ? colGap : rowGap;
    s.crossGap = s.row ? rowGap : colGap;
    return s;
}

// Measures the in-flow children against the inner size iw x ih, either of which may be kUnknown,
// and returns them in placing order. With reverse the list itself is reversed, so wrapping starts
// from the last child and that child lands in the first track.
std::vector<FlexItem> collectItems(lv_obj_t* obj, const FlexSetup& s, int32_t iw, int32_t ih) {
    std::vector<FlexItem> items;
    auto add = [&](lv_obj_t* child) {
        if (!inFlow(child)) {
            return;
        }
        int32_t w, h;
        measure(child, iw, ih, w, h);
        FlexItem it;
        it.obj = child;
        it.main = s.row ? w : h;
        it.cross = s.row ? h : w;
        int32_t ml = styleNum(child, LV_STYLE_MARGIN_LEFT), mr = styleNum(child, LV_STYLE_MARGIN_RIGHT);
        int32_t mt = styleNum(child, LV_STYLE_MARGIN_TOP), mb = styleNum(child, LV_STYLE_MARGIN_BOTTOM);
        it.mainBefore = s.row ? ml : mt;
        it.mainAfter = s.row ? mr : mb;
        it.crossBefore = s.row ? mt : ml;
        it.crossAfter = s.row ? mb : mr;
        it.grow = uint8_t(styleNum(child, LV_STYLE_FLEX_GROW));
        it.newTrack = (child->flags & LV_OBJ_FLAG_FLEX_IN_NEW_TRACK) != 0;
        items.push_back(it);
    };
    if (s.reverse) {
        // The index is tested before it is decremented, so the unsigned counter ends cleanly at 0
        // and an empty child list never enters the body.
        for (size_t i = obj->children.size(); i-- > 0;) {
            add(obj->children[i]);
        }
    } else {
        for (lv_obj_t* child : obj->children) {
            add(child);
        }
    }
    return items;
}

// Greedy wrapping; mainAvail < 0 or no wrap gives one track.
std::vector<Track> makeTracks(const std::vector<FlexItem>& items, const FlexSetup& s, int32_t mainAvail) {
    std::vector<Track> tracks;
    Track cur{0, 0, 0, 0};
    for (size_t i = 0; i < items.size(); ++i) {
        const FlexItem& it = items[i];
        // True only before the first item. It prevents a break ahead of any item, so an item wider
        // than the whole line still gets a track of its own and no track stays empty.
        bool empty = cur.end == cur.begin;
        // With items of 40, 40 and 40, a gap of 10 and 100 available, needed runs 40, 90, 140. The
        // third item exceeds 100 and opens a new track, leaving tracks with main 90 and 40. Grow
        // items count with their measured size here.
        int32_t needed = (empty ? 0 : cur.main + s.mainGap) + it.outerMain();
        // LV_OBJ_FLAG_FLEX_IN_NEW_TRACK has an effect only when wrapping is on, but then also if
        // the available size is unknown.
        bool breakHere =
            !empty && ((s.wrap && mainAvail != kUnknown && needed > mainAvail) || (s.wrap && it.newTrack));
        if (breakHere) {
            tracks.push_back(cur);
            cur = Track{i, i, 0, 0};
            needed = it.outerMain();
        }
        cur.main = needed;
        cur.cross = std::max(cur.cross, it.outerCross());
        cur.end = i + 1;
    }
    if (cur.end > cur.begin) {
        tracks.push_back(cur);
    }
    return tracks;
}

// Start offset and gap between n elements for a placement with the given free space.
void placement(int32_t align, int32_t freeSpace, size_t n, int32_t gap, int32_t& start, int32_t& step) {
    start = 0;
    step = gap;
    if (n == 0) {
        return;
    }
    switch (align) {
        case LV_FLEX_ALIGN_END:
            start = freeSpace;
            break;
        case LV_FLEX_ALIGN_CENTER:
            start = freeSpace / 2;
            break;
        case LV_FLEX_ALIGN_SPACE_EVENLY:
            // Equal space before, between and after the elements: 60 free px and 3 elements give
            // 60 / 4 = 15, so start is 15 and each gap grows by 15. Pixels lost to the division
            // stay at the end.
            if (freeSpace > 0) {
                int32_t sp = freeSpace / int32_t(n + 1);
                start = sp;
                step = gap + sp;
            }
            break;
        case LV_FLEX_ALIGN_SPACE_AROUND:
            // Each element gets the same share, half on either side: 60 free px and 3 elements
            // give 20 each, so start is 10 and each gap grows by 20.
            if (freeSpace > 0) {
                int32_t sp = freeSpace / int32_t(n);
                start = sp / 2;
                step = gap + sp;
            }
            break;
        case LV_FLEX_ALIGN_SPACE_BETWEEN:
            // A single element has no gap to widen and stays at the start, which also avoids
            // dividing by zero. With 60 free px and 3 elements each gap grows by 30.
            if (freeSpace > 0 && n > 1) {
                step = gap + freeSpace / int32_t(n - 1);
            }
            break;
        default:
            break;
    }
}

// Content size of a flex container whose inner size is iw x ih (either may be unknown).
void flexContent(lv_obj_t* obj, int32_t iw, int32_t ih, int32_t& w, int32_t& h) {
    FlexSetup s = flexSetup(obj);
    std::vector<FlexItem> items = collectItems(obj, s, iw, ih);
    int32_t mainAvail = s.row ? iw : ih;
    std::vector<Track> tracks = makeTracks(items, s, mainAvail);
    int32_t main = 0, cross = 0;
    for (size_t t = 0; t < tracks.size(); ++t) {
        main = std::max(main, tracks[t].main);
        cross += tracks[t].cross + (t ? s.crossGap : 0);
    }
    w = s.row ? main : cross;
    h = s.row ? cross : main;
}

// Sets an object's absolute coordinates and is the one place where a pass notes a move or resize.
// Unchanged coordinates return early, so the object is neither redrawn nor marked, and its subtree
// can be skipped.
void place(lv_obj_t* obj, int32_t x, int32_t y, int32_t w, int32_t h) {
    // Areas include their last pixel, hence the - 1. A width of 0 gives x2 = x1 - 1, which
    // lv_area_get_width() turns back into 0.
    lv_area_t a{x, y, x + w - 1, y + h - 1};
    lv_area_t& c = obj->coords;
    if (a.x1 == c.x1 && a.y1 == c.y1 && a.x2 == c.x2 && a.y2 == c.y2) {
        return;
    }
    bool sizeChanged =
        lv_area_get_width(&a) != lv_area_get_width(&c) || lv_area_get_height(&a) != lv_area_get_height(&c);
    geometryChanged();
    // Tells the second loop of layoutChildren() to descend here, since the children's coordinates
    // are absolute and derive from this area.
    obj->layoutMoved = true;
    // Invalidated once with the old coordinates and once with the new, so that both the area left
    // behind and the area now covered get redrawn.
    invalidateObj(obj);
    lv_area_t old = c;
    c = a;
    invalidateObj(obj);
    if (sizeChanged && g_changes) {
        g_changes->push_back(SizeChange{obj, old});
    }
}

// Places the in-flow children: break them into tracks, spread the tracks over the cross axis, then
// for each track share out the main axis and place its items. ox and oy are the content corner
// with the scroll offset already taken off, whereas content itself is unscrolled and only supplies
// the size.
void flexLayout(lv_obj_t* obj, const lv_area_t& content, int32_t ox, int32_t oy) {
    FlexSetup s = flexSetup(obj);
    int32_t cw = std::max(0, lv_area_get_width(&content));
    int32_t ch = std::max(0, lv_area_get_height(&content));
    std::vector<FlexItem> items = collectItems(obj, s, cw, ch);
    int32_t mainAvail = s.row ? cw : ch;
    int32_t crossAvail = s.row ? ch : cw;
    std::vector<Track> tracks = makeTracks(items, s, mainAvail);
    if (!s.wrap && tracks.size() == 1) {
        // The cross free space below then becomes 0, so the track placement has no effect and the
        // cross placement aligns items against the full container rather than the largest item.
        tracks[0].cross = crossAvail;  // one line spans the whole cross axis
    }
    int32_t mainPlace = styleNum(obj, LV_STYLE_FLEX_MAIN_PLACE);
    int32_t crossPlace = styleNum(obj, LV_STYLE_FLEX_CROSS_PLACE);
    int32_t trackPlace = styleNum(obj, LV_STYLE_FLEX_TRACK_PLACE);

    int32_t totalCross = 0;
    for (size_t t = 0; t < tracks.size(); ++t) {
        totalCross += tracks[t].cross + (t ? s.crossGap : 0);
    }
    int32_t trackStart, trackStep;
    placement(trackPlace, crossAvail - totalCross, tracks.size(), s.crossGap, trackStart, trackStep);

    int32_t crossPos = trackStart;
    for (const Track& tr : tracks) {
        // Grow items share the free main space; their own main size does not count.
        int32_t fixed = 0;
        int32_t growSum = 0;
        for (size_t i = tr.begin; i < tr.end; ++i) {
            const FlexItem& it = items[i];
            // A grow item adds only its margins here, as its size is worked out from what remains.
            fixed += it.grow ? it.mainBefore + it.mainAfter : it.outerMain();
            growSum += it.grow;
        }
        size_t n = tr.end - tr.begin;
        fixed += n > 1 ? int32_t(n - 1) * s.mainGap : 0;
        int32_t freeSpace = mainAvail - fixed;
        if (growSum > 0) {
            // When the fixed items already overflow, grow items get 0 and only a minimum size can
            // widen them.
            int32_t share = std::max(0, freeSpace);
            int32_t acc = 0;
            for (size_t i = tr.begin; i < tr.end; ++i) {
                FlexItem& it = items[i];
                if (!it.grow) {
                    continue;
                }
                // Taking differences of running totals spreads the rounding, so the shares add up
                // to exactly the free space. For 100 px and three items with grow 1 the bounds are
                // 0, 33, 66, 100 and the sizes 33, 33, 34.
                int32_t before = int32_t(int64_t(share) * acc / growSum);
                acc += it.grow;
                int32_t after = int32_t(int64_t(share) * acc / growSum);
                it.main = after - before;
                int32_t minV = resolveLength(
                    styleNum(it.obj, s.row ? LV_STYLE_MIN_WIDTH : LV_STYLE_MIN_HEIGHT), mainAvail);
                int32_t maxV = resolveLength(
                    styleNum(it.obj, s.row ? LV_STYLE_MAX_WIDTH : LV_STYLE_MAX_HEIGHT), mainAvail);
                if (maxV != kUnknown) {
                    it.main = std::min(it.main, maxV);
                }
                // Applied after the maximum, so the minimum wins if they conflict, as in
                // clampSize(). An unknown minimum is negative and fails this test.
                if (minV > 0) {
                    it.main = std::max(it.main, minV);
                }
            }
            // What the grow items did not take (min/max clamps) stays free.
            int32_t taken = 0;
            for (size_t i = tr.begin; i < tr.end; ++i) {
                if (items[i].grow) {
                    taken += items[i].main;
                }
            }
            // With 200 px available, 50 fixed and one grow item limited to 100, the share is 150
            // but 100 is taken. The 50 left over go to the main placement below.
            freeSpace = mainAvail - fixed - taken;
        }
        int32_t mainStart, mainStep;
        placement(mainPlace, freeSpace, n, s.mainGap, mainStart, mainStep);
        int32_t mainPos = mainStart;
        for (size_t i = tr.begin; i < tr.end; ++i) {
            const FlexItem& it = items[i];
            int32_t m = mainPos + it.mainBefore;
            int32_t cpos;
            switch (crossPlace) {
                case LV_FLEX_ALIGN_END:
                    cpos = crossPos + tr.cross - it.cross - it.crossAfter;
                    break;
                case LV_FLEX_ALIGN_CENTER:
                    // Halves the whole difference, unlike alignOffset(): 11 px in a 100 px track
                    // start at 89 / 2 = 44.
                    cpos = crossPos + (tr.cross - it.outerCross()) / 2 + it.crossBefore;
                    break;
                default:
                    cpos = crossPos + it.crossBefore;
                    break;
            }
            if (s.row) {
                place(it.obj, ox + m, oy + cpos, it.main, it.cross);
            } else {
                place(it.obj, ox + cpos, oy + m, it.cross, it.main);
            }
            // outerMain() includes both margins, and mainStep is the gap plus any space added by
            // placement().
            mainPos += it.outerMain() + mainStep;
        }
        crossPos += tr.cross + trackStep;
    }
}

// ---------------------------------------------------------------- sizes

void contentSize(lv_obj_t* obj, int32_t knownW, int32_t knownH, int32_t& w, int32_t& h) {
    int32_t ph = padH(obj), pv = padV(obj);
    int32_t iw = knownW != kUnknown ? std::max(0, knownW - ph) : kUnknown;
    int32_t ih = knownH != kUnknown ? std::max(0, knownH - pv) : kUnknown;
    int32_t ew = 0, eh = 0;
    const bool flex = isFlex(obj);
    if (flex) {
        flexContent(obj, iw, ih, ew, eh);
    }
    // Children outside the flow (all of them without flex) count where x, y and align put them;
    // only hidden and floating ones do not count.
    for (lv_obj_t* child : obj->children) {
        if ((child->flags & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) || (flex && inFlow(child))) {
            continue;
        }
        int32_t cw, chh;
        measure(child, iw, ih, cw, chh);
        int32_t align = styleNum(child, LV_STYLE_ALIGN);
        // An offset that is a percentage of an unknown size comes back as kUnknown and becomes 0
        // here, as do negative offsets, so neither can shrink the content.
        int32_t x = std::max(0, resolveLength(styleNum(child, LV_STYLE_X), iw));
        int32_t y = std::max(0, resolveLength(styleNum(child, LV_STYLE_Y), ih));
        bool topLeft = align == LV_ALIGN_DEFAULT || align == LV_ALIGN_TOP_LEFT;
        // The offset adds to the extent only for top-left alignment. For other alignments the
        // position depends on the parent's size, which is what is being computed, so just the
        // child's own size counts.
        ew = std::max(ew, cw + (topLeft ? x : 0));
        eh = std::max(eh, chh + (topLeft ? y : 0));
    }
    // Walks from the object's class towards its bases and asks only the first one with a callback,
    // so a derived class overrides its base. The callback gets the inner width, or -1 if it is not
    // known yet.
    for (const lv_obj_class_t* cls = obj->class_p; cls; cls = cls->base_class) {
        if (cls->self_size_cb) {
            lv_point_t self{0, 0};
            cls->self_size_cb(obj, iw == kUnknown ? -1 : iw, &self);
            ew = std::max(ew, self.x);
            eh = std::max(eh, self.y);
            break;
        }
    }
    w = ew + ph;
    h = eh + pv;
}

// The minimum is applied last and wins: 40 with a maximum of 30 and a minimum of 50 gives 50.
// Percentages refer to the parent's content size; limits that cannot be resolved are ignored, and
// the result is never negative.
int32_t clampSize(const lv_obj_t* obj, int32_t v, bool width, int32_t ref) {
    int32_t minV = resolveLength(styleNum(obj, width ? LV_STYLE_MIN_WIDTH : LV_STYLE_MIN_HEIGHT), ref);
    int32_t maxV = resolveLength(styleNum(obj, width ? LV_STYLE_MAX_WIDTH : LV_STYLE_MAX_HEIGHT), ref);
    if (maxV != kUnknown) {
        v = std::min(v, maxV);
    }
    if (minV > 0) {
        v = std::max(v, minV);
    }
    return std::max(0, v);
}

// Returns the outer size of obj for a parent content size of pcw x pch, either of which may be
// kUnknown. Sizes in pixels or percent are resolved first; contentSize() runs only if an axis
// needs it, and receives the other axis if that one is known.
void measure(lv_obj_t* obj, int32_t pcw, int32_t pch, int32_t& w, int32_t& h) {
    auto& c = core();
    // The reference sizes belong to the key because one pass may measure an object twice: with
    // kUnknown while its content-sized parent is measured, then with the parent's real size when
    // placed. Only the latest result is kept.
    if (obj->measurePass == c.layoutPass && obj->measureKeyW == pcw && obj->measureKeyH == pch) {
        w = obj->measuredW;
        h = obj->measuredH;
        return;
    }
    int32_t ws = styleNum(obj, LV_STYLE_WIDTH);
    int32_t hs = styleNum(obj, LV_STYLE_HEIGHT);
    // Noted before resolving, since resolveLength() returns kUnknown both for content sizes and
    // for percentages of an unknown size, and the two are treated differently below.
    bool contentW = ws == LV_SIZE_CONTENT;
    bool contentH = hs == LV_SIZE_CONTENT;
    w = contentW ? kUnknown : resolveLength(ws, pcw);
    h = contentH ? kUnknown : resolveLength(hs, pch);
    // A percentage of an unknown size (a content-sized parent) counts as nothing.
    if (!contentW && w == kUnknown) {
        w = 0;
    }
    if (!contentH && h == kUnknown) {
        h = 0;
    }
    if (contentW || contentH) {
        int32_t cw, ch;
        contentSize(obj, contentW ? kUnknown : w, contentH ? kUnknown : h, cw, ch);
        if (contentW) {
            w = cw;
        }
        if (contentH) {
            h = ch;
        }
    }
    w = clampSize(obj, w, true, pcw);
    h = clampSize(obj, h, false, pch);
    obj->measurePass = c.layoutPass;
    obj->measureKeyW = pcw;
    obj->measureKeyH = pch;
    obj->measuredW = w;
    obj->measuredH = h;
}

// Centring halves the two sizes apart, as LVGL rounds: 11 px in 100 px start at 45, not 44.
void alignOffset(int32_t align, int32_t pw, int32_t ph, int32_t w, int32_t h, int32_t& x, int32_t& y) {
    switch (align) {
        case LV_ALIGN_TOP_MID:
            x = pw / 2 - w / 2;
            y = 0;
            break;
        case LV_ALIGN_TOP_RIGHT:
            x = pw - w;
            y = 0;
            break;
        case LV_ALIGN_BOTTOM_LEFT:
            x = 0;
            y = ph - h;
            break;
        case LV_ALIGN_BOTTOM_MID:
            x = pw / 2 - w / 2;
            y = ph - h;
            break;
        case LV_ALIGN_BOTTOM_RIGHT:
            x = pw - w;
            y = ph - h;
            break;
        case LV_ALIGN_LEFT_MID:
            x = 0;
            y = ph / 2 - h / 2;
            break;
        case LV_ALIGN_RIGHT_MID:
            x = pw - w;
            y = ph / 2 - h / 2;
            break;
        case LV_ALIGN_CENTER:
            x = pw / 2 - w / 2;
            y = ph / 2 - h / 2;
            break;
        default:
            x = 0;
            y = 0;
            break;
    }
}

// Lays out the children of an object placed already, and below them whatever changed or moved.
void layoutChildren(lv_obj_t* obj) {
    // Cleared before the children are handled. The flags have served their purpose once the parent
    // has descended here, and leaving them set would make later passes walk this subtree again.
    obj->layoutSelf = false;
    obj->layoutBelow = false;
    obj->layoutMoved = false;
    lv_area_t content;
    contentArea(obj, content);
    int32_t cw = std::max(0, lv_area_get_width(&content));
    int32_t ch = std::max(0, lv_area_get_height(&content));
    // Scrolling is part of the children's coordinates: a larger scroll.x moves them left.
    // setScroll() shifts coordinates by the same rule, so a later pass finds them where it would
    // put them.
    int32_t ox = content.x1 - obj->scroll.x;
    int32_t oy = content.y1 - obj->scroll.y;
    bool flex = isFlex(obj);
    if (flex) {
        flexLayout(obj, content, ox, oy);
    }
    if ((obj->scroll.x || obj->scroll.y) && g_scrolled) {
        // Collected rather than clamped at once, because clamping calls setScroll(), which sends
        // an event and could run handlers in the middle of the pass.
        g_scrolled->push_back(obj);
    }
    for (size_t i = 0; i < obj->children.size(); ++i) {
        lv_obj_t* child = obj->children[i];
        if (flex && inFlow(child)) {
            continue;
        }
        int32_t w, h;
        measure(child, cw, ch, w, h);
        int32_t ax, ay;
        alignOffset(styleNum(child, LV_STYLE_ALIGN), cw, ch, w, h, ax, ay);
        int32_t x = resolveLength(styleNum(child, LV_STYLE_X), cw);
        int32_t y = resolveLength(styleNum(child, LV_STYLE_Y), ch);
        bool floating = (child->flags & LV_OBJ_FLAG_FLOATING) != 0;
        // Floating children start from the unscrolled content corner and so stay put while their
        // siblings scroll. An offset that cannot be resolved counts as 0.
        place(child, (floating ? content.x1 : ox) + ax + (x == kUnknown ? 0 : x),
              (floating ? content.y1 : oy) + ay + (y == kUnknown ? 0 : y), w, h);
    }
    // Runs after the whole level is placed, because each child's content area is taken from its
    // new coordinates. A child with none of the three flags is skipped along with its subtree.
    for (size_t i = 0; i < obj->children.size(); ++i) {
        lv_obj_t* child = obj->children[i];
        if (child->layoutSelf || child->layoutBelow || child->layoutMoved) {
            layoutChildren(child);
        }
    }
}

// Moves all descendants but not obj itself, whose coordinates the caller has already shifted.
// Floating descendants move too: they are fixed to their own parent, and that parent has moved.
void shiftTree(lv_obj_t* obj, int32_t dx, int32_t dy) {
    geometryChanged();
    for (lv_obj_t* child : obj->children) {
        lv_area_t& c = child->coords;
        c.x1 += dx;
        c.x2 += dx;
        c.y1 += dy;
        c.y2 += dy;
        shiftTree(child, dx, dy);
    }
}

}  // namespace

namespace Lv {

int32_t borderLeft(const lv_obj_t* obj) {
    return borderFor(obj, LV_BORDER_SIDE_LEFT);
}
int32_t borderRight(const lv_obj_t* obj) {
    return borderFor(obj, LV_BORDER_SIDE_RIGHT);
}
int32_t borderTop(const lv_obj_t* obj) {
    return borderFor(obj, LV_BORDER_SIDE_TOP);
}
int32_t borderBottom(const lv_obj_t* obj) {
    return borderFor(obj, LV_BORDER_SIDE_BOTTOM);
}

// Area inside border and padding, in absolute coordinates. An object from x 0 to 99 with padding
// 10 and border 2 on both sides gives 12 to 87, that is 76 px. If padding exceeds the size the
// area turns inside out, so the layout code clamps its width and height to 0.
void contentArea(const lv_obj_t* obj, lv_area_t& out) {
    out = obj->coords;
    out.x1 += styleNum(obj, LV_STYLE_PAD_LEFT) + borderLeft(obj);
    out.x2 -= styleNum(obj, LV_STYLE_PAD_RIGHT) + borderRight(obj);
    out.y1 += styleNum(obj, LV_STYLE_PAD_TOP) + borderTop(obj);
    out.y2 -= styleNum(obj, LV_STYLE_PAD_BOTTOM) + borderBottom(obj);
}

// Brings one root up to date. Each round measures and places the tree, then corrects scroll
// positions, then sends the size events; it repeats while those steps dirty the root again. A root
// that is not dirty returns without work, so calling this before reading coordinates is cheap.
void updateLayout(lv_obj_t* root) {
    if (!root || !alive(root)) {
        return;
    }
    auto& c = core();
    // SIZE_CHANGED handlers may ask for the layout again (scroll_to, align_to): allow a little nesting.
    static int nesting = 0;
    // At the limit the call returns without laying out, so a deeply nested caller reads the
    // coordinates as they stand.
    if (nesting >= 4) {
        return;
    }
    // Counts down in the destructor, so every return path below restores the depth.
    struct Nest {
        Nest() { ++nesting; }
        ~Nest() { --nesting; }
    } nest;
    Lock lock;
    for (int round = 0; round < kMaxLayoutRounds; ++round) {
        if (!root->layoutDirty || !alive(root)) {
            return;
        }
        // Cleared before the work starts, so that a change made during this round sets it again
        // and brings another round.
        root->layoutDirty = false;
        // A new number makes every size cached by measure() stale at once, without visiting the
        // objects.
        ++c.layoutPass;
        std::vector<SizeChange> changes;
        std::vector<lv_obj_t*> scrolled;
        // Kept and put back before any event is sent. A layout started from a handler then records
        // into its own vectors and cannot disturb the ones iterated below.
        std::vector<SizeChange>* outer = g_changes;
        std::vector<lv_obj_t*>* outerScrolled = g_scrolled;
        g_changes = &changes;
        g_scrolled = &scrolled;
        int32_t dw = root->disp ? lv_display_get_horizontal_resolution(root->disp) : 0;
        int32_t dh = root->disp ? lv_display_get_vertical_resolution(root->disp) : 0;
        int32_t w, h;
        measure(root, dw, dh, w, h);
        int32_t rx = resolveLength(styleNum(root, LV_STYLE_X), dw);
        int32_t ry = resolveLength(styleNum(root, LV_STYLE_Y), dh);
        place(root, rx == kUnknown ? 0 : rx, ry == kUnknown ? 0 : ry, w, h);
        layoutChildren(root);
        g_changes = outer;
        g_scrolled = outerScrolled;
        // Content that shrank must not leave the view scrolled past its end.
        for (lv_obj_t* o : scrolled) {
            if (!alive(o)) {
                continue;
            }
            int32_t mx, my;
            // Needs the coordinates of the pass just finished. If 80 px were scrolled and only 50
            // px still overflow, the position moves back to 50; one that is still in range is left
            // alone by setScroll() without an event.
            scrollRange(o, mx, my);
            setScroll(o, std::clamp(o->scroll.x, 0, std::max(0, mx)),
                      std::clamp(o->scroll.y, 0, std::max(0, my)));
        }
        // Handlers may resize, create and delete objects: that dirties the root for another round.
        for (const SizeChange& ch : changes) {
            // An earlier handler in this loop, or a scroll handler above, may have deleted the
            // object.
            if (alive(ch.obj)) {
                lv_area_t old = ch.old;
                sendEvent(ch.obj, LV_EVENT_SIZE_CHANGED, &old, nullptr);
            }
        }
    }
    if (root->layoutDirty) {
        std::fprintf(stderr, "lvgl: layout did not settle after %d rounds\n", kMaxLayoutRounds);
    }
}

void layoutAllDirty(lv_display_t* disp) {
    // Any of the four roots may be null. Each has its own dirty flag, so clean ones cost next to
    // nothing.
    for (lv_obj_t* root : {disp->bottom_layer, disp->act_scr, disp->top_layer, disp->sys_layer}) {
        if (root) {
            updateLayout(root);
        }
    }
}

// Furthest scroll position on each axis, taken from the current coordinates, so the layout must be
// up to date. The search starts at the content's own edge, so content that fits gives 0. Children
// beyond the left or top edge add nothing.
void scrollRange(const lv_obj_t* obj, int32_t& maxX, int32_t& maxY) {
    lv_area_t content;
    contentArea(obj, content);
    int32_t right = content.x2, bottom = content.y2;
    for (const lv_obj_t* child : obj->children) {
        if (child->flags & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) {
            continue;
        }
        // Adding the scroll back gives the unscrolled edge, so the result does not depend on the
        // current position. With content ending at 99 and a child at 149, scrolling by 20 puts the
        // child at 129; 129 + 20 - 99 is still 50.
        right = std::max(right, child->coords.x2 + obj->scroll.x + styleNum(child, LV_STYLE_MARGIN_RIGHT));
        bottom = std::max(bottom, child->coords.y2 + obj->scroll.y + styleNum(child, LV_STYLE_MARGIN_BOTTOM));
    }
    maxX = right - content.x2;
    maxY = bottom - content.y2;
}

// Moves the view by shifting the children's coordinates directly, without a layout pass. It does
// not limit x and y; callers that want a bounded position clamp them against scrollRange() first.
void setScroll(lv_obj_t* obj, int32_t x, int32_t y) {
    // An unchanged position sends no event, so a scroll handler that sets the same position again
    // does not recurse.
    if (!alive(obj) || (obj->scroll.x == x && obj->scroll.y == y)) {
        return;
    }
    int32_t dx = x - obj->scroll.x;
    int32_t dy = y - obj->scroll.y;
    geometryChanged();
    obj->scroll.x = x;
    obj->scroll.y = y;
    for (lv_obj_t* child : obj->children) {
        // Skips the whole subtree, matching layoutChildren(), which places floating children
        // without the scroll offset.
        if (child->flags & LV_OBJ_FLAG_FLOATING) {
            continue;
        }
        lv_area_t& c = child->coords;
        c.x1 -= dx;
        c.x2 -= dx;
        c.y1 -= dy;
        c.y2 -= dy;
        shiftTree(child, -dx, -dy);
    }
    invalidateObj(obj);
    // Sent last, when the position and all coordinates agree, since the handler may read them or
    // scroll again.
    sendEvent(obj, LV_EVENT_SCROLL, nullptr, nullptr);
}

}  // namespace Lv

using namespace Lv;

extern "C" {

// Lays out the whole root that holds obj, as its size and position can depend on any ancestor or
// sibling.
void lv_obj_update_layout(const lv_obj_t* obj) {
    if (obj) {
        updateLayout(rootOf(obj));
    }
}

void lv_obj_mark_layout_as_dirty(lv_obj_t* obj) {
    markLayoutDirty(obj);
}

bool lv_obj_refresh_self_size(lv_obj_t* obj) {
    markLayoutDirty(obj);
    return true;
}

// Computes the position once and stores it as plain x and y, so the object does not follow later
// moves of base. In a flex parent this works only for an object outside the flow, because flex
// ignores x and y. Without a base the parent is used, including its padding, since the outer box
// counts.
void lv_obj_align_to(lv_obj_t* obj, const lv_obj_t* base, lv_align_t align, int32_t x_ofs, int32_t y_ofs) {
    if (!alive(obj)) {
        return;
    }
    if (!base) {
        base = obj->parent;
    }
    if (!base || !obj->parent) {
        return;
    }
    lv_obj_update_layout(obj);
    // base may belong to a different root, for example a layer, which the first call would not
    // have brought up to date.
    lv_obj_update_layout(base);
    // The layouts above can run SIZE_CHANGED handlers that delete the object.
    if (!alive(obj)) {
        return;
    }
    int32_t w = lv_obj_get_width(obj), h = lv_obj_get_height(obj);
    const lv_area_t& b = base->coords;
    int32_t bw = lv_area_get_width(&b), bh = lv_area_get_height(&b);
    // From here to the offsets, x and y are absolute coordinates of the object's future top-left
    // corner. For LV_ALIGN_OUT_BOTTOM_MID with a base at x 50, 100 px wide, and an object 40 px
    // wide, x is 50 + 50 - 20 = 80.
    int32_t x = b.x1, y = b.y1;
    switch (align) {
        case LV_ALIGN_TOP_MID:
            x += bw / 2 - w / 2;
            break;
        case LV_ALIGN_TOP_RIGHT:
            x += bw - w;
            break;
        case LV_ALIGN_BOTTOM_LEFT:
            y += bh - h;
            break;
        case LV_ALIGN_BOTTOM_MID:
            x += bw / 2 - w / 2;
            y += bh - h;
            break;
        case LV_ALIGN_BOTTOM_RIGHT:
            x += bw - w;
            y += bh - h;
            break;
        case LV_ALIGN_LEFT_MID:
            y += bh / 2 - h / 2;
            break;
        case LV_ALIGN_RIGHT_MID:
            x += bw - w;
            y += bh / 2 - h / 2;
            break;
        case LV_ALIGN_CENTER:
            x += bw / 2 - w / 2;
            y += bh / 2 - h / 2;
            break;
        case LV_ALIGN_OUT_TOP_LEFT:
            y -= h;
            break;
        case LV_ALIGN_OUT_TOP_MID:
            x += bw / 2 - w / 2;
            y -= h;
            break;
        case LV_ALIGN_OUT_TOP_RIGHT:
            x += bw - w;
            y -= h;
            break;
        case LV_ALIGN_OUT_BOTTOM_LEFT:
            y += bh;
            break;
        case LV_ALIGN_OUT_BOTTOM_MID:
            x += bw / 2 - w / 2;
            y += bh;
            break;
        case LV_ALIGN_OUT_BOTTOM_RIGHT:
            x += bw - w;
            y += bh;
            break;
        case LV_ALIGN_OUT_LEFT_TOP:
            x -= w;
            break;
        case LV_ALIGN_OUT_LEFT_MID:
            x -= w;
            y += bh / 2 - h / 2;
            break;
        case LV_ALIGN_OUT_LEFT_BOTTOM:
            x -= w;
            y += bh - h;
            break;
        case LV_ALIGN_OUT_RIGHT_TOP:
            x += bw;
            break;
        case LV_ALIGN_OUT_RIGHT_MID:
            x += bw;
            y += bh / 2 - h / 2;
            break;
        case LV_ALIGN_OUT_RIGHT_BOTTOM:
            x += bw;
            y += bh - h;
            break;
        default:
            break;
    }
    x += x_ofs;
    y += y_ofs;
    const lv_obj_t* p = obj->parent;
    lv_area_t content;
    contentArea(p, content);
    bool floating = (obj->flags & LV_OBJ_FLAG_FLOATING) != 0;
    // Reverses the origin that layoutChildren() adds, with the same exception for floating
    // objects. An absolute x of 80 in an unscrolled parent whose content starts at 10 is stored as
    // 70.
    int32_t ox = content.x1 - (floating ? 0 : p->scroll.x);
    int32_t oy = content.y1 - (floating ? 0 : p->scroll.y);
    // The stored position counts from the content's top-left corner, so any earlier alignment has
    // to go or its offset would be added on top.
    lv_obj_set_style_align(obj, LV_ALIGN_TOP_LEFT, 0);
    lv_obj_set_pos(obj, x - ox, y - oy);
    lv_obj_update_layout(obj);
}

void lv_obj_set_scrollbar_mode(lv_obj_t* obj, lv_scrollbar_mode_t mode) {
    obj->scrollbarMode = uint8_t(mode);
    geometryChanged();
    invalidateObj(obj);
}
lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t* obj) {
    return lv_scrollbar_mode_t(obj->scrollbarMode);
}
void lv_obj_set_scroll_dir(lv_obj_t* obj, lv_dir_t dir) {
    obj->scrollDir = uint8_t(dir);
    geometryChanged();
}
lv_dir_t lv_obj_get_scroll_dir(const lv_obj_t* obj) {
    return lv_dir_t(obj->scrollDir);
}
int32_t lv_obj_get_scroll_x(const lv_obj_t* obj) {
    return obj->scroll.x;
}
int32_t lv_obj_get_scroll_y(const lv_obj_t* obj) {
    return obj->scroll.y;
}
int32_t lv_obj_get_scroll_top(lv_obj_t* obj) {
    return obj->scroll.y;
}
int32_t lv_obj_get_scroll_left(lv_obj_t* obj) {
    return obj->scroll.x;
}

// Distance left to scroll down. It reads coordinates without updating the layout, and is negative
// if the view was scrolled past the end.
int32_t lv_obj_get_scroll_bottom(lv_obj_t* obj) {
    int32_t mx, my;
    scrollRange(obj, mx, my);
    return my - obj->scroll.y;
}

int32_t lv_obj_get_scroll_right(lv_obj_t* obj) {
    int32_t mx, my;
    scrollRange(obj, mx, my);
    return mx - obj->scroll.x;
}

// Positive values move the content right and down, which lowers the scroll position, hence the
// minus. The result is not bounded, and the move happens at once whatever the animation argument
// says.
void lv_obj_scroll_by(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t) {
    setScroll(obj, obj->scroll.x - dx, obj->scroll.y - dy);
}

void lv_obj_scroll_by_bounded(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t) {
    lv_obj_update_layout(obj);
    int32_t mx, my;
    scrollRange(obj, mx, my);
    setScroll(obj, std::clamp(obj->scroll.x - dx, 0, std::max(0, mx)),
              std::clamp(obj->scroll.y - dy, 0, std::max(0, my)));
}

// Updates the layout first because scrollRange() reads coordinates, and content added just before
// would otherwise be missing from the range. Out-of-range targets stop at the nearest end, and the
// jump is immediate.
void lv_obj_scroll_to(lv_obj_t* obj, int32_t x, int32_t y, lv_anim_enable_t) {
    lv_obj_update_layout(obj);
    // A SIZE_CHANGED handler run by the layout may have deleted the object.
    if (!alive(obj)) {
        return;
    }
    int32_t mx, my;
    scrollRange(obj, mx, my);
    setScroll(obj, std::clamp(x, 0, std::max(0, mx)), std::clamp(y, 0, std::max(0, my)));
}

void lv_obj_scroll_to_x(lv_obj_t* obj, int32_t x, lv_anim_enable_t anim_en) {
    // The other axis passes through with its current value, but lv_obj_scroll_to() clamps it as
    // well.
    lv_obj_scroll_to(obj, x, obj->scroll.y, anim_en);
}

void lv_obj_scroll_to_y(lv_obj_t* obj, int32_t y, lv_anim_enable_t anim_en) {
    lv_obj_scroll_to(obj, obj->scroll.x, y, anim_en);
}

// True while an input device has obj as its scroll target. Moves made through the functions above
// do not set that, so they do not count.
bool lv_obj_is_scrolling(const lv_obj_t* obj) {
    for (lv_indev_t* i : core().indevs) {
        if (i->scrollObj == obj) {
            return true;
        }
    }
    return false;
}

}  // extern "C"
