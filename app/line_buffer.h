// Converted lines on their way out. A buffer only ever holds whole lines, and
// hands them on when the next line may not fit: so where its lines go out is
// fixed by the lines alone, whoever converts them.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace binconv {

struct LineBuffer;

// What becomes of a full buffer's lines: they are written to a file, or a
// worker queues them as a batch and takes an empty one, writing what is due
// and waiting while none is free.
class LineDrain {
 public:
  // Takes the lines of `full` on; it is empty after, even when this raises.
  virtual void Drain(LineBuffer& full) = 0;

 protected:
  ~LineDrain() = default;
};

struct LineBuffer {
  std::unique_ptr<char[]> data;
  char* next = nullptr;   // where the next line goes
  char* limit = nullptr;  // past it a line may not fit: drain first
  LineDrain* drain = nullptr;
};

// The buffer's lines; the buffer is empty after.
std::string_view RemoveLines(LineBuffer& buffer);

// Where lines go out, through a buffer of its own.
class LineWriter : public LineDrain {
 public:
  // Writes whole lines; raises what a failed write raises.
  virtual void Write(const char* data, std::size_t size) = 0;

  void Drain(LineBuffer& full) final;

  LineBuffer lines;

 protected:
  ~LineWriter() = default;
};

// Raises std::bad_alloc when memory is short.
void AllocateLines(LineBuffer& buffer, std::size_t size, LineDrain& drain);

// Hands the buffered lines, if any, to the drain; the buffer is empty after,
// even when the drain raises.
void DrainLines(LineBuffer& buffer);

// Where one more converted line goes (LineRoom bytes). A full buffer is
// drained first: its lines written, or handed on by a worker that may wait.
inline char* DrainIfFull(LineBuffer& buffer) {
  if (buffer.next >= buffer.limit) DrainLines(buffer);
  return buffer.next;
}

// Takes whole lines converted elsewhere into the writer's buffer as though
// each had gone in through DrainIfFull: they go out at the same points. A
// stretch that would go out whole from an empty buffer is written without a
// copy.
void AppendLines(LineWriter& writer, const char* data, std::size_t size);

}  // namespace binconv
