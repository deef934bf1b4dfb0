/* Framewright: the binary conventions of the automation interface (a small COM).
 *
 * Everything a C or C++ client needs to call the component: GUIDs, HRESULTs, BSTR, VARIANT,
 * SAFEARRAY, the standard interfaces and the runtime functions exported by libframewright.so.
 * Interfaces are laid out as COM vtables; on x86-64 Linux a C++ class of pure virtual functions
 * without a virtual destructor has exactly that layout, so C clients use the *Vtbl structs and
 * C++ clients the classes. Strings are UTF-16 (char16_t). */
#ifndef FRAMEWRIGHT_COM_H
#define FRAMEWRIGHT_COM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* C linkage keeps the exported runtime functions unmangled, so C and C++ clients link against the
   same symbols. */
#define FW_EXTERN_C extern "C"
#else
#define FW_EXTERN_C extern
#endif
/* Default visibility keeps these functions exported even when the library is built with hidden
   visibility. */
#define FW_API FW_EXTERN_C __attribute__((visibility("default")))

/* HRESULT is signed: a failure has the top bit set and reads as negative, and any value of zero or
   more is a success. */
typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef int32_t DISPID;
typedef uint32_t LCID;
/* True is -1, with all 16 bits set, not 1; see VARIANT_TRUE. */
typedef int16_t VARIANT_BOOL;
typedef uint16_t VARTYPE;
#ifdef __cplusplus
/* Two bytes in both languages, so a string written by a C++ client has the same layout that a C
   client reads, as UTF-16 code units. */
typedef char16_t OLECHAR;
#else
typedef uint16_t OLECHAR;
#endif
typedef OLECHAR* BSTR;
typedef double DATE;

typedef struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

/* The cast makes a constant such as 0x80004005 negative, so FAILED(E_FAIL) holds. S_FALSE (1) is
   still a success. */
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
/* Each code is cast to HRESULT, so the hexadecimal literal, which is too large for int32_t,
   becomes the intended negative value. */
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_FAIL ((HRESULT)0x80004005)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define E_ACCESSDENIED ((HRESULT)0x80070005)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define REGDB_E_WRITEREGDB ((HRESULT)0x80040151)
#define REGDB_E_READREGDB ((HRESULT)0x80040150)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9)
#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000A)
#define DISP_E_BADINDEX ((HRESULT)0x8002000B)
#define DISP_E_ARRAYISLOCKED ((HRESULT)0x8002000D)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000E)
#define DISP_E_PARAMNOTOPTIONAL ((HRESULT)0x8002000F)
#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802B)
#define TYPE_E_LIBNOTREGISTERED ((HRESULT)0x8002801D)
#define TYPE_E_CANTLOADLIBRARY ((HRESULT)0x80029C4A)

/* VARIANT types used by the interfaces. */
enum VARENUM {
  /* Base types of a VARIANT. The vt field holds one of these, possibly combined with the flags
     below. */
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_UI1 = 17,
  VT_I8 = 20,
  VT_INT = 22,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_USERDEFINED = 29,
  /* VT_ARRAY and VT_BYREF are flags ORed onto a base type. For example, VT_BYREF|VT_I4 is 0x4003,
     a pointer to an int32_t read through plVal. */
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000
};

#ifdef __cplusplus
/* The forward declarations let the structs below name the interfaces before they are defined. C
   also needs the typedefs so that the names can be used without the struct keyword. */
struct IUnknown;
struct IDispatch;
struct ITypeInfo;
struct IClassFactory;
struct ISupportErrorInfo;
struct IErrorInfo;
struct ICreateErrorInfo;
#else
typedef struct IUnknown IUnknown;
typedef struct IDispatch IDispatch;
typedef struct ITypeInfo ITypeInfo;
typedef struct IClassFactory IClassFactory;
typedef struct ISupportErrorInfo ISupportErrorInfo;
typedef struct IErrorInfo IErrorInfo;
typedef struct ICreateErrorInfo ICreateErrorInfo;
#endif

/* One dimension of an array: cElements entries starting at index lLbound. */
typedef struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
} SAFEARRAYBOUND;

/* rgsabound holds one bound for each of the cDims dimensions, declared with room for one.
   cbElements is the size of one element in bytes, and pvData points at the first element. */
