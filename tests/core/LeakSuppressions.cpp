// GLib allocates a buffer in its library constructor, before any of our code runs, and drops the
// reference once worker threads of the sample library have come and gone; LeakSanitizer then reports
// it. The core itself allocates nothing through GLib, so GLib's own allocations are exempt here.
extern "C" const char *__lsan_default_suppressions()
{
  return "leak:libglib-2.0.so\n";
}
