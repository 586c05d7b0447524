// Linked into every test executable. GLib allocates blocks in its own library constructor and hands
// them to the threads that GStreamer and the sample library start; it never frees them at exit. That
// is GLib's bookkeeping, not ours: everything the project allocates is still checked. giomm's C++
// wrappers of objects that GLib's D-Bus and libnm tasks still hold at exit are freed with them, never.
// Fontconfig keeps the configuration that pango loads for librsvg's SVG text for the process's life.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\nleak:libgiomm-2.4.so\nleak:libfontconfig.so\n";
}