typedef struct SAFEARRAY {
  uint16_t cDims;
  uint16_t fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY;

/* 24 bytes, as on 64-bit Windows: type, three reserved words, an 8-byte value and a record
 * pointer's room. */
typedef struct VARIANT {
  /* vt selects the live member of the union: VT_BSTR reads bstrVal, VT_R8 reads dblVal, and
     VT_BYREF|VT_BSTR reads pbstrVal. */
  VARTYPE vt;
  uint16_t wReserved1;
  uint16_t wReserved2;
  uint16_t wReserved3;
  /* The two pointers of brecVal make the union 16 bytes. With the 8-byte header before it, the
     VARIANT comes to the 24 bytes given above, matching clients built against the platform layout. */
  union {
    int64_t llVal;
    int32_t lVal;
    uint8_t bVal;
    int16_t iVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    BSTR bstrVal;
#ifdef __cplusplus
    ::IUnknown* punkVal;
    ::IDispatch* pdispVal;
#else
    IUnknown* punkVal;
    IDispatch* pdispVal;
#endif
    SAFEARRAY* parray;
    uint8_t* pbVal;
    int16_t* piVal;
    int32_t* plVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    BSTR* pbstrVal;
#ifdef __cplusplus
    ::IUnknown** ppunkVal;
    ::IDispatch** ppdispVal;
#else
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
#endif
    SAFEARRAY** pparray;
    struct VARIANT* pvarVal;
    void* byref;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } brecVal;
  };
} VARIANT;
typedef VARIANT VARIANTARG;

/* The arguments run from last to first: for Resize(100, 50), rgvarg[0] holds 50 and rgvarg[1]
   holds 100. The first cNamedArgs entries are named by rgdispidNamedArgs; a property put names its
   value DISPID_PROPERTYPUT. */
typedef struct DISPPARAMS {
  VARIANTARG* rgvarg; /* arguments in reverse order */
  DISPID* rgdispidNamedArgs;
  uint32_t cArgs;
  uint32_t cNamedArgs;
} DISPPARAMS;

/* Describes the error behind an Invoke that fails with DISP_E_EXCEPTION. The three strings are
   BSTRs, and scode carries the HRESULT. */
typedef struct EXCEPINFO {
  uint16_t wCode;
  uint16_t wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  uint32_t dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(struct EXCEPINFO*);
  HRESULT scode;
} EXCEPINFO;

/* These are bits: a caller may pass DISPATCH_METHOD|DISPATCH_PROPERTYGET (3) when it cannot tell a
   method from a property. */
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8
/* The ID that GetIDsOfNames gives a name it does not know. */
#define DISPID_UNKNOWN ((DISPID)-1)
#define DISPID_VALUE ((DISPID)0)
#define DISPID_PROPERTYPUT ((DISPID)-3)

/* Type descriptions handed out by IDispatch::GetTypeInfo. */
typedef enum TYPEKIND { TKIND_ENUM = 0, TKIND_INTERFACE = 3, TKIND_DISPATCH = 4, TKIND_COCLASS = 5, TKIND_ALIAS = 6 } TYPEKIND;
typedef enum INVOKEKIND { INVOKE_FUNC = 1, INVOKE_PROPERTYGET = 2, INVOKE_PROPERTYPUT = 4 } INVOKEKIND;
typedef enum FUNCKIND { FUNC_PUREVIRTUAL = 1, FUNC_DISPATCH = 4 } FUNCKIND;
typedef enum CALLCONV { CC_STDCALL = 4 } CALLCONV;
#define PARAMFLAG_FIN 0x1
#define PARAMFLAG_FOUT 0x2
#define PARAMFLAG_FRETVAL 0x8
#define TYPEFLAG_FDUAL 0x40
#define TYPEFLAG_FOLEAUTOMATION 0x100
#define TYPEFLAG_FDISPATCHABLE 0x1000
#define TYPEFLAG_FCANCREATE 0x2

/* hreftype matters only when vt is VT_USERDEFINED; GetRefTypeInfo turns it into the enumeration's
   description. */
typedef struct TYPEDESC {
  VARTYPE vt; /* VT_USERDEFINED for enumerations: hreftype names them */
  uint32_t hreftype;
} TYPEDESC;

/* wParamFlags combines the PARAMFLAG bits: an out parameter that carries the return value has
   PARAMFLAG_FOUT|PARAMFLAG_FRETVAL, which is 0x0A. */
typedef struct ELEMDESC {
  TYPEDESC tdesc;
  uint16_t wParamFlags;
} ELEMDESC;

/* cFuncs and cVars bound the indices for GetFuncDesc and GetVarDesc: 0 to cFuncs-1 and 0 to
   cVars-1. */
