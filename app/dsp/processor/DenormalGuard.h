#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace Dsp {

// Makes the FPU flush denormal results and operands to zero for the guard's lifetime (and restores the
// previous mode afterwards). Decaying filter and feedback states otherwise crawl through denormal
// numbers for seconds after a sound ends, and on x86 each such operation costs a hundred cycles: a
// quiet mix would suddenly take the most time. The check is one register read when the mode is
// already set, so nested guards cost nothing measurable.
class DenormalGuard {
public:
    DenormalGuard() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        m_saved = _mm_getcsr();
        const unsigned wanted = m_saved | kFlushBits;
        if (wanted != m_saved) {
            _mm_setcsr(wanted);
            m_changed = true;
        }
#elif defined(__aarch64__)
        unsigned long fpcr;
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
        m_saved = fpcr;
        if ((fpcr & kFlushBits) != kFlushBits) {
            const unsigned long wanted = fpcr | kFlushBits;
            __asm__ __volatile__("msr fpcr, %0" : : "r"(wanted));
            m_changed = true;
        }
#endif
    }

    ~DenormalGuard() {
        if (!m_changed) {
            return;
        }
#if defined(__x86_64__) || defined(__i386__)
        _mm_setcsr(m_saved);
#elif defined(__aarch64__)
        unsigned long saved = m_saved;
        __asm__ __volatile__("msr fpcr, %0" : : "r"(saved));
#endif
    }

    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
#if defined(__x86_64__) || defined(__i386__)
    static constexpr unsigned kFlushBits = 0x8040;  // flush-to-zero and denormals-are-zero
    unsigned m_saved = 0;
#else
    static constexpr unsigned long kFlushBits = 1ul << 24;  // FZ
    unsigned long m_saved = 0;
#endif
    bool m_changed = false;
};

}  // namespace Dsp
