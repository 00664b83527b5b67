// Seeded random work on two devices of one account: files and folders made, edited, truncated,
// renamed, moved and deleted (some deep, names with spaces, unicode and dots, excluded names),
// often the same items on both; passes in turn, at the same time or killed at a reply. After
// every few rounds both devices settle, and then both roots and the server hold one tree with
// one item per path, and every content that no user removed is still there.
//
// Fixed seeds run in CI. Others are replayed by running the test program itself (CTest knows
// only the fixed ones): TWO_DEVICE_SEEDS="7,8" [TWO_DEVICE_ROUNDS=N] integration_tests
// --gtest_filter='Seeds/RandomTwoDeviceTest.*'. TWO_DEVICE_TRACE=1 prints every operation and
// pass, the steps to cut a failing seed down to a scenario; TWO_DEVICE_LOGS=<folder> keeps every
// pass's log there.

#include "TwoDeviceFixture.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kOpsPerRound = 4;
constexpr int kRoundsPerSettle = 5;
const char *const kFileNames[] = {"a.txt", "b c.txt", "ünï cödé.txt", "dots.v1.2.txt", "README", "Ωmega.md"};
const char *const kFolderNames[] = {"Dir", "sub dir", "Ärchiv", "deep", "x.y"};
const char *const kExcludedName = "scratch.tmp";

bool isExcluded(const std::string &path)
{
    const std::size_t slash = path.rfind('/', path.size() - 2);
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
}

/// A device's tree without what the filters keep on the device.
Tree synced(const Tree &tree)
{
    Tree out;
    for (const auto &[path, bytes] : tree)
        if (!isExcluded(path))
            out[path] = bytes;
    return out;
}

std::vector<int> seedsToRun()
{
    std::vector<int> seeds;
    if (const char *list = std::getenv("TWO_DEVICE_SEEDS")) {
        std::stringstream in(list);
        for (std::string item; std::getline(in, item, ',');)
            if (!item.empty())
                seeds.push_back(std::atoi(item.c_str()));
    }
    if (seeds.empty())
        seeds = {1, 8, 12, 15, 17, 20, 35, 45, 84};
    return seeds;
}

bool tracing()
{
    static const bool on = std::getenv("TWO_DEVICE_TRACE") != nullptr;
    return on;
}

void trace(const std::string &line)
{
    if (tracing())
        std::cout << "  " << line << std::endl;
}

int roundsToRun()
{
    const char *rounds = std::getenv("TWO_DEVICE_ROUNDS");
    return rounds != nullptr && std::atoi(rounds) > 0 ? std::atoi(rounds) : 60;
}

class RandomTwoDeviceTest : public TwoDeviceFixture, public ::testing::WithParamInterface<int>
{
protected:
    std::mt19937 random;
    std::set<std::string> ledger; // contents written and not removed by a user since
    int written = 0;
    int operations = 0;

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    bool chance(int percent) { return pick(100) < percent; }

    std::string content()
    {
        std::string bytes = "w" + std::to_string(GetParam()) + "." + std::to_string(++written) + ":";
        bytes.append(static_cast<std::size_t>(pick(40)), static_cast<char>('a' + pick(26)));
        return bytes;
    }

    /// The files or folders of tree in an order that does not depend on the times in names:
    /// conflict copies carry the clock's time, and a seed must replay alike on any day.
    static std::vector<std::string> entries(const Tree &tree, bool folders)
    {
        static const std::regex stamp("-[A-Z][a-z]{2}-[0-9]{2}-[0-9]{2}-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{2}(_[0-9]+)?");
        std::vector<std::pair<std::string, std::string>> keyed; // (name without stamps, content), path
        std::vector<std::string> paths;
        for (const auto &[path, bytes] : tree)
            if ((path.back() == '/') == folders)
                keyed.emplace_back(std::regex_replace(path, stamp, "~") + '\0' + bytes,
                                   folders ? path.substr(0, path.size() - 1) : path);
        std::sort(keyed.begin(), keyed.end());
        for (auto &[key, path] : keyed)
            paths.push_back(std::move(path));
        return paths;
    }