typedef struct TYPEATTR {
  GUID guid;
  LCID lcid;
  DISPID memidConstructor;
  DISPID memidDestructor;
  uint32_t cbSizeInstance;
  TYPEKIND typekind;
  uint16_t cFuncs;
  uint16_t cVars;
  uint16_t cImplTypes;
  uint16_t cbSizeVft;
  uint16_t cbAlignment;
  uint16_t wTypeFlags;
  uint16_t wMajorVerNum;
  uint16_t wMinorVerNum;
} TYPEATTR;

/* lprgelemdescParam points at cParams entries, one per parameter in declaration order.
   elemdescFunc describes the return value. */
typedef struct FUNCDESC {
  DISPID memid;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  int16_t cParams;
  int16_t cParamsOpt;
  int16_t oVft; /* byte offset of the entry in the vtable */
  ELEMDESC* lprgelemdescParam;
  ELEMDESC elemdescFunc;
  uint16_t wFuncFlags;
} FUNCDESC;

/* Unlike the platform's VARDESC, the constant's name and value are stored inline. */
typedef struct VARDESC {
  DISPID memid;
  BSTR name;
  int32_t value; /* enumeration constant */
} VARDESC;

#ifdef __cplusplus
/* The visibility attribute keeps the interface's type information visible across the shared
   library's boundary. */
#define FW_INTERFACE(name) struct __attribute__((visibility("default"))) name
#define FW_METHOD(name) virtual HRESULT name
#define FW_PURE = 0

/* Its three entries are the first slots of every interface's vtable, in this order, so any
   interface pointer can be used as an IUnknown. */
FW_INTERFACE(IUnknown) {
  FW_METHOD(QueryInterface)(const IID& iid, void** object) FW_PURE;
  virtual ULONG AddRef() FW_PURE;
  virtual ULONG Release() FW_PURE;
};

struct ITypeInfo;

/* The four entries follow IUnknown's three, in slots 3 to 6. The C vtable built by
   FW_IDISPATCH_ENTRIES lists them in the same order. */
FW_INTERFACE(IDispatch) : IUnknown {
  FW_METHOD(GetTypeInfoCount)(uint32_t* count) FW_PURE;
  FW_METHOD(GetTypeInfo)(uint32_t index, LCID lcid, ITypeInfo** info) FW_PURE;
  FW_METHOD(GetIDsOfNames)(const IID& iid, OLECHAR** names, uint32_t count, LCID lcid, DISPID* ids) FW_PURE;
  FW_METHOD(Invoke)(DISPID id, const IID& iid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                    VARIANT* result, EXCEPINFO* exception, uint32_t* argumentError) FW_PURE;
};

/* A reduced type description: the entries a client needs to enumerate members, their DISPIDs,
 * signatures and help strings. Other entries of the platform's ITypeInfo are not present. */
FW_INTERFACE(ITypeInfo) : IUnknown {
  FW_METHOD(GetTypeAttr)(TYPEATTR** attributes) FW_PURE;
  FW_METHOD(GetFuncDesc)(uint32_t index, FUNCDESC** description) FW_PURE;
  FW_METHOD(GetVarDesc)(uint32_t index, VARDESC** description) FW_PURE;
  FW_METHOD(GetNames)(DISPID id, BSTR* names, uint32_t maxNames, uint32_t* count) FW_PURE;
  FW_METHOD(GetDocumentation)(DISPID id, BSTR* name, BSTR* helpString, uint32_t* helpContext,
                              BSTR* helpFile) FW_PURE;
  FW_METHOD(GetRefTypeInfo)(uint32_t hreftype, ITypeInfo** info) FW_PURE;
  virtual void ReleaseTypeAttr(TYPEATTR* attributes) FW_PURE;
  virtual void ReleaseFuncDesc(FUNCDESC* description) FW_PURE;
  virtual void ReleaseVarDesc(VARDESC* description) FW_PURE;
};

FW_INTERFACE(IClassFactory) : IUnknown {
  FW_METHOD(CreateInstance)(IUnknown* outer, const IID& iid, void** object) FW_PURE;
  FW_METHOD(LockServer)(int32_t lock) FW_PURE;
};

FW_INTERFACE(ISupportErrorInfo) : IUnknown {
  FW_METHOD(InterfaceSupportsErrorInfo)(const IID& iid) FW_PURE;
};

