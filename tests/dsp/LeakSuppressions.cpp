// GLib hands each thread that GStreamer's streaming and decode threads touch a block from an
// allocator it set up in its own library constructor, and never frees it at exit. That is GLib's
// bookkeeping, not ours; everything this program allocates is still checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n";
}
