#pragma once

#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Sync {

/*
 * Verdicts on the folders of paths below a root, each folder judged once: a folder is marked
 * when its own name or the name of a folder above it (below the root) is marked. A deep chain
 * of items thus costs one look-up and at most one judgement of a name per item. Names are taken
 * to stay as they are while the object lives (one pass); not for concurrent use.
 */
class FolderVerdicts
{
public:
    /// The verdicts are kept in memory (borrowed), e.g. the arena of the step that asks.
    explicit FolderVerdicts(std::pmr::memory_resource *memory = std::pmr::get_default_resource())
        : m_known(memory)
    {
    }

    /*
     * Whether folder, which must lie strictly below the root whose path with its trailing "/"
     * is rootSize bytes long, or a folder between it and the root is marked; marks(name) judges
     * one folder name.
     */
    template <class Marks>
    bool isMarked(const std::string &folder, std::size_t rootSize, Marks marks)
    {
        // Up to the nearest folder already judged, then down again.
        std::vector<std::pmr::string> unknown;
        bool marked = false;
        for (std::pmr::string current(folder); current.size() > rootSize;
             current.resize(current.rfind('/'))) {
            const auto known = m_known.find(current);
            if (known != m_known.end()) {
                marked = known->second;
                break;
            }
            unknown.push_back(current);
        }
        for (auto it = unknown.rbegin(); it != unknown.rend(); ++it) {
            marked = marked || marks(std::string(std::string_view(*it).substr(it->rfind('/') + 1)));
            m_known.emplace(*it, marked);
        }
        return marked;
    }

private:
    std::pmr::unordered_map<std::pmr::string, bool> m_known;   // folder path -> marked
};

} // namespace Sync
