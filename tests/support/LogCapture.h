#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace TestSupport {

// Redirects std::cout and std::cerr (where log lines go) into strings for the lifetime of the object.
class LogCapture {
public:
    LogCapture() : m_oldOut(std::cout.rdbuf(m_out.rdbuf())), m_oldErr(std::cerr.rdbuf(m_err.rdbuf())) {}
    ~LogCapture() {
        std::cout.rdbuf(m_oldOut);
        std::cerr.rdbuf(m_oldErr);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string out() const { return m_out.str(); }
    std::string err() const { return m_err.str(); }
    void clear() {
        m_out.str({});
        m_err.str({});
    }

private:
    std::ostringstream m_out;
    std::ostringstream m_err;
    std::streambuf* m_oldOut;
    std::streambuf* m_oldErr;
};

}  // namespace TestSupport
