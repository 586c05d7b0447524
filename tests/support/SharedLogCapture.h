/*
 * Redirects std::cout and std::cerr into two in-memory buffers from construction to destruction,
 * then puts the former stream buffers back. Text enters through the streambuf hooks, while reading
 * and clearing go to the same string under that buffer's own mutex.
 */
#pragma once

#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

namespace TestSupport {

// Like LogCapture, but safe when several threads log at once (a saver's writer thread and the main
// thread): every write and every read of the captured text takes a lock.
class SharedLogCapture {
public:
    SharedLogCapture() : m_oldOut(std::cout.rdbuf(&m_out)), m_oldErr(std::cerr.rdbuf(&m_err)) {}
    ~SharedLogCapture() {
        std::cout.rdbuf(m_oldOut);
        std::cerr.rdbuf(m_oldErr);
    }
    SharedLogCapture(const SharedLogCapture&) = delete;
    SharedLogCapture& operator=(const SharedLogCapture&) = delete;

    std::string out() const { return m_out.text(); }
    std::string err() const { return m_err.text(); }
    void clear() {
        m_out.clear();
        m_err.clear();
    }

private:
    class Buffer : public std::streambuf {
    public:
        std::string text() const {
            // The returned copy is made before the lock is released, so later writes cannot touch
            // it.
            std::lock_guard lock(m_mutex);
            return m_text;
        }
        void clear() {
            std::lock_guard lock(m_mutex);
            m_text.clear();
        }

    protected:
        // No put area is set, so single characters come here instead of into an unlocked buffer.
        // An eof argument stores nothing, and not_eof still reports success.
        int_type overflow(int_type c) override {
            if (!traits_type::eq_int_type(c, traits_type::eof())) {
                std::lock_guard lock(m_mutex);
                m_text.push_back(traits_type::to_char_type(c));
            }
            return traits_type::not_eof(c);
        }
        // The lock covers one call, so pieces of a chained << from two threads may interleave.
        std::streamsize xsputn(const char* s, std::streamsize n) override {
            std::lock_guard lock(m_mutex);
            m_text.append(s, static_cast<std::size_t>(n));
            return n;
        }

    private:
        mutable std::mutex m_mutex;
        std::string m_text;
    };

    // The buffers are declared before the saved pointers, so they exist when the constructor's
    // initialisers install them.
    Buffer m_out;
    Buffer m_err;
    std::streambuf* m_oldOut;
    std::streambuf* m_oldErr;
};

}  // namespace TestSupport
