// Storage for the buffers of lines and of input. The workers' buffers are
// cut from large pages: each of them is filled whole, again and again, and
// where the first touch of a small page costs a fault (several microseconds
// a page in some virtual machines), a large page spares hundreds of them.
// Other storage comes from the heap.
#pragma once

#include <cstddef>
#include <memory>

// A sanitized build poisons what no cut owns: the gaps it leaves after
// each cut, and the pages beyond the last, so that a buffer overrun is
// caught there as on the heap.
#if defined(__SANITIZE_ADDRESS__)
#define BINCONV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BINCONV_ASAN 1
#endif
#endif

namespace binconv {

// Large pages mapped at once, and how many hold them.
struct PageMapping;

// Gives storage back: to the heap, or to its mapping of pages, which goes back
// to the system with the last cut of it.
struct StorageRelease {
  PageMapping* mapping = nullptr;  // none: the heap's

  void operator()(char* bytes) const noexcept;
};

using Storage = std::unique_ptr<char[], StorageRelease>;

// `size` bytes from the heap. Raises std::bad_alloc.
Storage HeapStorage(std::size_t size);

// Cuts storage from mappings of large pages, mapping another where the current
// one has no room left; a cut may outlive its Pages. Cuts start on a
// cache line.
class Pages {
 public:
  Pages() = default;
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;
  ~Pages();

  // `size` bytes. Raises std::bad_alloc where the system has no memory left.
  Storage Cut(std::size_t size);

 private:
  PageMapping* mapping_ = nullptr;  // the mapping it cuts from, which it holds too
  std::size_t used_ = 0;            // its bytes cut
};

}  // namespace binconv
