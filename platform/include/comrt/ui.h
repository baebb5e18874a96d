/* Message boxes, window handles and the user-interface thread. Plain C.
 *
 * Every message box of the system goes through one hook: a real box where a
 * screen exists, a line on standard error in batch runs, a capture in tests. */
#ifndef COMRT_UI_H
#define COMRT_UI_H

#include "comrt/types.h"

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0u
#define MB_DEFBUTTON2 0x00000100u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

/* A hook sees every message box: UTF-16 text and caption (never null) and the
 * MB_ flags; it returns the button that was chosen. */
typedef INT(STDMETHODCALLTYPE* COMRT_MESSAGEBOX_HOOK)(void* context, HWND owner, LPCWSTR text,
                                                      LPCWSTR caption, UINT type);

COMRT_BEGIN_C
/* Text in UTF-8 (the A form) or UTF-16. */
COMRT_API INT MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
COMRT_API INT MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
COMRT_API BOOL MessageBeep(UINT uType);

/* Installs a hook (null restores the default); returns the previous one. */
COMRT_API COMRT_MESSAGEBOX_HOOK comrt_SetMessageBoxHook(COMRT_MESSAGEBOX_HOOK hook, void* context,
                                                        void** previous_context);
/* In batch mode message boxes go to standard error and answer with their
 * default button, even where a screen exists. Also switched on by the
 * environment variable CORVANTA_BATCH=1. */
COMRT_API void comrt_SetBatchMode(BOOL batch);
COMRT_API BOOL comrt_IsBatchMode(void);

/* Window handles: 32-bit numbers that stand for the program's windows. */
COMRT_API BOOL IsWindow(HWND hWnd);
COMRT_END_C

#endif
