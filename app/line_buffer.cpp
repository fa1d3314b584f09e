#include "app/line_buffer.h"

#include <cstring>
#include <string>
#include <utility>

#include "convert/convert.h"

namespace binconv {

void AllocateLines(LineBuffer& buffer, std::size_t size, LineDrain& drain) {
  buffer.data = HeapStorage(size);
  buffer.next = buffer.data.get();
  buffer.limit = buffer.next + size - LineRoom;
  buffer.drain = &drain;
}

std::string_view RemoveLines(LineBuffer& buffer) {
  std::string_view lines(buffer.data.get(),
                         static_cast<std::size_t>(buffer.next - buffer.data.get()));
  buffer.next = buffer.data.get();
  return lines;
}

void LineWriter::Drain(LineBuffer& full) {
  std::string_view taken = RemoveLines(full);
  Write(taken.data(), taken.size());
}

void LineWriter::WriteGathered(std::string_view first, std::string_view second) {
  std::string joined;
  joined.reserve(first.size() + second.size());
  joined.append(first).append(second);
  Write(joined.data(), joined.size());
}

void DrainLines(LineBuffer& buffer) {
  if (buffer.next != buffer.data.get()) buffer.drain->Drain(buffer);
}

namespace {

// The pending lines, out of `pending` before they are written, as a
// buffer's are before its drain.
std::string_view TakePending(PendingLines& pending) {
  return {pending.start, std::exchange(pending.size, 0)};
}

// Copies lines after the pending ones, moving those to the storage's start
// first where the storage ends too soon.
void Join(PendingLines& pending, const char* data, std::size_t size) {
  char* storage = pending.storage.get();
  if (pending.start + pending.size + size > storage + pending.capacity) {
    std::memmove(storage, pending.start, pending.size);
    pending.start = storage;
  }
  std::memcpy(storage + (pending.start - storage) + pending.size, data, size);
  pending.size += size;
}

}  // namespace

void AppendLines(LineWriter& writer, PendingLines& pending, Storage& filled, std::size_t size) {
  const auto limit = static_cast<std::size_t>(writer.lines.limit - writer.lines.data.get());
  const char* data = filled.get();
  while (size > 0) {
    if (pending.size >= limit) {
      std::string_view full = TakePending(pending);
      writer.Write(full.data(), full.size());
    }
    // Lines go in while the buffer would be short of its limit: up to the
    // end of the line that holds the last byte before it.
    std::size_t room = limit - pending.size;
    std::size_t take = size;
    if (room < size) {
      auto lf = static_cast<const char*>(std::memchr(data + room - 1, '\n', size - room + 1));
      take = static_cast<std::size_t>(lf - data) + 1;
    }
    if (take < size) {
      std::string_view first = TakePending(pending);
      if (first.empty())
        writer.Write(data, take);
      else
        writer.WriteGathered(first, {data, take});
    } else if (pending.size == 0) {
      pending.storage.swap(filled);
      pending.start = data;
      pending.size = take;
    } else {
      Join(pending, data, take);
    }
    data += take;
    size -= take;
  }
}

void KeepPending(LineWriter& writer, PendingLines& pending) {
  std::string_view lines = TakePending(pending);
  if (lines.empty()) return;  // with no storage of its lines, maybe
  LineBuffer& buffer = writer.lines;
  const std::ptrdiff_t limit = buffer.limit - buffer.data.get();
  std::memmove(pending.storage.get(), lines.data(), lines.size());
  buffer.data.swap(pending.storage);
  buffer.next = buffer.data.get() + lines.size();
  buffer.limit = buffer.data.get() + limit;
}

}  // namespace binconv
