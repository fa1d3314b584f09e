/*
 * Hands out buffers, either singly from the heap or cut one after another from mappings of large
 * pages. Each mapping counts its holders: Cut raises the count, a cut's deleter and ~Pages lower
 * it through Drop, and the last one out unmaps the pages. Cuts may be released on any thread, but
 * Cut itself changes unguarded members, so one thread at a time may call it.
 */
#include "app/storage.h"

#include <atomic>
#include <new>

#include "app/platform.h"

#ifdef BINCONV_ASAN
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(at, size) ((void)(at), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(at, size) ((void)(at), (void)(size))
#endif

namespace binconv {

struct PageMapping {
  char* pages;
  std::size_t size;
  std::atomic<std::size_t> holders;  // its cuts in use, and the Pages cutting from it
};

namespace {

#ifdef BINCONV_ASAN
constexpr std::size_t Gap = 64;
#else
constexpr std::size_t Gap = 0;  // with no gap, four batches fill a large page
#endif
constexpr std::size_t CacheLine = 64;

constexpr std::size_t RoundUp(std::size_t size, std::size_t unit) {
  return (size + unit - 1) / unit * unit;
}

void Drop(PageMapping* mapping) noexcept {
  // Acquire-release order makes every holder's last use of the pages come before the unmapping.
  if (mapping->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    ASAN_UNPOISON_MEMORY_REGION(mapping->pages,
                                mapping->size);  // for whatever is mapped there next
    platform::UnmapPages(mapping->pages, mapping->size);
    delete mapping;
  }
}

}  // namespace

void StorageRelease::operator()(char* bytes) const noexcept {
  if (mapping)
    Drop(mapping);
  else
    delete[] bytes;
}

Storage HeapStorage(std::size_t size) { return Storage(new char[size]); }

Pages::~Pages() {
  if (mapping_) Drop(mapping_);
}

Storage Pages::Cut(std::size_t size) {
  // With no gap, 131073 bytes take 131136, so the next cut starts on a cache line too.
  const std::size_t taken = RoundUp(size, CacheLine) + Gap;
  if (!mapping_ || mapping_->size - used_ < taken) {
    const std::size_t mapped = RoundUp(taken, platform::LargePage);
    char* pages = platform::MapPages(mapped);
    if (!pages) throw std::bad_alloc();
    // Must not throw, as the new pages have no owner yet; the count of 1 is this Pages' own hold.
    auto* mapping = new (std::nothrow) PageMapping{pages, mapped, 1};
    if (!mapping) {
      platform::UnmapPages(pages, mapped);
      throw std::bad_alloc();
    }
    ASAN_POISON_MEMORY_REGION(pages, mapped);
    // Only now that nothing can fail is the old mapping let go; its cuts keep it alive.
    if (mapping_) Drop(mapping_);
    mapping_ = mapping;
    used_ = 0;
  }
  char* cut = mapping_->pages + used_;
  used_ += taken;
  // Relaxed is enough, since this Pages' hold keeps the count above zero.
  mapping_->holders.fetch_add(1, std::memory_order_relaxed);
  ASAN_UNPOISON_MEMORY_REGION(cut, size);
  return Storage(cut, StorageRelease{mapping_});
}

}  // namespace binconv
