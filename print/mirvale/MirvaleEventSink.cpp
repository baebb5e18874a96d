/*
 * Wraps a callback in a counted COM object that the control calls through IDispatch; a null
 * description arrives as an empty text, SysStringLen of null being 0.
 */
#include "print/mirvale/MirvaleEventSink.h"

IDispatch* MirvaleEventSink::Create(Handler handler) {
  CComObject<MirvaleEventSink>* sink = nullptr;
  if (FAILED(CComObject<MirvaleEventSink>::CreateInstance(&sink))) return nullptr;
  sink->m_handler = std::move(handler);
  sink->AddRef();
  return static_cast<IDispatch*>(sink);
}

HRESULT STDMETHODCALLTYPE MirvaleEventSink::Error(SHORT number, BSTR description) {
  if (m_handler) {
    m_handler(number, std::u16string(description ? description : u"", SysStringLen(description)));
  }
  return S_OK;
}
