// The report engine library's functions, looked up by these names: each
// with its C result and parameter types. Texts are 0-terminated UTF-8; a job
// handle and a window handle are 32-bit. The list serves both the binding
// and any library that supplies the engine.
#ifndef CORVANTA_PRINT_REPORTENGINEABI_H
#define CORVANTA_PRINT_REPORTENGINEABI_H

#include "comrt/types.h"

// X(name, result, (parameters))
#define CORVANTA_REPORT_ENGINE_FUNCTIONS(X)                                                    \
  X(LlGetVersion, LONG, (LONG item))                                                           \
  X(LlJobOpen, LONG, (LONG language))                                                          \
  X(LlJobClose, void, (LONG job))                                                              \
  X(LlSetOption, LONG, (LONG job, LONG option, LONG value))                                    \
  X(LlSetOptionStringA, LONG, (LONG job, LONG option, const char* value))                      \
  X(LlSelectFileDlgTitleExA, LONG,                                                             \
    (LONG job, HWND parent, const char* title, LONG type, char* buffer, LONG bufferSize,       \
     void* reserved))                                                                          \
  X(LlDefineVariableStart, LONG, (LONG job))                                                   \
  X(LlDefineFieldStart, LONG, (LONG job))                                                      \
  X(LlDefineVariableA, LONG, (LONG job, const char* name, const char* value))                  \
  X(LlDefineFieldA, LONG, (LONG job, const char* name, const char* value))                     \
  X(LlDefineFieldExtA, LONG,                                                                   \
    (LONG job, const char* name, const char* value, LONG fieldType, void* handler))            \
  X(LlDefineLayoutA, LONG,                                                                     \
    (LONG job, HWND parent, const char* title, LONG type, const char* project))                \
  X(LlPrintGetOptionStringA, LONG, (LONG job, LONG option, char* buffer, LONG bufferSize))     \
  X(LlPrintSetOptionStringA, LONG, (LONG job, LONG option, const char* value))                 \
  X(LlPrintWithBoxStartA, LONG,                                                                \
    (LONG job, LONG type, const char* project, LONG destination, LONG boxType, HWND parent,    \
     const char* title))                                                                       \
  X(LlPrintSetOption, LONG, (LONG job, LONG option, LONG value))                               \
  X(LlPrintGetOption, LONG, (LONG job, LONG option))                                           \
  X(LlPrintOptionsDialogA, LONG, (LONG job, HWND parent, const char* title))                   \
  X(LlPrintGetPrinterInfoA, LONG,                                                              \
    (LONG job, char* printer, LONG printerSize, char* port, LONG portSize))                    \
  X(LlPrintSetBoxTextA, LONG, (LONG job, const char* text, LONG percent))                      \
  X(LlPrint, LONG, (LONG job))                                                                 \
  X(LlPrintFields, LONG, (LONG job))                                                           \
  X(LlPrintEnableObjectA, LONG, (LONG job, const char* object, LONG enable))                   \
  X(LlPrintGetRemainingItemsPerTableA, LONG, (LONG job, const char* table))                    \
  X(LlPrintGetCurrentPage, LONG, (LONG job))                                                   \
  X(LlPrintFieldsEnd, LONG, (LONG job))                                                        \
  X(LlPrintEnd, LONG, (LONG job, LONG flag))                                                   \
  X(LlPreviewDisplayA, LONG, (LONG job, const char* project, const char* folder, HWND parent)) \
  X(LlPreviewDeleteFilesA, LONG, (LONG job, const char* project, const char* folder))

// Exported from the library that defines them, whatever its default
// visibility.
#define CORVANTA_REPORT_ENGINE_DECLARE(name, result, parameters) \
  __attribute__((visibility("default"))) result name parameters;
extern "C" {
// Expands the list into plain declarations, for example LlPrintEnd taking two LONG values and
// returning a LONG. The binding takes its pointer types from these declarations, so a signature
// changed in the list changes the pointer and its checked calls together, but nothing compares it
// with the library actually loaded. C linkage keeps the names unmangled, which the lookup by name
// depends on. Declaring a function does not by itself require it at link time. Each entry added to
// the list also becomes a condition for binding, because Bind refuses a library that lacks even
// one of them.
CORVANTA_REPORT_ENGINE_FUNCTIONS(CORVANTA_REPORT_ENGINE_DECLARE)
}
#undef CORVANTA_REPORT_ENGINE_DECLARE

#endif
