/* Tarvesh scanner control: C interface of libtarvesh.so.
 *
 * A host creates a control, gives it a window (which opens the source
 * manager), sets the transfer mode and the image path, selects a source and
 * acquires. Each image is reported to the ImageDone handler from inside
 * Tarvesh_AcquireImage, on the caller's thread. Strings are UTF-8. */
#ifndef TARVESH_H
#define TARVESH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TARVESH_API __attribute__((visibility("default")))

typedef struct Tarvesh Tarvesh;

/* szFilename: the file written (NULL for a native image); NativeFile: the
 * packed DIB of a native transfer, valid only during the call (else NULL).
 *
 * The handler runs inside Tarvesh_AcquireImage, in the middle of the batch.
 * From there it may:
 *  - read NativeFile, until it returns;
 *  - call Tarvesh_SetImagePath and Tarvesh_SetTransfersMode, which serve the
 *    next Tarvesh_AcquireImage (the batch under way keeps its path and mode);
 *  - install another handler, which receives the images that follow;
 *  - call Tarvesh_ListSources, Tarvesh_FreeString, Tarvesh_AboutBox and
 *    Tarvesh_ShowProperties;
 *  - let go of the control with Tarvesh_DestroyWindow or Tarvesh_Release: the
 *    batch then ends with this image, no further ImageDone is raised, and the
 *    window is destroyed, or the control released, as Tarvesh_AcquireImage
 *    returns. After Tarvesh_Release the host must not use the control again.
 * Tarvesh_AcquireImage and Tarvesh_SelectSource called from a handler do
 * nothing and return 0 and "1"; Tarvesh_Invoke follows the same rules. */
typedef void (*TarveshImageDone)(void *context, const char *szFilename, void *NativeFile);

/* The control's dialogs, shown by the host: the about box and the property page. */
typedef void (*TarveshDialog)(void *context, int32_t dialogId, const char *title, const char *text,
                              const char *button);
#define TARVESH_DIALOG_ABOUT 1
#define TARVESH_DIALOG_PROPERTIES 200

TARVESH_API Tarvesh *Tarvesh_Create(void);
TARVESH_API void Tarvesh_Release(Tarvesh *);
/* Window created: opens the source manager and identifies the default source.
 * 0 on success, -1 when the control already has a window. */
TARVESH_API int32_t Tarvesh_CreateWindow(Tarvesh *, void *parentWindow);
/* Window destroyed: closes the source and the source manager. */
TARVESH_API void Tarvesh_DestroyWindow(Tarvesh *);
TARVESH_API void Tarvesh_SetImageDoneHandler(Tarvesh *, TarveshImageDone, void *context);
TARVESH_API void Tarvesh_SetDialogHandler(Tarvesh *, TarveshDialog, void *context);

/* The methods of the dispatch interface. */
TARVESH_API char *Tarvesh_SelectSource(Tarvesh *, const char *szScanner); /* free with Tarvesh_FreeString */
TARVESH_API int32_t Tarvesh_AcquireImage(Tarvesh *, int32_t nStart);
TARVESH_API int32_t Tarvesh_SetImagePath(Tarvesh *, const char *szPath);
TARVESH_API int32_t Tarvesh_SetTransfersMode(Tarvesh *, int32_t nTransMode);
TARVESH_API void Tarvesh_AboutBox(Tarvesh *);
/* The "Properties" verb: shows the property page. */
TARVESH_API void Tarvesh_ShowProperties(Tarvesh *);
TARVESH_API void Tarvesh_FreeString(char *);

/* Product names of the sources the source manager lists, one per line; NULL
 * when the source manager cannot be opened. Free with Tarvesh_FreeString. */
TARVESH_API char *Tarvesh_ListSources(Tarvesh *);

/* Dispatch by DISPID, for hosts that bind as the type library describes. */
#define TARVESH_DISPID_ABOUTBOX (-552)
#define TARVESH_DISPID_SELECTSOURCE 1
#define TARVESH_DISPID_ACQUIREIMAGE 2
#define TARVESH_DISPID_SETIMAGEPATH 3
#define TARVESH_DISPID_SETTRANSFERSMODE 4
#define TARVESH_DISPID_IMAGEDONE 1 /* of the event interface */

typedef enum TarveshVarType { TARVESH_VT_EMPTY = 0, TARVESH_VT_I4 = 3, TARVESH_VT_STR = 8 } TarveshVarType;

typedef struct TarveshVariant {
    int32_t type; /* TarveshVarType */
    union {
        int32_t i4;
        char *str; /* in a result: owned by the caller, free with Tarvesh_FreeString */
    } value;
} TarveshVariant;

/* Calls the method `dispid` with `argc` arguments. Returns 0 (S_OK),
 * 0x80020003 (member not found), 0x8002000E (bad parameter count),
 * 0x80020005 (type mismatch) or 0x80070057 (invalid argument). */
TARVESH_API int32_t Tarvesh_Invoke(Tarvesh *, int32_t dispid, const TarveshVariant *args, int32_t argc,
                                   TarveshVariant *result);

/* Registration of the control's identity in the per-user registry file
 * ($TARVESH_REGISTRY, else $XDG_CONFIG_HOME/tarvesh/registry.ini, else
 * ~/.config/tarvesh/registry.ini). */
#define TARVESH_S_OK 0
#define TARVESH_S_FALSE 1
#define TARVESH_SELFREG_E_TYPELIB ((int32_t)0x80040200)
#define TARVESH_SELFREG_E_CLASS ((int32_t)0x80040201)
#define TARVESH_CLASS_E_CLASSNOTAVAILABLE ((int32_t)0x80040111)
#define TARVESH_E_POINTER ((int32_t)0x80004003)
#define TARVESH_E_OUTOFMEMORY ((int32_t)0x8007000E)

#define TARVESH_CLSID "{F5F75AB7-51FE-46AE-95F6-2EB550C62464}"
#define TARVESH_PROGID "TARVESH.TarveshCtrl.1"

TARVESH_API int32_t DllRegisterServer(void);
TARVESH_API int32_t DllUnregisterServer(void);
/* Creates a control by its CLSID (braces optional, any case) or ProgID. */
TARVESH_API int32_t DllGetClassObject(const char *clsidOrProgId, Tarvesh **out);
/* TARVESH_S_OK when no control object is alive, TARVESH_S_FALSE otherwise. */
TARVESH_API int32_t DllCanUnloadNow(void);

#ifdef __cplusplus
}
#endif

#endif
