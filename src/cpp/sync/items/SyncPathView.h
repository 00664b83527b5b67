#pragma once

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace Sync {

/*
 * A path seen in two parts that it is the concatenation of: a head (a folder with its "/", or "")
 * and the rest. Compares, and converts to text, as the whole path; valid while the bytes it views
 * are. Items that hold their paths below a shared root are ordered by it without being given
 * their whole path again.
 */
class SyncPathView
{
public:
    SyncPathView() = default;
    // A whole path is a view of itself: implicit, so that lookups take any form of a path.
    SyncPathView(std::string_view whole) : m_tail(whole) {}
    SyncPathView(const std::string &whole) : m_tail(whole) {}
    SyncPathView(const char *whole) : m_tail(whole) {}
    SyncPathView(std::string_view head, std::string_view tail) : m_head(head), m_tail(tail) {}

    std::string_view head() const { return m_head; }
    std::string_view tail() const { return m_tail; }
    std::size_t size() const { return m_head.size() + m_tail.size(); }
    bool empty() const { return size() == 0; }
    std::string str() const
    {
        std::string out(m_head);
        out.append(m_tail);
        return out;
    }
    explicit operator std::string() const { return str(); }

    /// As std::string_view::compare with the whole paths.
    int compare(const SyncPathView &other) const
    {
        return compareParts(m_head, m_tail, other.m_head, other.m_tail);
    }
    /// As std::string_view::compare(pos, count, other) with the whole path.
    int compare(std::size_t pos, std::size_t count, std::string_view other) const
    {
        std::string_view head = m_head;
        std::string_view tail = m_tail;
        const std::size_t total = head.size() + tail.size();
        pos = std::min(pos, total);
        count = std::min(count, total - pos);
        const std::size_t headSkip = std::min(pos, head.size());
        head.remove_prefix(headSkip);
        tail.remove_prefix(pos - headSkip);
        const std::size_t headTake = std::min(count, head.size());
        return compareParts(head.substr(0, headTake), tail.substr(0, count - headTake), {}, other);
    }

    friend bool operator==(const SyncPathView &a, const SyncPathView &b) { return a.compare(b) == 0; }
    friend bool operator!=(const SyncPathView &a, const SyncPathView &b) { return a.compare(b) != 0; }
    friend bool operator<(const SyncPathView &a, const SyncPathView &b) { return a.compare(b) < 0; }
    friend bool operator==(const SyncPathView &a, std::string_view b) { return a.compare(b) == 0; }
    friend bool operator!=(const SyncPathView &a, std::string_view b) { return a.compare(b) != 0; }
    friend bool operator<(const SyncPathView &a, std::string_view b) { return a.compare(b) < 0; }
    friend bool operator==(std::string_view a, const SyncPathView &b) { return b.compare(a) == 0; }
    friend bool operator!=(std::string_view a, const SyncPathView &b) { return b.compare(a) != 0; }
    friend bool operator<(std::string_view a, const SyncPathView &b) { return b.compare(a) > 0; }
    friend bool operator==(const SyncPathView &a, const char *b) { return a == std::string_view(b); }
    friend bool operator!=(const SyncPathView &a, const char *b) { return a != std::string_view(b); }
    friend std::ostream &operator<<(std::ostream &out, const SyncPathView &path)
    {
        return out << path.m_head << path.m_tail;
    }

    /// a1 + a2 against b1 + b2, byte by byte as std::string_view::compare.
    static int compareParts(std::string_view a1, std::string_view a2, std::string_view b1,
                            std::string_view b2)
    {
        while (true) {
            if (a1.empty()) {
                a1 = a2;
                a2 = {};
            }
            if (b1.empty()) {
                b1 = b2;
                b2 = {};
            }
            if (a1.empty() || b1.empty())
                return a1.empty() ? (b1.empty() ? 0 : -1) : 1;
            const std::size_t n = std::min(a1.size(), b1.size());
            if (const int c = a1.substr(0, n).compare(b1.substr(0, n)))
                return c;
            a1.remove_prefix(n);
            b1.remove_prefix(n);
        }
    }

private:
    std::string_view m_head;
    std::string_view m_tail;
};

} // namespace Sync