    /// A folder of device (or "" for the root) for a new item.
    std::string someFolder(const Tree &tree)
    {
        std::vector<std::string> folders = entries(tree, true);
        if (folders.empty() || chance(25))
            return "";
        return folders[static_cast<std::size_t>(pick(static_cast<int>(folders.size())))] + "/";
    }

    /// What device holds below (or at) relative leaves the ledger: its user removed it.
    void forget(const Tree &tree, const std::string &relative)
    {
        for (const auto &[path, bytes] : tree)
            if (path == relative || path.rfind(relative + "/", 0) == 0)
                ledger.erase(bytes);
    }

    void operate(Device &device)
    {
        ++operations;
        const Tree tree = device.tree();
        const std::vector<std::string> files = entries(tree, false);
        const std::vector<std::string> folders = entries(tree, true);
        const auto any = [&](const std::vector<std::string> &from) {
            return from[static_cast<std::size_t>(pick(static_cast<int>(from.size())))];
        };
        const std::string parent = someFolder(tree);
        switch (pick(10)) {
        case 0: { // new file, now and then an excluded one
            const std::string name = chance(10) ? kExcludedName : kFileNames[pick(6)];
            if (tree.count(parent + name) || tree.count(parent + name + "/"))
                return;
            const std::string bytes = content();
            device.write(parent + name, bytes);
            trace(device.name() + " write \"" + parent + name + "\" \"" + bytes + "\"");
            if (!isExcluded(name))
                ledger.insert(bytes);
            return;
        }
        case 1: { // new folder, sometimes two levels at once with a file inside
            const std::string folder = parent + kFolderNames[pick(5)];
            if (tree.count(folder + "/") || tree.count(folder))
                return;
            if (chance(50)) {
                const std::string bytes = content();
                const std::string file = folder + "/" + kFolderNames[pick(5)] + "/" + kFileNames[pick(6)];
                device.write(file, bytes);
                trace(device.name() + " write \"" + file + "\" \"" + bytes + "\"");
                ledger.insert(bytes);
            } else {
                device.mkdir(folder);
                trace(device.name() + " mkdir \"" + folder + "\"");
            }
            return;
        }
        case 2:
        case 3: { // edit
            if (files.empty())
                return;
            const std::string file = any(files);
            forget(tree, file);
            const std::string bytes = content();
            device.write(file, bytes);
            trace(device.name() + " edit \"" + file + "\" \"" + bytes + "\"");
            if (!isExcluded(file))
                ledger.insert(bytes);
            return;
        }
        case 4: { // truncate in place
            if (files.empty())
                return;
            const std::string file = any(files);
            const std::string &bytes = tree.at(file);
            const std::size_t keep = bytes.find(':') + 1;
            if (bytes.size() <= keep)
                return;
            forget(tree, file);
            device.write(file, bytes.substr(0, keep));
            trace(device.name() + " truncate \"" + file + "\" \"" + bytes.substr(0, keep) + "\"");
            if (!isExcluded(file))
                ledger.insert(bytes.substr(0, keep));
            return;
        }
        case 5:
        case 6: { // rename or move a file or a folder
            const bool folder = !folders.empty() && chance(40);
            if (!folder && files.empty())
                return;
            const std::string from = folder ? any(folders) : any(files);
            const std::string to = (chance(50) ? parent : from.substr(0, from.rfind('/') + 1))
                + (folder ? kFolderNames[pick(5)] : kFileNames[pick(6)]);
            if (tree.count(to) || tree.count(to + "/") || to == from || (to + "/").rfind(from + "/", 0) == 0)
                return;
            device.rename(from, to);
            trace(device.name() + " rename \"" + from + "\" \"" + to + "\"");
            return;
        }
        case 7:
        case 8: { // delete a file or a folder
            const bool folder = !folders.empty() && chance(30);
            if (!folder && files.empty())
                return;
            const std::string item = folder ? any(folders) : any(files);
            forget(tree, item);
            device.remove(item);
            trace(device.name() + " remove \"" + item + "\"");
            return;
        }
        default: { // the same file edited on the other device too
            Device &other = &device == a.get() ? *b : *a;
            const std::vector<std::string> shared = entries(other.tree(), false);
            if (files.empty() || shared.empty())
                return;
            const std::string file = any(files);
            if (!other.tree().count(file) || isExcluded(file))
                return;
            const std::string mine = content();
            const std::string theirs = content();
            forget(tree, file);
            forget(other.tree(), file);
            device.write(file, mine);
            other.write(file, theirs);
            trace("both edit \"" + file + "\": " + device.name() + " \"" + mine + "\", " + other.name() + " \""
                  + theirs + "\"");
            ledger.insert(mine);
            ledger.insert(theirs);
            ++operations;
            return;
        }
        }
    }