FW_INTERFACE(IErrorInfo) : IUnknown {
  FW_METHOD(GetGUID)(GUID* guid) FW_PURE;
  FW_METHOD(GetSource)(BSTR* source) FW_PURE;
  FW_METHOD(GetDescription)(BSTR* description) FW_PURE;
  FW_METHOD(GetHelpFile)(BSTR* helpFile) FW_PURE;
  FW_METHOD(GetHelpContext)(uint32_t* helpContext) FW_PURE;
};

FW_INTERFACE(ICreateErrorInfo) : IUnknown {
  FW_METHOD(SetGUID)(const GUID& guid) FW_PURE;
  FW_METHOD(SetSource)(const OLECHAR* source) FW_PURE;
  FW_METHOD(SetDescription)(const OLECHAR* description) FW_PURE;
  FW_METHOD(SetHelpFile)(const OLECHAR* helpFile) FW_PURE;
  FW_METHOD(SetHelpContext)(uint32_t helpContext) FW_PURE;
};

/* Two GUIDs are equal only when all 16 bytes match, compared field by field. The IID constants
   below are static copies in each translation unit, so they must be compared by value, not by
   address. */
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
/* A reference in C++ and a pointer in C both pass an address. The functions declared with these
   macros therefore have one exported symbol for both kinds of client. */
#define FW_REFIID const IID&
#define FW_REFCLSID const CLSID&
#else
#define FW_REFIID const IID*
#define FW_REFCLSID const CLSID*

/* C clients: each interface is a pointer to its vtable; call as obj->lpVtbl->Member(obj, ...). */
#define FW_IUNKNOWN_ENTRIES(T)                                  \
  HRESULT (*QueryInterface)(T * self, const IID* iid, void** object); \
  ULONG (*AddRef)(T * self);                                    \
  ULONG (*Release)(T * self);
/* The IUnknown entries come first so that the function pointers land in the same slots as the C++
   class's virtual functions. */
#define FW_IDISPATCH_ENTRIES(T)                                                                  \
  FW_IUNKNOWN_ENTRIES(T)                                                                         \
  HRESULT (*GetTypeInfoCount)(T * self, uint32_t * count);                                      \
  HRESULT (*GetTypeInfo)(T * self, uint32_t index, LCID lcid, struct ITypeInfo * *info);       \
  HRESULT (*GetIDsOfNames)(T * self, const IID* iid, OLECHAR** names, uint32_t count, LCID lcid, \
                           DISPID* ids);                                                         \
  HRESULT (*Invoke)(T * self, DISPID id, const IID* iid, LCID lcid, uint16_t flags,              \
                    DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,                   \
                    uint32_t* argumentError);
/* Defines nameVtbl as a struct of function pointers and the interface struct with lpVtbl as its
   only member. That pointer sits at offset 0, where a C++ object keeps its vtable pointer. */
#define FW_C_INTERFACE(name, entries) \
  typedef struct name##Vtbl {         \
    entries                           \
  } name##Vtbl;                       \
  struct name {                       \
    const name##Vtbl* lpVtbl;         \
  }

typedef struct ITypeInfo ITypeInfo;
typedef struct IClassFactory IClassFactory;
typedef struct IErrorInfo IErrorInfo;
typedef struct ICreateErrorInfo ICreateErrorInfo;
typedef struct ISupportErrorInfo ISupportErrorInfo;

FW_C_INTERFACE(IUnknown, FW_IUNKNOWN_ENTRIES(IUnknown));
FW_C_INTERFACE(IDispatch, FW_IDISPATCH_ENTRIES(IDispatch));
/* The entries follow the order of the C++ ITypeInfo exactly; moving one would make C clients call
   the wrong function. */
FW_C_INTERFACE(ITypeInfo, FW_IUNKNOWN_ENTRIES(ITypeInfo)
    HRESULT (*GetTypeAttr)(ITypeInfo* self, TYPEATTR** attributes);
    HRESULT (*GetFuncDesc)(ITypeInfo* self, uint32_t index, FUNCDESC** description);
    HRESULT (*GetVarDesc)(ITypeInfo* self, uint32_t index, VARDESC** description);
    HRESULT (*GetNames)(ITypeInfo* self, DISPID id, BSTR* names, uint32_t maxNames, uint32_t* count);
    HRESULT (*GetDocumentation)(ITypeInfo* self, DISPID id, BSTR* name, BSTR* helpString,
                                uint32_t* helpContext, BSTR* helpFile);
    HRESULT (*GetRefTypeInfo)(ITypeInfo* self, uint32_t hreftype, ITypeInfo** info);
    void (*ReleaseTypeAttr)(ITypeInfo* self, TYPEATTR* attributes);
    void (*ReleaseFuncDesc)(ITypeInfo* self, FUNCDESC* description);
    void (*ReleaseVarDesc)(ITypeInfo* self, VARDESC* description););
