// The bases made from a description: VtableOnly answers E_NOTIMPL in the
// IDispatch part and the reserved slots only, NotImplemented in every
// method; neither moves a slot.
#include <gtest/gtest.h>

#include "dispatch/probe.hpp"

namespace {

// Calls slot n of obj's vtable, as a caller by slot does.
template <class... Args>
HRESULT CallSlot(void* obj, unsigned slot, Args... args) {
  using Fn = HRESULT (*)(void*, Args...);
  void** vtable = *static_cast<void***>(obj);
  return reinterpret_cast<Fn>(vtable[slot])(obj, args...);
}

template <class Base>
struct Counted : Base {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// Only the methods a caller uses; the rest comes from the description.
struct SlotsObject : Counted<comrt::VtableOnly<IProbeSlotsEx>> {
  LONG value = 0;
  HRESULT STDMETHODCALLTYPE Get(LONG* pValue) override {
    *pValue = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Put(LONG v) override {
    value = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Twice(LONG v, LONG* pResult) override {
    *pResult = 2 * v;
    return S_OK;
  }
};

// A fake that plays one method of a dual interface built on another.
struct TwiceOnly : Counted<comrt::NotImplemented<IProbeEx>> {
  HRESULT STDMETHODCALLTYPE Twice(LONG v, LONG* pResult) override {
    *pResult = 2 * v;
    return S_OK;
  }
};

}  // namespace

TEST(StubBases, VtableOnlyAnswersReservedSlotsAndDispatchAlone) {
  static_assert(IProbeSlots::vtbl_slot::Get == 7 && IProbeSlots::vtbl_slot::Reserved8 == 8 &&
                IProbeSlots::vtbl_slot::Put == 10);
  static_assert(IProbeSlotsEx::vtbl_slot::Reserved11 == 11 &&
                IProbeSlotsEx::vtbl_slot::Twice == 12);
  SlotsObject object;
  IProbeSlotsEx* p = &object;
  EXPECT_EQ(comrt::vtbl_mismatches(static_cast<IProbeSlots*>(p)), 0u);
  EXPECT_EQ(comrt::vtbl_mismatches(p), 0u);
  for (unsigned slot : {8u, 9u, 11u}) EXPECT_EQ(CallSlot(p, slot), E_NOTIMPL) << slot;
  UINT count = 7;
  EXPECT_EQ(p->GetTypeInfoCount(&count), E_NOTIMPL);
  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(u"Get");
  EXPECT_EQ(p->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), E_NOTIMPL);
  EXPECT_EQ(CallSlot(p, 10, LONG{41}), S_OK);
  LONG value = 0;
  EXPECT_EQ(CallSlot(p, 7, &value), S_OK);
  EXPECT_EQ(value, 41);
  EXPECT_EQ(CallSlot(p, 12, LONG{4}, &value), S_OK);
  EXPECT_EQ(value, 8);
}

TEST(StubBases, NotImplementedAnswersEveryMethodButThoseOverridden) {
  TwiceOnly fake;
  IProbeEx* p = &fake;
  EXPECT_EQ(comrt::vtbl_mismatches(p), 0u);
  BSTR text = nullptr;
  EXPECT_EQ(p->get_Name(&text), E_NOTIMPL);
  EXPECT_EQ(p->put_Name(nullptr), E_NOTIMPL);
  EXPECT_EQ(p->Nothing(), E_NOTIMPL);
  UINT count = 0;
  EXPECT_EQ(p->GetTypeInfoCount(&count), E_NOTIMPL);
  LONG twice = 0;
  EXPECT_EQ(p->Twice(21, &twice), S_OK);
  EXPECT_EQ(twice, 42);
}
