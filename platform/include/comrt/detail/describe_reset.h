/* Sets every word of the description vocabulary to expand to nothing, so a
 * pass of comrt/describe.h or comrt/describe_dispatch.hpp defines only the
 * words it uses. Included once per pass; no include guard on purpose. */
#undef COMRT_INTERFACE
#undef COMRT_DUAL_INTERFACE
#undef COMRT_METHOD
#undef COMRT_RESERVED
#undef COMRT_PROPGET
#undef COMRT_PROPPUT
#undef COMRT_PROPPUTREF
#undef COMRT_END_INTERFACE
#undef COMRT_ENUM
#undef COMRT_ENUM_VALUE
#undef COMRT_END_ENUM
#undef COMRT_COCLASS
#undef COMRT_LIBRARY
#undef COMRT_LIB_INTERFACE
#undef COMRT_LIB_ENUM
#undef COMRT_LIB_COCLASS
#undef COMRT_END_LIBRARY
#undef IN
#undef OUT
#undef RETVAL

#define COMRT_INTERFACE(base, guid, help)
#define COMRT_DUAL_INTERFACE(base, guid, help)
#define COMRT_METHOD(dispid, name, help, ...)
/* A reserved slot is a method without parameters wherever a pass does not
 * tell it apart. */
#define COMRT_RESERVED(dispid, name) COMRT_METHOD(dispid, name, "Not used; answers E_NOTIMPL.")
#define COMRT_PROPGET(dispid, name, help, ...)
#define COMRT_PROPPUT(dispid, name, help, ...)
#define COMRT_PROPPUTREF(dispid, name, help, ...)
#define COMRT_END_INTERFACE
#define COMRT_ENUM(name, help)
#define COMRT_ENUM_VALUE(name, value)
#define COMRT_END_ENUM
#define COMRT_COCLASS(name, guid, help, creatable, default_interface)
#define COMRT_LIBRARY(name, guid, major, minor, help)
#define COMRT_LIB_INTERFACE(name)
#define COMRT_LIB_ENUM(name)
#define COMRT_LIB_COCLASS(name)
#define COMRT_END_LIBRARY
#define IN(type, name) type name
#define OUT(type, name) type name
#define RETVAL(type, name) type name
