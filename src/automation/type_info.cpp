/*
 * Exposes a TypeLibraryDesc to clients through ITypeInfo. One class covers two cases: an
 * interface, described as a dispatch type with its members, parameters and vtable offsets, or an
 * enumeration, described by its values. CreateTypeInfo makes the interface case, and
 * GetRefTypeInfo makes the enumeration case for parameters that refer to one. Every Get call
 * allocates a fresh description that the caller hands back to the matching Release call.
 */
#include "automation/type_info.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "automation/unicode.h"

namespace fw {
namespace {

constexpr DISPID kMemberIdNil = -1;
constexpr int kDispatchEntries = 7;  // IUnknown's three and IDispatch's four

// A FUNCDESC with the storage of its parameter descriptions; released as one block.
struct FuncDescBlock {
  FUNCDESC desc;
  // lprgelemdescParam points into this vector, so the vector must live exactly as long as the
  // FUNCDESC.
  std::vector<ELEMDESC> params;
};

class TypeInfo final : public ITypeInfo {
 public:
  TypeInfo(const TypeLibraryDesc& library, const InterfaceDesc* interface,
           const EnumDesc* enumeration)
      : m_library(library), m_interface(interface), m_enum(enumeration) {}

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ITypeInfo) {
      *object = static_cast<ITypeInfo*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_references; }
  // Deletes the object when the last reference goes; the initial count of 1 belongs to whoever
  // created it.
  ULONG Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetTypeAttr(TYPEATTR** attributes) override {
    if (attributes == nullptr) return E_POINTER;
    auto* a = new (std::nothrow) TYPEATTR{};
    if (a == nullptr) return E_OUTOFMEMORY;
    a->lcid = m_library.lcid;
    a->memidConstructor = kMemberIdNil;
    a->memidDestructor = kMemberIdNil;
    a->wMajorVerNum = m_library.majorVersion;
    a->wMinorVerNum = m_library.minorVersion;
    a->cbAlignment = 8;
    if (m_interface != nullptr) {
      a->guid = m_interface->iid;
      a->typekind = TKIND_DISPATCH;
      a->cFuncs = static_cast<uint16_t>(m_interface->members.size());
      a->cImplTypes = 1;
      // Slots are 8 bytes and follow the seven IUnknown and IDispatch entries, so an interface
      // with 3 members gives (7 + 3) * 8 = 80.
      a->cbSizeVft = static_cast<uint16_t>((kDispatchEntries + m_interface->members.size()) * 8);
      a->wTypeFlags = m_interface->typeFlags;
    } else {
      a->typekind = TKIND_ENUM;
      a->cVars = static_cast<uint16_t>(m_enum->values.size());
      a->cbSizeInstance = 4;
    }
    *attributes = a;
    return S_OK;
  }

  HRESULT GetFuncDesc(uint32_t index, FUNCDESC** description) override {
    if (description == nullptr) return E_POINTER;
    if (m_interface == nullptr || index >= m_interface->members.size())
      return TYPE_E_ELEMENTNOTFOUND;
    const MemberDesc& member = m_interface->members[index];
    auto* block = new (std::nothrow) FuncDescBlock{};
    if (block == nullptr) return E_OUTOFMEMORY;
    // The [in] parameters come first, then the retval when there is one, so 2 inputs and a result
    // give cParams 3.
    for (const ParamDesc& p : member.params) block->params.push_back({TypeOf(p), PARAMFLAG_FIN});
    if (member.result.type != VT_EMPTY) {
      block->params.push_back({TypeOf(member.result), PARAMFLAG_FOUT | PARAMFLAG_FRETVAL});
    }
    FUNCDESC& d = block->desc;
    d.memid = member.id;
    d.funckind = FUNC_PUREVIRTUAL;
    d.invkind = member.kind;
    d.callconv = CC_STDCALL;
    d.cParams = static_cast<int16_t>(block->params.size());
    // Member 0 sits in slot 7, at offset 56.
    d.oVft = static_cast<int16_t>((kDispatchEntries + index) * 8);
    d.lprgelemdescParam = block->params.empty() ? nullptr : block->params.data();
    d.elemdescFunc.tdesc.vt = VT_HRESULT;
    *description = &block->desc;
    return S_OK;
  }

