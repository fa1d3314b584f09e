// Converted lines on their way out. A buffer only ever holds whole lines, and
// hands them on when the next line may not fit: so where its lines go out is
// fixed by the lines alone, whoever converts them.
#pragma once

#include <cstddef>
#include <memory>

namespace binconv {

// Where a buffer's lines go: the output file, or a worker's queue.
class LineDrain {
 public:
  // Takes whole lines; raises what a failed write raises.
  virtual void Take(const char* data, std::size_t size) = 0;

 protected:
  ~LineDrain() = default;
};

struct LineBuffer {
  std::unique_ptr<char[]> data;
  char* next = nullptr;   // where the next line goes
  char* limit = nullptr;  // past it a line may not fit: drain first
  LineDrain* drain = nullptr;
};

// Raises std::bad_alloc when memory is short.
void AllocateLines(LineBuffer& buffer, std::size_t size, LineDrain& drain);

// Hands the buffered lines to the drain; the buffer is empty after, even
// when the drain raises.
void DrainLines(LineBuffer& buffer);

// Room for one more converted line (LineRoom bytes), draining first when
// needed.
inline char* OutputRoom(LineBuffer& buffer) {
  if (buffer.next >= buffer.limit) DrainLines(buffer);
  return buffer.next;
}

// Takes whole lines converted elsewhere as though each had gone in through
// OutputRoom: the drain gets them at the same points. A stretch that would
// go out whole from an empty buffer goes to the drain without a copy.
void AppendLines(LineBuffer& buffer, const char* data, std::size_t size);

}  // namespace binconv
