// The interface and identifiers of the tiny in-process server the COM
// runtime tests load.
#ifndef CORVANTA_TESTS_PLATFORM_COM_SERVERS_TEST_SERVER_HPP
#define CORVANTA_TESTS_PLATFORM_COM_SERVERS_TEST_SERVER_HPP

#include "comrt/com.h"

// {6E0C4B1A-2F4D-4C8E-9A51-3B7D2E8F1C01}
inline constexpr CLSID CLSID_ComTestObject = {
    0x6E0C4B1A, 0x2F4D, 0x4C8E, {0x9A, 0x51, 0x3B, 0x7D, 0x2E, 0x8F, 0x1C, 0x01}};
// {6E0C4B1A-2F4D-4C8E-9A51-3B7D2E8F1C02}
inline constexpr IID IID_ITestObject = {
    0x6E0C4B1A, 0x2F4D, 0x4C8E, {0x9A, 0x51, 0x3B, 0x7D, 0x2E, 0x8F, 0x1C, 0x02}};

inline constexpr const char* kTestServerProgId = "ComRuntimeTest.Object.1";
// The server counts how often it was loaded into the process here.
inline constexpr const char* kTestServerLoadsVar = "COMRT_TEST_SERVER_LOADS";

struct ITestObject : IUnknown {
  static const IID& iid() noexcept { return IID_ITestObject; }
  virtual HRESULT STDMETHODCALLTYPE Ping(LONG* value) = 0;
  // An address inside the library that made the object.
  virtual HRESULT STDMETHODCALLTYPE Module(void** address) = 0;
};

#endif
