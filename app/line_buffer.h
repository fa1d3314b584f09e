// Converted lines on their way out. A buffer only ever holds whole lines, and
// hands them on when the next line may not fit: so where its lines go out is
// fixed by the lines alone, whoever converts them.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "app/storage.h"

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
  Storage data;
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

  // Writes the whole lines of `first` and then those of `second` as Write
  // writes them in one place; by default, where a writer has no gathered
  // write, by joining them into one place.
  virtual void WriteGathered(std::string_view first, std::string_view second);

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

// Lines taken from batches (see AppendLines) that have not gone out yet,
// left where they were converted: in the storage of the batch they came in,
// which is kept here in place of storage of the same size given back.
struct PendingLines {
  Storage storage;
  std::size_t capacity = 0;  // a batch's size: as large as the writer's buffer or larger
  const char* start = nullptr;
  std::size_t size = 0;
};

// Takes the whole lines that fill `size` bytes of `filled`, a batch's storage
// of pending.capacity bytes converted elsewhere, as though each had gone into
// the writer's empty buffer through DrainIfFull: they go out at the same
// points, in the same writes. Each write goes from where the bytes are,
// the pending lines gathered with the batch's; the batch's lines after the
// last such point stay pending, and `filled` gets the pending lines' old
// storage in exchange. Only lines that join pending lines short of a
// point are copied.
void AppendLines(LineWriter& writer, PendingLines& pending, Storage& filled, std::size_t size);

// Moves the pending lines into the writer's empty buffer, where they go on as
// the buffer's own: the buffer takes their storage, with the same limit, and
// gives its own in exchange, so that no page of it is touched for the first
// time at the end of the run.
void KeepPending(LineWriter& writer, PendingLines& pending);

}  // namespace binconv
