#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Dsp {

// An ordered map kept in one sorted array, with the part of std::map's interface the kernel's users
// take. A kernel is copied at every change of the model and the audio thread walks a tile's
// triggers in order: one node per entry would make every copy allocate each entry and every walk
// chase pointers. Entries are inserted rarely, by the compiler and the tests, where a shift of the
// array costs nothing that matters.
template <typename Key, typename Value>
class SortedMap {
public:
    using value_type = std::pair<Key, Value>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    SortedMap() = default;
    // As std::map: of entries with one key, the first is kept.
    SortedMap(std::initializer_list<value_type> entries) {
        for (const value_type& entry : entries) {
            const auto at = lowerBound(entry.first);
            if (at == m_entries.end() || at->first != entry.first) {
                m_entries.insert(at, entry);
            }
        }
    }

    const_iterator begin() const noexcept { return m_entries.begin(); }
    const_iterator end() const noexcept { return m_entries.end(); }
    iterator begin() noexcept { return m_entries.begin(); }
    iterator end() noexcept { return m_entries.end(); }
    bool empty() const noexcept { return m_entries.empty(); }
    std::size_t size() const noexcept { return m_entries.size(); }
    void clear() noexcept { m_entries.clear(); }

    const_iterator lower_bound(const Key& key) const noexcept {
        return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                [](const value_type& entry, const Key& k) { return entry.first < k; });
    }
    const_iterator find(const Key& key) const noexcept {
        const auto at = lower_bound(key);
        return at != end() && at->first == key ? at : end();
    }
    std::size_t count(const Key& key) const noexcept { return find(key) != end() ? 1 : 0; }
    const Value& at(const Key& key) const {
        const auto found = find(key);
        if (found == end()) {
            throw std::out_of_range("SortedMap::at");
        }
        return found->second;
    }
    // The entry of `key`, made with a default value where there is none.
    Value& operator[](const Key& key) {
        auto at = lowerBound(key);
        if (at == m_entries.end() || at->first != key) {
            at = m_entries.insert(at, value_type{key, Value{}});
        }
        return at->second;
    }

    bool operator==(const SortedMap&) const = default;

private:
    iterator lowerBound(const Key& key) {
        return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                [](const value_type& entry, const Key& k) { return entry.first < k; });
    }

    std::vector<value_type> m_entries;
};

}  // namespace Dsp
