// The receiver of the control's error event (DISPID -608): hands the error
// number and description to a callback (the document base records them).
#ifndef CORVANTA_PRINT_MIRVALEEVENTSINK_H
#define CORVANTA_PRINT_MIRVALEEVENTSINK_H

#include <functional>
#include <string>

#include "LayoutEngine_dispatch.hpp"
#include "comrt/atl.hpp"

class MirvaleEventSink : public CComObjectRootEx<CComSingleThreadModel>,
                         public comrt::IDispatchImpl<MirvaleEventSink, IMirvaleEvents> {
 public:
  using Handler = std::function<void(SHORT number, const std::u16string& description)>;

  BEGIN_COM_MAP(MirvaleEventSink)
  COM_INTERFACE_ENTRY(IMirvaleEvents)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // A new sink with one reference, or null.
  static IDispatch* Create(Handler handler);

  HRESULT STDMETHODCALLTYPE Error(SHORT number, BSTR description) override;

 private:
  Handler m_handler;
};

#endif
