// The mixer controls of the virtual sound card: an ALSA external control plugin beside its PCM
// plugin, with the three capture gains the program's mixer glue drives ("Line In Gain", "Guitar
// Gain", "Microphone Gain" as simple capture elements), each from -12 dB to +33 dB in steps of
// 0.75 dB like a codec's input gain, so that the settings' range (-6 to +27 dB) lies within it.
//
// Like the card's streams, the controls live inside the process that opens them: every control
// handle of the process shares one set of values, and a change made through any handle is sent as
// a value event to every handle that subscribed to events (the writer's own included), as a
// card's driver does. The values start at 0 dB. The gains are not applied to the captured audio,
// which stays the capture file's samples as they are.
//
// Configuration (see asound.conf beside this file):
//   ctl.<name> { type tavrel_virtual }
//
// Every entry point is a C callback of alsa-lib: none lets an exception out.

#include <alsa/asoundlib.h>
#include <alsa/control_external.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

struct Control {
    const char* name;  // the control's name: the simple element's name and its role
    unsigned channels;
};

constexpr Control c_controls[] = {
    {"Line In Gain Capture Volume", 2},
    {"Guitar Gain Capture Volume", 1},
    {"Microphone Gain Capture Volume", 1},
};
constexpr std::size_t c_count = std::size(c_controls);

// One step is 0.75 dB (in ALSA's unit of hundredths of a decibel); raw 0 is -12 dB, raw 60 +33 dB.
constexpr long c_rawMax = 60;
constexpr int c_minDb = -1200;
constexpr int c_stepDb = 75;
constexpr long c_rawAtZeroDb = -c_minDb / c_stepDb;
constexpr unsigned c_maxChannels = 2;

struct Handle {
    snd_ctl_ext_t ext{};
    int eventFd = -1;
    bool subscribed = false;
    // Controls changed since the last read, each at most once: a handle that never reads its
    // events holds no more than one per control.
    std::deque<std::size_t> pending;
};

// The card's values and its open handles; alsa-lib may use different handles on different threads.
struct Card {
    std::mutex mutex;
    std::array<std::array<long, c_maxChannels>, c_count> values = [] {
        std::array<std::array<long, c_maxChannels>, c_count> v{};
        for (auto& channels : v)
            channels.fill(c_rawAtZeroDb);
        return v;
    }();
    std::vector<Handle*> handles;
};

Card& card() {
    static Card c;
    return c;
}

Handle* handleOf(snd_ctl_ext_t* ext) {
    return static_cast<Handle*>(ext->private_data);
}

void signal(Handle& h) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto r = write(h.eventFd, &one, sizeof one);
}

void drain(Handle& h) {
    std::uint64_t count;
    [[maybe_unused]] auto r = read(h.eventFd, &count, sizeof count);
}

void onClose(snd_ctl_ext_t* ext) {
    Handle* h = handleOf(ext);
    {
        std::lock_guard lock(card().mutex);
        auto& handles = card().handles;
        handles.erase(std::remove(handles.begin(), handles.end(), h), handles.end());
    }
    close(h->eventFd);
    delete h;
}

int onElemCount(snd_ctl_ext_t*) {
    return int(c_count);
}

int onElemList(snd_ctl_ext_t*, unsigned int offset, snd_ctl_elem_id_t* id) {
    if (offset >= c_count)
        return -EINVAL;
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, c_controls[offset].name);
    return 0;
}

// The key is the control's index. alsa-lib asks by number (the list's offset + 1) for TLV reads
// and by name otherwise.
snd_ctl_ext_key_t onFindElem(snd_ctl_ext_t*, const snd_ctl_elem_id_t* id) {
    const unsigned numid = snd_ctl_elem_id_get_numid(id);
    if (numid != 0)
        return numid <= c_count ? numid - 1 : SND_CTL_EXT_KEY_NOT_FOUND;
    if (snd_ctl_elem_id_get_interface(id) != SND_CTL_ELEM_IFACE_MIXER || snd_ctl_elem_id_get_index(id) != 0)
        return SND_CTL_EXT_KEY_NOT_FOUND;
    const char* name = snd_ctl_elem_id_get_name(id);
    for (std::size_t i = 0; i < c_count; ++i)
        if (std::strcmp(name, c_controls[i].name) == 0)
            return i;
    return SND_CTL_EXT_KEY_NOT_FOUND;
}

int onGetAttribute(snd_ctl_ext_t*, snd_ctl_ext_key_t key, int* type, unsigned int* access,
                   unsigned int* count) {
    if (key >= c_count)
        return -EINVAL;
    *type = SND_CTL_ELEM_TYPE_INTEGER;
    *access = SND_CTL_EXT_ACCESS_READWRITE | SND_CTL_EXT_ACCESS_TLV_READ | SND_CTL_EXT_ACCESS_TLV_CALLBACK;
    *count = c_controls[key].channels;
    return 0;
}

int onGetIntegerInfo(snd_ctl_ext_t*, snd_ctl_ext_key_t key, long* min, long* max, long* step) {
    if (key >= c_count)
        return -EINVAL;
    *min = 0;
    *max = c_rawMax;
    *step = 1;
    return 0;
}

