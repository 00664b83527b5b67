// Stand-in for the outside contact-sync program. It syncs nothing: with "--refresh" it reports
// a successful contacts pass (status 1) and exits; any other arguments give status 2 (generic
// error). $NEMBRIK_CONTACT_SYNC_EXIT, when set to a number, replaces the status of a refresh;
// $NEMBRIK_CONTACT_SYNC_RECORD, when set, names a file to which each start appends its
// arguments as one line.

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

const int kSuccess = 1;
const int kGenericError = 2;

} // namespace

int main(int argc, char **argv)
{
    if (const char *record = std::getenv("NEMBRIK_CONTACT_SYNC_RECORD"); record && *record) {
        std::ofstream out(record, std::ios::app);
        for (int i = 1; i < argc; ++i)
            out << (i > 1 ? " " : "") << argv[i];
        out << '\n';
    }
    if (argc != 2 || std::strcmp(argv[1], "--refresh") != 0) {
        std::cerr << "usage: " << argv[0] << " --refresh\n";
        return kGenericError;
    }
    if (const char *code = std::getenv("NEMBRIK_CONTACT_SYNC_EXIT"); code && *code) {
        char *end = nullptr;
        const long value = std::strtol(code, &end, 10);
        if (*end == '\0' && value >= 0 && value <= 255)
            return static_cast<int>(value);
    }
    return kSuccess;
}
