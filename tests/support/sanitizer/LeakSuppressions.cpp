// Linked into every test executable. GLib allocates blocks in its own library constructor and hands
// them to the threads that GStreamer and the sample library start; it never frees them at exit. That
// is GLib's bookkeeping, not ours: everything the project allocates is still checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n";
}
