// Feeds any byte string as a makefile image to the scan that runs ahead of
// the walk. The image sits in a buffer exactly as long as it is, so a read
// past it is reported; every path it hands out must be a whole path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "make/file_lookup.h"
#include "make/rule_paths.h"

namespace {

bool check_path(const char* path, ULONG rule, void* context) {
    auto size = *static_cast<ULONG*>(context);
    std::size_t length = strnlen(path, path_buffer_size);
    if (length == 0 || length >= path_buffer_size || rule >= size) {
        std::abort();
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto image = std::make_unique<char[]>(size);
    std::memcpy(image.get(), data, size);
    auto length = static_cast<ULONG>(size);
    scan_rule_paths(image.get(), length, "C:\\WORK", check_path, &length);
    return 0;
}
