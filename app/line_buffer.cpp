#include "app/line_buffer.h"

#include <cstring>

#include "convert/convert.h"

namespace binconv {

void AllocateLines(LineBuffer& buffer, std::size_t size, LineDrain& drain) {
  buffer.data = std::make_unique_for_overwrite<char[]>(size);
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

void DrainLines(LineBuffer& buffer) {
  if (buffer.next != buffer.data.get()) buffer.drain->Drain(buffer);
}

void AppendLines(LineWriter& writer, const char* data, std::size_t size) {
  LineBuffer& buffer = writer.lines;
  while (size > 0) {
    // Lines go in while the buffer is short of its limit: up to the end of
    // the line that holds the last byte before it.
    auto room = static_cast<std::size_t>(buffer.limit - DrainIfFull(buffer));
    std::size_t take = size;
    if (room < size) {
      auto lf = static_cast<const char*>(std::memchr(data + room - 1, '\n', size - room + 1));
      take = static_cast<std::size_t>(lf - data) + 1;
    }
    if (buffer.next == buffer.data.get() && take < size) {
      writer.Write(data, take);
    } else {
      std::memcpy(buffer.next, data, take);
      buffer.next += take;
    }
    data += take;
    size -= take;
  }
}

}  // namespace binconv