FW_C_INTERFACE(IClassFactory, FW_IUNKNOWN_ENTRIES(IClassFactory)
    HRESULT (*CreateInstance)(IClassFactory* self, IUnknown* outer, const IID* iid, void** object);
    HRESULT (*LockServer)(IClassFactory* self, int32_t lock););
FW_C_INTERFACE(ISupportErrorInfo, FW_IUNKNOWN_ENTRIES(ISupportErrorInfo)
    HRESULT (*InterfaceSupportsErrorInfo)(ISupportErrorInfo* self, const IID* iid););
FW_C_INTERFACE(IErrorInfo, FW_IUNKNOWN_ENTRIES(IErrorInfo)
    HRESULT (*GetGUID)(IErrorInfo* self, GUID* guid);
    HRESULT (*GetSource)(IErrorInfo* self, BSTR* source);
    HRESULT (*GetDescription)(IErrorInfo* self, BSTR* description);
    HRESULT (*GetHelpFile)(IErrorInfo* self, BSTR* helpFile);
    HRESULT (*GetHelpContext)(IErrorInfo* self, uint32_t* helpContext););
FW_C_INTERFACE(ICreateErrorInfo, FW_IUNKNOWN_ENTRIES(ICreateErrorInfo)
    HRESULT (*SetGUID)(ICreateErrorInfo* self, const GUID* guid);
    HRESULT (*SetSource)(ICreateErrorInfo* self, const OLECHAR* source);
    HRESULT (*SetDescription)(ICreateErrorInfo* self, const OLECHAR* description);
    HRESULT (*SetHelpFile)(ICreateErrorInfo* self, const OLECHAR* helpFile);
    HRESULT (*SetHelpContext)(ICreateErrorInfo* self, uint32_t helpContext););
#endif

/* Standard interface identifiers. */
#define FW_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  static const GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
FW_DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
FW_DEFINE_GUID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
FW_DEFINE_GUID(IID_ITypeInfo, 0x00020401, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
FW_DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
FW_DEFINE_GUID(IID_ISupportErrorInfo, 0xDF0B3D60, 0x548F, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);
FW_DEFINE_GUID(IID_IErrorInfo, 0x1CF2B120, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);
FW_DEFINE_GUID(IID_ICreateErrorInfo, 0x22F03340, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);
FW_DEFINE_GUID(IID_IMarshal, 0x00000003, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
FW_DEFINE_GUID(GUID_NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);

/* Runtime functions exported by the module. */
FW_API BSTR SysAllocString(const OLECHAR* text);
/* The length counts UTF-16 code units, not bytes. */
FW_API BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length);
FW_API void SysFreeString(BSTR text);
FW_API uint32_t SysStringLen(BSTR text);
FW_API uint32_t SysStringByteLen(BSTR text);

FW_API void VariantInit(VARIANT* value);
FW_API HRESULT VariantClear(VARIANT* value);
FW_API HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);
FW_API HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, uint16_t flags, VARTYPE type);

/* Creates a one-dimensional array of count elements of the given type. With lowerBound 1 and count
   3, the valid indices are 1, 2 and 3. */
FW_API SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG count);
FW_API HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, const void* value);
FW_API HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* value);
/* Paired with SafeArrayUnaccessData once the caller is done with the element pointer. */
FW_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
FW_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
FW_API HRESULT SafeArrayDestroy(SAFEARRAY* array);

/* An error is raised by creating one, filling it through ICreateErrorInfo's setters and handing it
   to SetErrorInfo. A caller then reads it back through GetErrorInfo. */
FW_API HRESULT CreateErrorInfo(ICreateErrorInfo** info);
FW_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
FW_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

/* The ProgID is returned in memory that the caller releases with CoTaskMemFree. */
FW_API HRESULT ProgIDFromCLSID(FW_REFCLSID clsid, OLECHAR** progId);
FW_API HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid);
FW_API void CoTaskMemFree(void* block);
/* Creates a registered class: the module named in the registry is loaded and asked for it. */
#define CLSCTX_INPROC_SERVER 0x1
/* CLSCTX_INPROC_SERVER is the only context this header defines. */
FW_API HRESULT CoCreateInstance(FW_REFCLSID clsid, IUnknown* outer, uint32_t context,
                                FW_REFIID iid, void** object);

#endif /* FRAMEWRIGHT_COM_H */
