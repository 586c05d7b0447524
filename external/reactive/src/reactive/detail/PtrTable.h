#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace Reactive::Detail {

struct NoValue {};

// Open-addressing hash table keyed by object identity (a non-null pointer), with linear probing and
// backward-shift deletion so that no tombstones build up in tables that churn on every re-run.
// An empty table owns no memory, so values nobody reads cost nothing; erasing never shrinks, so a
// value that is re-read after every change reuses its storage instead of allocating again.
template <typename Key, typename Value = NoValue>
class PtrTable {
    static_assert(std::is_trivially_copyable_v<Value>);

public:
    struct Slot {
        Key* key;
        [[no_unique_address]] Value value;
    };

    PtrTable() noexcept = default;
    PtrTable(const PtrTable&) = delete;
    PtrTable& operator=(const PtrTable&) = delete;
    PtrTable(PtrTable&& other) noexcept { swap(other); }
    PtrTable& operator=(PtrTable&& other) noexcept {
        if (this != &other) {
            release();
            swap(other);
        }
        return *this;
    }
    ~PtrTable() { release(); }

    void swap(PtrTable& other) noexcept {
        std::swap(m_slots, other.m_slots);
        std::swap(m_mask, other.m_mask);
        std::swap(m_size, other.m_size);
    }

    bool empty() const noexcept { return m_size == 0; }
    std::uint32_t size() const noexcept { return m_size; }
    // Number of slots; iterate with slotAt(0 .. capacity()-1) and skip slots whose key is null.
    std::uint32_t capacity() const noexcept { return m_slots ? m_mask + 1 : 0; }
    Slot& slotAt(std::uint32_t index) noexcept { return m_slots[index]; }
    const Slot& slotAt(std::uint32_t index) const noexcept { return m_slots[index]; }

    Slot* find(const Key* key) noexcept {
        if (!m_slots)
            return nullptr;
        for (std::uint32_t i = home(key);; i = (i + 1) & m_mask) {
            if (m_slots[i].key == key)
                return &m_slots[i];
            if (!m_slots[i].key)
                return nullptr;
        }
    }
    bool contains(const Key* key) const noexcept { return const_cast<PtrTable*>(this)->find(key) != nullptr; }

    // Returns the slot of the key and whether it was newly inserted (with `value`).
    std::pair<Slot*, bool> insert(Key* key, Value value = Value{}) {
        if (Slot* slot = find(key))
            return {slot, false};
        if ((m_size + 1) * 4 > capacity() * 3)
            grow();
        std::uint32_t i = home(key);
        while (m_slots[i].key)
            i = (i + 1) & m_mask;
        m_slots[i].key = key;
        m_slots[i].value = value;
        ++m_size;
        return {&m_slots[i], true};
    }

    bool erase(const Key* key) noexcept {
        Slot* slot = find(key);
        if (!slot)
            return false;
        eraseAt(static_cast<std::uint32_t>(slot - m_slots));
        return true;
    }

    // Removes every entry for which `pred(slot)` holds.
    template <typename Pred>
    void eraseIf(Pred pred) noexcept {
        if (!m_slots)
            return;
        // Backward shifting may move a not yet visited entry into the visited range when the probe
        // sequence wraps around, so repeat until a pass finds nothing (rarely more than one pass).
        bool erased = true;
        while (erased) {
            erased = false;
            for (std::uint32_t i = 0; i <= m_mask; ++i) {
                while (m_slots[i].key && pred(m_slots[i])) {
                    eraseAt(i);
                    erased = true;
                }
            }
        }
    }

    void clear() noexcept {
        if (m_slots)
            std::memset(static_cast<void*>(m_slots), 0, sizeof(Slot) * capacity());
        m_size = 0;
    }

private:
    std::uint32_t home(const Key* key) const noexcept {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        return static_cast<std::uint32_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
    }

    void eraseAt(std::uint32_t hole) noexcept {
        for (std::uint32_t j = (hole + 1) & m_mask; m_slots[j].key; j = (j + 1) & m_mask) {
            const std::uint32_t want = home(m_slots[j].key);
            if (((j - want) & m_mask) >= ((j - hole) & m_mask)) {
                m_slots[hole] = m_slots[j];
                hole = j;
            }
        }
        m_slots[hole].key = nullptr;
        --m_size;
    }

    void grow() {
        const std::uint32_t oldCapacity = capacity();
        const std::uint32_t newCapacity = oldCapacity ? oldCapacity * 2 : 4;
        // operator new (not calloc) so allocation counters in tests and benchmarks see it.
        auto* fresh = static_cast<Slot*>(::operator new(sizeof(Slot) * newCapacity));
        std::memset(static_cast<void*>(fresh), 0, sizeof(Slot) * newCapacity);
        Slot* old = m_slots;
        m_slots = fresh;
        m_mask = newCapacity - 1;
        for (std::uint32_t i = 0; i < oldCapacity; ++i) {
            if (old[i].key) {
                std::uint32_t k = home(old[i].key);
                while (m_slots[k].key)
                    k = (k + 1) & m_mask;
                m_slots[k] = old[i];
            }
        }
        ::operator delete(old);
    }

    void release() noexcept {
        ::operator delete(m_slots);
        m_slots = nullptr;
        m_mask = 0;
        m_size = 0;
    }

    Slot* m_slots = nullptr;
    std::uint32_t m_mask = 0;
    std::uint32_t m_size = 0;
};

}  // namespace Reactive::Detail
