// A stand-in for the sync and contact-sync programs, started by the refresh-controller tests.
// Files beside the program's own path (argv[0]) steer it:
//   <argv0>.mode     "exit N": exit with N; "crash": abort; "wait N": wait for <argv0>.release,
//                    then exit with N (killed by SIGTERM meanwhile).
//   <argv0>.calls    every start appends its first argument and a newline.
// With "--cancel" it stands for the cancel request: it creates <argv0>.release and exits 0. A
// present <argv0>.cancelhold makes it wait until that file is gone; a present <argv0>.canceldrop
// is removed and the request dropped (no release), as if the pass had not been listening yet.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

bool exists(const std::string &path)
{
    return static_cast<bool>(std::ifstream(path));
}

void waitFor(const std::string &path, bool present)
{
    while (exists(path) != present)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

int main(int argc, char **argv)
{
    const std::string self = argv[0];
    const std::string argument = argc > 1 ? argv[1] : "";
    std::ofstream(self + ".calls", std::ios::app) << argument << "\n";

    if (argument == "--cancel") {
        waitFor(self + ".cancelhold", false);
        if (exists(self + ".canceldrop")) {
            std::remove((self + ".canceldrop").c_str());
            return 0;
        }
        std::ofstream(self + ".release") << "1";
        return 0;
    }

    std::ifstream modeFile(self + ".mode");
    std::string mode;
    int code = 0;
    modeFile >> mode >> code;
    if (mode == "crash")
        std::abort();
    if (mode == "wait")
        waitFor(self + ".release", true);
    return code;
}
