#include "model/TextArgument.h"

#include <new>
#include <string>

#include "comrt/codepage.h"
#include "comrt/oleauto.h"

CBstrEx TextArgument(BSTR text) {
  if (text == nullptr) return CBstrEx(std::u16string_view(u""));
  const std::u16string_view given(text, SysStringLen(text));
  return CBstrEx(std::u16string_view(comrt::from_ansi(comrt::to_ansi(given))));
}

CBstrEx GivenArgument(BSTR text) { return CBstrEx(text, true); }

BSTR CopyOut(const CBstrEx& text) {
  const std::u16string_view view = text.View();
  BSTR copy = SysAllocStringLen(view.data(), static_cast<UINT>(view.size()));
  if (copy == nullptr) throw std::bad_alloc();
  return copy;
}
