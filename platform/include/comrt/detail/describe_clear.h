/* Removes the description vocabulary after the last pass, so IN, OUT and
 * RETVAL mean again what they meant before. No include guard on purpose. */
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
#pragma pop_macro("IN")
#pragma pop_macro("OUT")
#pragma pop_macro("RETVAL")
#undef COMRT_DESCRIPTION