  HRESULT GetVarDesc(uint32_t index, VARDESC** description) override {
    if (description == nullptr) return E_POINTER;
    if (m_enum == nullptr || index >= m_enum->values.size()) return TYPE_E_ELEMENTNOTFOUND;
    auto* d = new (std::nothrow) VARDESC{};
    if (d == nullptr) return E_OUTOFMEMORY;
    // Enumeration values are identified by their position.
    d->memid = static_cast<DISPID>(index);
    d->name = BstrFromUtf8(m_enum->values[index].first);
    d->value = m_enum->values[index].second;
    *description = d;
    return S_OK;
  }

  HRESULT GetNames(DISPID id, BSTR* names, uint32_t maxNames, uint32_t* count) override {
    if (names == nullptr || count == nullptr) return E_POINTER;
    *count = 0;
    const MemberDesc* member = Member(id);
    // An enumeration object has no members, so it always lands here.
    if (member == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    // names[0] is the member itself, followed by its [in] parameters as room allows; the retval is
    // not named. A maxNames of 0 gives a count of 0 and S_OK.
    if (maxNames > 0) names[(*count)++] = BstrFromUtf8(member->name);
    for (const ParamDesc& p : member->params) {
      if (*count < maxNames) names[(*count)++] = BstrFromUtf8(p.name);
    }
    return S_OK;
  }

  HRESULT GetDocumentation(DISPID id, BSTR* name, BSTR* helpString, uint32_t* helpContext,
                           BSTR* helpFile) override {
    const char* itemName = nullptr;
    const char* help = "";
    // MEMBERID_NIL asks about the type itself; enumerations carry no help text.
    if (id == kMemberIdNil) {
      itemName = m_interface != nullptr ? m_interface->name : m_enum->name;
      help = m_interface != nullptr ? m_interface->help : "";
    } else if (const MemberDesc* member = Member(id)) {
      itemName = member->name;
      help = member->help;
    } else {
      return TYPE_E_ELEMENTNOTFOUND;
    }
    if (name != nullptr) *name = BstrFromUtf8(itemName);
    if (helpString != nullptr) *helpString = BstrFromUtf8(help);
    if (helpContext != nullptr) *helpContext = 0;
    if (helpFile != nullptr) *helpFile = nullptr;
    return S_OK;
  }

  HRESULT GetRefTypeInfo(uint32_t hreftype, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    // hreftype counts enumerations from 1, so 0 and anything past the last one are rejected; 2
    // means enums[1].
    if (hreftype == 0 || hreftype > m_library.enums.size()) return TYPE_E_ELEMENTNOTFOUND;
    *info = new (std::nothrow) TypeInfo(m_library, nullptr, m_library.enums[hreftype - 1]);
    return *info != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  void ReleaseTypeAttr(TYPEATTR* attributes) override { delete attributes; }
  void ReleaseFuncDesc(FUNCDESC* description) override {
    // Converts the pointer back to the FuncDescBlock that GetFuncDesc allocated (desc is its first
    // member), which frees the parameter storage along with it.
    delete reinterpret_cast<FuncDescBlock*>(description);
  }
  void ReleaseVarDesc(VARDESC* description) override {
    if (description == nullptr) return;
    SysFreeString(description->name);
    delete description;
  }

 private:
  // The enumeration types are numbered from 1 in the library's order.
  TYPEDESC TypeOf(const ParamDesc& p) const {
    // Matches the enumeration by exact name. With enums Color and Size, enumName "Size" gives
    // VT_USERDEFINED with hreftype 2, and a name that matches nothing falls back to the declared
    // type.
    if (p.enumName != nullptr) {
      for (size_t i = 0; i < m_library.enums.size(); ++i) {
        if (std::strcmp(m_library.enums[i]->name, p.enumName) == 0) {
          return {VT_USERDEFINED, static_cast<uint32_t>(i + 1)};
        }
      }
    }
    return {p.type, 0};
  }

  // A linear search by DISPID in which the first member with that id wins.
  const MemberDesc* Member(DISPID id) const {
    if (m_interface == nullptr) return nullptr;
    for (const MemberDesc& member : m_interface->members) {
      if (member.id == id) return &member;
    }
    return nullptr;
  }

  // Held by reference, so the library table and the descriptions it points to must outlive this
  // object and every object it hands out.
  const TypeLibraryDesc& m_library;
  // Every constructor call here sets one of these two and leaves the other null.
  const InterfaceDesc* m_interface;
  const EnumDesc* m_enum;
  std::atomic<ULONG> m_references{1};
};

}  // namespace

// Returns null when memory runs out; otherwise the caller owns the single reference.
ITypeInfo* CreateTypeInfo(const TypeLibraryDesc& library, const InterfaceDesc& description) {
  return new (std::nothrow) TypeInfo(library, &description, nullptr);
}

}  // namespace fw
