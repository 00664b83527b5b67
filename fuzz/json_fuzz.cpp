// The JSON engine: whatever parses prints, and the printed text parses to a tree that prints the
// same text again.

#include "FuzzSupport.h"

#include "utils/cJSON.h"

#include <cstdlib>
#include <memory>

namespace {

struct TreeFree { void operator()(cJSON *item) const { cJSON_Delete(item); } };
using Tree = std::unique_ptr<cJSON, TreeFree>;

std::string print(const cJSON *item)
{
    char *printed = cJSON_PrintUnformatted(item);
    FUZZ_CHECK(printed != nullptr);
    std::string out(printed);
    std::free(printed);
    return out;
}

} // namespace

FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input = fuzz::text(data, size); // zero-terminated copy
    const Tree tree(cJSON_Parse(input.c_str()));
    if (!tree)
        return 0;
    // The parser stops at the first value; a nul inside the input ends the text.
    const std::string first = print(tree.get());
    const Tree again(cJSON_Parse(first.c_str()));
    FUZZ_CHECK(again != nullptr);
    FUZZ_CHECK(print(again.get()) == first);
    FUZZ_CHECK(cJSON_GetArraySize(again.get()) == cJSON_GetArraySize(tree.get()));
    return 0;
}
