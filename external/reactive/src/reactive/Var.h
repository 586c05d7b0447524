#pragma once

#include "reactive/VarBase.h"

#include <type_traits>
#include <utility>

namespace Reactive {

// An observable value. `get` inside a running computation records a dependency; `set` stores the
// value and invalidates the dependents only when it compares unequal to the stored one (IEEE for
// floats: NaN always changes, +0 and -0 are equal). T must be equality-comparable.
//
// Copying or moving a Var makes a new value with the same contents and no dependents; Vars cannot
// be assigned (use set), so a write never skips notification by accident.
template <typename T>
class Var : public Detail::VarBase {
public:
    using value_type = T;

    Var() : m_value() {}
    Var(const T& value) : m_value(value) {}
    Var(T&& value) : m_value(std::move(value)) {}
    Var(const Var& other) : Detail::VarBase(other), m_value(other.m_value) {}
    Var(Var&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
        : Detail::VarBase(other), m_value(std::move(other.m_value)) {}
    Var& operator=(const Var&) = delete;
    Var& operator=(Var&&) = delete;
    ~Var() override = default;

    const T& get() const {
        onReadAccess();
        return m_value;
    }

    void set(const T& value) {
        const bool changed = !(m_value == value);
        m_value = value;
        if (changed)
            onWriteAccess();
    }
    void set(T&& value) {
        const bool changed = !(m_value == value);
        m_value = std::move(value);
        if (changed)
            onWriteAccess();
    }

    // In-place change (append, bump); always notifies.
    template <typename F>
    void modify(F&& f) {
        std::forward<F>(f)(m_value);
        onWriteAccess();
    }

private:
    T m_value;
};

}  // namespace Reactive
