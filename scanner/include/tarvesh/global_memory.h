// Movable global memory handles, the currency in which the control and the
// source managers hand blocks to each other (capability containers, native
// images). Every module that includes this header allocates from the same
// process heap, so a handle allocated by a source manager can be freed by the
// control and vice versa. A handle records its size, so a reader can check a
// block against what it really holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Optional observer of every allocation (+1) and release (-1) of a handle,
// for tools that check handles are not leaked; absent in normal use.
extern "C" __attribute__((weak, visibility("default"))) void tarvesh_gmem_observe(void *handle, size_t size,
                                                                                  int event);

namespace tarvesh::gmem {

using Handle = void *;

namespace detail {
constexpr uint64_t kMagic = 0x544152564d454d31ull; // "TARVMEM1"

struct alignas(16) Block {
    uint64_t magic;
    size_t size;
    uint32_t locks;
};

inline Block *block(Handle h) {
    auto *b = static_cast<Block *>(h);
    return (b != nullptr && b->magic == kMagic) ? b : nullptr;
}
} // namespace detail

// Allocates a zero-filled block of `size` bytes; null when memory runs out.
inline Handle globalAlloc(size_t size) {
    if (size > SIZE_MAX - sizeof(detail::Block))
        return nullptr;
    auto *b = static_cast<detail::Block *>(std::calloc(1, sizeof(detail::Block) + size));
    if (b == nullptr)
        return nullptr;
    b->magic = detail::kMagic;
    b->size = size;
    if (&tarvesh_gmem_observe != nullptr)
        tarvesh_gmem_observe(b, size, +1);
    return b;
}

// Pointer to the block's bytes, or null for a handle that is not ours.
inline void *globalLock(Handle h) {
    detail::Block *b = detail::block(h);
    if (b == nullptr)
        return nullptr;
    ++b->locks;
    return reinterpret_cast<unsigned char *>(b) + sizeof(detail::Block);
}

// True while the block is still locked after this call.
inline bool globalUnlock(Handle h) {
    detail::Block *b = detail::block(h);
    if (b == nullptr || b->locks == 0)
        return false;
    return --b->locks != 0;
}

inline size_t globalSize(Handle h) {
    detail::Block *b = detail::block(h);
    return b == nullptr ? 0 : b->size;
}

// Null on success; the handle itself when it was not a valid block.
inline Handle globalFree(Handle h) {
    detail::Block *b = detail::block(h);
    if (b == nullptr)
        return h;
    b->magic = 0;
    if (&tarvesh_gmem_observe != nullptr)
        tarvesh_gmem_observe(b, b->size, -1);
    std::free(b);
    return nullptr;
}

// A block holding a copy of size bytes at data; null when memory runs out.
inline Handle globalAllocCopy(const void *data, size_t size) {
    Handle h = globalAlloc(size);
    if (h != nullptr && size > 0) {
        std::memcpy(globalLock(h), data, size);
        globalUnlock(h);
    }
    return h;
}

} // namespace tarvesh::gmem