int onReadInteger(snd_ctl_ext_t*, snd_ctl_ext_key_t key, long* value) {
    if (key >= c_count)
        return -EINVAL;
    std::lock_guard lock(card().mutex);
    std::copy_n(card().values[key].begin(), c_controls[key].channels, value);
    return 0;
}

// 1 when a value changed, 0 when all stayed; every subscribed handle hears of a change.
int onWriteInteger(snd_ctl_ext_t*, snd_ctl_ext_key_t key, long* value) {
    if (key >= c_count)
        return -EINVAL;
    const unsigned channels = c_controls[key].channels;
    if (std::any_of(value, value + channels, [](long v) { return v < 0 || v > c_rawMax; }))
        return -EINVAL;
    std::lock_guard lock(card().mutex);
    auto& values = card().values[key];
    if (std::equal(value, value + channels, values.begin()))
        return 0;
    std::copy_n(value, channels, values.begin());
    for (Handle* h : card().handles) {
        if (!h->subscribed || std::find(h->pending.begin(), h->pending.end(), key) != h->pending.end())
            continue;
        h->pending.push_back(key);
        signal(*h);
    }
    return 1;
}

void onSubscribeEvents(snd_ctl_ext_t* ext, int subscribe) {
    Handle* h = handleOf(ext);
    std::lock_guard lock(card().mutex);
    h->subscribed = subscribe != 0;
    // A handle that unsubscribes drops what waits.
    if (!h->subscribed) {
        h->pending.clear();
        drain(*h);
    }
}

int onReadEvent(snd_ctl_ext_t* ext, snd_ctl_elem_id_t* id, unsigned int* mask) {
    Handle* h = handleOf(ext);
    std::lock_guard lock(card().mutex);
    if (h->pending.empty())
        return -EAGAIN;
    const std::size_t key = h->pending.front();
    h->pending.pop_front();
    if (h->pending.empty())
        drain(*h);
    snd_ctl_elem_id_clear(id);
    snd_ctl_elem_id_set_numid(id, unsigned(key + 1));
    onElemList(ext, unsigned(key), id);
    *mask = SND_CTL_EVENT_MASK_VALUE;
    return 1;
}

// Every control has the same dB scale.
int onTlv(snd_ctl_ext_t*, snd_ctl_ext_key_t key, int opFlag, unsigned int, unsigned int* tlv,
          unsigned int size) {
    if (key >= c_count)
        return -EINVAL;
    if (opFlag != 0)
        return -ENXIO;  // read only
    const unsigned int scale[] = {SND_CTL_TLVT_DB_SCALE, 2 * sizeof(unsigned int), unsigned(c_minDb),
                                  unsigned(c_stepDb)};
    if (size < sizeof scale)
        return -ENOMEM;
    std::memcpy(tlv, scale, sizeof scale);
    return 0;
}

const snd_ctl_ext_callback_t c_callbacks = [] {
    snd_ctl_ext_callback_t callbacks{};
    callbacks.close = onClose;
    callbacks.elem_count = onElemCount;
    callbacks.elem_list = onElemList;
    callbacks.find_elem = onFindElem;
    callbacks.get_attribute = onGetAttribute;
    callbacks.get_integer_info = onGetIntegerInfo;
    callbacks.read_integer = onReadInteger;
    callbacks.write_integer = onWriteInteger;
    callbacks.subscribe_events = onSubscribeEvents;
    callbacks.read_event = onReadEvent;
    return callbacks;
}();

void copyText(char* to, std::size_t size, const char* text) {
    std::strncpy(to, text, size - 1);
    to[size - 1] = '\0';
}

int open(snd_ctl_t** handlep, const char* name, snd_config_t* conf, int mode) {
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) < 0)
            continue;
        if (std::strcmp(id, "comment") == 0 || std::strcmp(id, "type") == 0 || std::strcmp(id, "hint") == 0)
            continue;
        SNDERR("tavrel_virtual: unknown field %s", id);
        return -EINVAL;
    }

    auto* h = new Handle;
    h->eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (h->eventFd < 0) {
        const int err = -errno;
        delete h;
        return err;
    }
    snd_ctl_ext_t& ext = h->ext;
    ext.version = SND_CTL_EXT_VERSION;
    ext.card_idx = 0;
    copyText(ext.id, sizeof ext.id, "TavrelVirtual");
    copyText(ext.driver, sizeof ext.driver, "tavrel_virtual");
    copyText(ext.name, sizeof ext.name, "tavrel virtual card");
    copyText(ext.longname, sizeof ext.longname, "tavrel virtual four-channel sound card");
    copyText(ext.mixername, sizeof ext.mixername, "tavrel virtual capture gains");
    ext.poll_fd = h->eventFd;
    ext.callback = &c_callbacks;
    ext.private_data = h;
    ext.tlv.c = onTlv;

    const int err = snd_ctl_ext_create(&ext, name, mode);
    if (err < 0) {
        close(h->eventFd);
        delete h;
        return err;
    }
    {
        std::lock_guard lock(card().mutex);
        card().handles.push_back(h);
    }
    *handlep = ext.handle;
    return 0;
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) SND_CTL_PLUGIN_DEFINE_FUNC(tavrel_virtual) {
    (void)root;
    try {
        return open(handlep, name, conf, mode);
    } catch (...) {
        return -ENOMEM;
    }
}
__attribute__((visibility("default"))) SND_CTL_PLUGIN_SYMBOL(tavrel_virtual)
}
