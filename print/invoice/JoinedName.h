// A print variable's or field's name made of pieces (a block's prefix and
// a field's own name, a stem, a family's suffix and a tail), put together
// on the stack; a name longer than the form's own goes to the heap. The
// name lives as long as the object.
#ifndef CORVANTA_PRINT_JOINEDNAME_H
#define CORVANTA_PRINT_JOINEDNAME_H

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

class JoinedName {
 public:
  JoinedName(std::initializer_list<std::u16string_view> pieces) {
    std::size_t size = 0;
    for (const std::u16string_view piece : pieces) size += piece.size();
    if (size > kRoom) {
      m_long.reserve(size);
      for (const std::u16string_view piece : pieces) m_long.append(piece);
      m_name = m_long;
      return;
    }
    char16_t* out = m_text;
    for (const std::u16string_view piece : pieces) out = std::copy(piece.begin(), piece.end(), out);
    m_name = std::u16string_view(m_text, size);
  }
  JoinedName(const JoinedName&) = delete;
  JoinedName& operator=(const JoinedName&) = delete;

  operator std::u16string_view() const { return m_name; }

 private:
  static constexpr std::size_t kRoom = 48;
  char16_t m_text[kRoom];
  std::u16string m_long;
  std::u16string_view m_name;
};

#endif
