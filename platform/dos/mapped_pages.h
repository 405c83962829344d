// Memory straight from the system, outside the heap and the private arena:
// zeroed pages for a table that is given back whole, address room that takes
// memory only where it is written, and pages whose memory is given back while
// their addresses stay. Pages are readable and writable, never executable.
#pragma once

#include <cstddef>

// bytes of zeroed pages, or null when the system refuses them.
void* fresh_pages(std::size_t bytes);
// Room for bytes whose memory is taken only where it is written (no swap is
// set aside for it); null when the system refuses the room.
void* reserved_pages(std::size_t bytes);
// Gives back the memory of the whole pages in bytes from p, which must be
// page aligned; they stay usable and read as zeros.
void release_pages(void* p, std::size_t bytes);
// Unmaps what fresh_pages or reserved_pages gave; nothing for null.
void give_back_pages(void* p, std::size_t bytes);
