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

void DrainLines(LineBuffer& buffer) {
  const char* data = buffer.data.get();
  auto size = static_cast<std::size_t>(buffer.next - data);
  if (size == 0) return;
  buffer.next = buffer.data.get();
  buffer.drain->Take(data, size);
}

void AppendLines(LineBuffer& buffer, const char* data, std::size_t size) {
  while (size > 0) {
    // Lines go in while the buffer is short of its limit: up to the end of
    // the line that holds the last byte before it.
    auto room = static_cast<std::size_t>(buffer.limit - OutputRoom(buffer));
    std::size_t take = size;
    if (room < size) {
      auto lf = static_cast<const char*>(std::memchr(data + room - 1, '\n', size - room + 1));
      take = static_cast<std::size_t>(lf - data) + 1;
    }
    if (buffer.next == buffer.data.get() && take < size) {
      buffer.drain->Take(data, take);
    } else {
      std::memcpy(buffer.next, data, take);
      buffer.next += take;
    }
    data += take;
    size -= take;
  }
}

}  // namespace binconv
