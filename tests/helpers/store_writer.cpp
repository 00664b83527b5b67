// Writes file records into an items store in batches, as the sync process does while another
// process reads the same file. Usage: store_writer <db path> <records> <records per call>
// Exit code 0 when every call succeeded.
#include "dovaris/DVItemsStore.h"
#include "dovaris/DVSyncItemInfo.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: store_writer <db path> <records> <records per call>\n");
        return 2;
    }
    const std::string path = argv[1];
    const long total = std::atol(argv[2]);
    const long perCall = std::atol(argv[3]);

    Nembrik::DVItemsStore store("media_items", path);
    if (store.isInitFailed()) {
        std::fprintf(stderr, "store_writer: cannot open the store\n");
        return 1;
    }
    int failures = 0;
    for (long start = 0; start < total; start += perCall) {
        std::vector<std::unique_ptr<Nembrik::DVSyncItemInfo>> items;
        std::vector<Nembrik::DVStoreEntry *> entries;
        for (long i = start; i < start + perCall && i < total; ++i) {
            auto item = std::make_unique<Nembrik::DVSyncItemInfo>();
            const std::string name = "w" + std::to_string(i);
            item->setName(name);
            item->setGuid("guid-" + name);
            item->setLocalItemPath("writer/" + name);
            item->setStatus(1);
            entries.push_back(item.get());
            items.push_back(std::move(item));
        }
        if (!store.addEntries(entries))
            ++failures;
    }
    std::printf("written %ld failures %d\n", total, failures);
    return failures ? 1 : 0;
}
