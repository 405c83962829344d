#include "platform/dos/mapped_pages.h"

#include <sys/mman.h>

void* fresh_pages(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void* reserved_pages(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void release_pages(void* p, std::size_t bytes) {
    madvise(p, bytes, MADV_DONTNEED);
}

void give_back_pages(void* p, std::size_t bytes) {
    if (p != nullptr) {
        munmap(p, bytes);
    }
}