    /// The round's passes: in turn, at the same time (either one held after its scan), or one
    /// killed after its scan.
    void passes()
    {
        Device &first = chance(50) ? *a : *b;
        Device &second = &first == a.get() ? *b : *a;
        switch (pick(4)) {
        case 0:
            trace("pass " + first.name() + ", then " + second.name());
            first.pass();
            second.pass();
            return;
        case 1:
        case 2:
            trace("passes at once: " + first.name() + " held after its scan, " + second.name() + " meanwhile");
            passesAtOnce(first, second, "/sapi/media", "get-storage-space", "GET");
            return;
        default: {
            trace(first.name() + " killed after its scan, then pass " + second.name());
            const int64_t hold = service.holdReply("/sapi/media", "get-storage-space", "GET");
            first.start();
            reachesHold(first, hold);
            first.kill();
            service.releaseHold(hold);
            service.clearFaults();
            second.pass();
            return;
        }
        }
    }

    void checkSettled(int round)
    {
        trace("settle");
        ASSERT_NO_FATAL_FAILURE(settle(("round " + std::to_string(round)).c_str(), 6));
        const ServerListing server = listServer(service);
        ASSERT_TRUE(server.clashes.empty()) << "two server items at " << server.clashes.front();
        EXPECT_EQ(synced(a->tree()), server.tree) << a->name() << " against the server";
        EXPECT_EQ(synced(b->tree()), server.tree) << b->name() << " against the server";
        std::set<std::string> present;
        for (const auto &[path, bytes] : server.tree) {
            EXPECT_FALSE(isExcluded(path)) << "an excluded item reached the server: " << path;
            present.insert(bytes);
        }
        for (const std::string &bytes : ledger)
            EXPECT_TRUE(present.count(bytes)) << "content lost: " << bytes;
        // Conflict copies and restored items are as good as written: whatever is there now
        // is what a user would see and work on.
        ledger = present;
    }
};

} // namespace

TEST_P(RandomTwoDeviceTest, BothDevicesAndTheServerAgreeAndLoseNothing)
{
    const int seed = GetParam();
    random.seed(static_cast<std::mt19937::result_type>(seed));
    // Server times that follow the work, not the machine's speed: a seed replays alike.
    service.control("clock", {{"start", int64_t(2000000000000)}, {"step", 1000}});
    SCOPED_TRACE("seed " + std::to_string(seed) + " (replay: TWO_DEVICE_SEEDS=" + std::to_string(seed) + ")");
    ASSERT_NO_FATAL_FAILURE(startSynced({{"Dir/", ""}, {"Dir/a.txt", "w0.a:seed"}, {"b c.txt", "w0.b:seed"}}));
    ledger = {"w0.a:seed", "w0.b:seed"};

    const int rounds = roundsToRun();
    int round = 1;
    for (; round <= rounds && !HasFailure(); ++round) {
        trace("round " + std::to_string(round));
        for (int op = 0; op < kOpsPerRound; ++op)
            operate(chance(50) ? *a : *b);
        passes();
        if (tracing()) {
            for (Device *d : {a.get(), b.get()})
                for (const auto &[path, bytes] : d->tree())
                    trace("   tree " + d->name() + " " + path + " = " + bytes);
            for (const auto &[path, bytes] : listServer(service).tree)
                trace("   tree server " + path + " = " + bytes);
        }
        if (round % kRoundsPerSettle == 0 || round == rounds)
            ASSERT_NO_FATAL_FAILURE(checkSettled(round));
    }
    std::cout << "seed " << seed << ": " << operations << " operations in " << round - 1 << " rounds\n";
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomTwoDeviceTest, ::testing::ValuesIn(seedsToRun()),
                         [](const ::testing::TestParamInfo<int> &info) { return "seed" + std::to_string(info.param); });
