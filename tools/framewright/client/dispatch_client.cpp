/*
 * Runs statements and property reads against an IDispatch object. IdOf resolves a member's name,
 * Arguments turns values into VARIANTs owned until the call ends, and Invoke calls the member and
 * turns any failure into a Failure. For a bare name, ReadFlags uses member kinds read once from
 * the type information to choose between a property get and a method call.
 */
#include "dispatch_client.h"

#include "com_ptr.h"
#include "hresult_text.h"
#include "value_text.h"

namespace fw::command {

// The argument VARIANTs of one call, in natural order, cleared by the module afterwards (which
// frees the strings it allocated and releases the interfaces).
class DispatchClient::Arguments {
 public:
  explicit Arguments(const ModuleRuntime& module) : m_module(module) {}
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;
  // The module's VariantClear frees each BSTR that Add allocated and releases each interface that
  // AddInterface added.
  ~Arguments() {
    for (VARIANT& value : m_values) m_module.variantClear(&value);
  }

  bool Add(const Value& value) {
    // The slot is appended and initialized before the switch; if the string allocation fails it
    // stays VT_EMPTY, and clearing it later does nothing harmful.
    VARIANT& added = Append();
    switch (value.kind) {
      case Value::Kind::Integer:
        added.vt = VT_I4;
        added.lVal = value.integer;
        return true;
      case Value::Kind::Double:
        added.vt = VT_R8;
        added.dblVal = value.number;
        return true;
      case Value::Kind::Boolean:
        added.vt = VT_BOOL;
        added.boolVal = value.boolean ? VARIANT_TRUE : VARIANT_FALSE;
        return true;
      case Value::Kind::Text:
        added.bstrVal =
            m_module.sysAllocStringLen(value.text.data(), static_cast<uint32_t>(value.text.size()));
        if (added.bstrVal == nullptr) return false;
        added.vt = VT_BSTR;
        return true;
    }
    return false;
  }

  void AddInterface(IUnknown* object) {
    VARIANT& added = Append();
    // This AddRef balances the release done when the argument is cleared, so the caller keeps its
    // own reference.
    object->AddRef();
    added.vt = VT_UNKNOWN;
    added.punkVal = object;
  }

  size_t size() const { return m_values.size(); }

  // Invoke takes the arguments last first.
  std::vector<VARIANT> Reversed() const { return {m_values.rbegin(), m_values.rend()}; }

 private:
  VARIANT& Append() {
    VARIANT& added = m_values.emplace_back();
    m_module.variantInit(&added);
    return added;
  }

  const ModuleRuntime& m_module;
  std::vector<VARIANT> m_values;
};

std::string FailureMessage(const Failure& failure) {
  return failure.source + ": " + failure.description + " (" + HResultHex(failure.code) + ")";
}

Failure InvokeFailure(const ModuleRuntime& module, const std::string& name, HRESULT hr,
                      EXCEPINFO& exception, size_t argumentCount, uint32_t argumentError) {
  Failure failure{name, {}, hr};
  if (hr == DISP_E_EXCEPTION) {
    // The deferred fill-in must run before the strings are read. The three ModuleStrings take
    // ownership of the BSTRs; the help file is taken only so that it gets freed.
    if (exception.pfnDeferredFillIn != nullptr) exception.pfnDeferredFillIn(&exception);
    ModuleString source(module, exception.bstrSource);
    ModuleString description(module, exception.bstrDescription);
    ModuleString helpFile(module, exception.bstrHelpFile);
    // The object's own code replaces DISP_E_EXCEPTION when it gave one, and an empty source leaves
    // the member name in place.
    if (exception.scode != 0) failure.code = exception.scode;
    if (source.get() != nullptr && *source.get() != 0) failure.source = source.Utf8();
    failure.description = description.Utf8();
  } else if (argumentCount > 1 && argumentError < argumentCount &&
             (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW || hr == DISP_E_PARAMNOTFOUND)) {
    // Invoke counts the arguments from the last one.
    failure.source = name + ", argument " + std::to_string(argumentCount - argumentError);
  }
  // Applies both to codes with no case above and to exceptions that came without a description.
  if (failure.description.empty()) failure.description = HResultText(failure.code);
  return failure;
}

HRESULT DispatchClient::IdOf(const std::string& name, DISPID& id) const {
  // Member names are ASCII by the statement grammar.
  std::u16string wide(name.begin(), name.end());
  OLECHAR* names[] = {wide.data()};
  id = DISPID_UNKNOWN;
  return m_object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
}

bool DispatchClient::Execute(const Statement& statement, std::string& printed, Failure& failure) {
  printed.clear();
  DISPID id = DISPID_UNKNOWN;
  if (const HRESULT hr = IdOf(statement.name, id); FAILED(hr)) {
    failure = {statement.name, HResultText(hr), hr};
    return false;
  }
  Arguments arguments(m_module);
  for (const Value& value : statement.values) {
    // Only text can fail, when its BSTR cannot be allocated.
    if (!arguments.Add(value)) {
      failure = {statement.name, HResultText(E_OUTOFMEMORY), E_OUTOFMEMORY};
      return false;
    }
  }
  ModuleVariant result(m_module);
  bool done = false;
  switch (statement.kind) {
    case StatementKind::Read:
      done = Invoke(statement.name, id, ReadFlags(id), arguments, &result, failure);
      break;
    case StatementKind::Assign:
      done = Invoke(statement.name, id, DISPATCH_PROPERTYPUT, arguments, nullptr, failure);
      break;
    case StatementKind::Call:
      done = Invoke(statement.name, id, DISPATCH_METHOD, arguments, &result, failure);
      break;
  }
  // An Assign passes no result, so the result stays VT_EMPTY and nothing is printed; the same
  // holds for a method that returns nothing.
  if (done && (*result).vt != VT_EMPTY) {
    printed = statement.name + " = " + ValueText(*result, m_module.sysStringLen);
  }
  return done;
}

bool DispatchClient::GetProperty(const std::string& name, ModuleVariant& value, Failure& failure) {
  DISPID id = DISPID_UNKNOWN;
  if (const HRESULT hr = IdOf(name, id); FAILED(hr)) {
    failure = {name, HResultText(hr), hr};
    return false;
  }
  Arguments arguments(m_module);
  return Invoke(name, id, DISPATCH_PROPERTYGET, arguments, &value, failure);
}

bool DispatchClient::CallMethod(const std::string& name, DISPID id, IUnknown* argument,
                                Failure& failure) {
  Arguments arguments(m_module);
  if (argument != nullptr) arguments.AddInterface(argument);
  return Invoke(name, id, DISPATCH_METHOD, arguments, nullptr, failure);
}

bool DispatchClient::Invoke(const std::string& name, DISPID id, uint16_t flags,
                            Arguments& arguments, ModuleVariant* result, Failure& failure) {
  // The reversed copies share the strings and interfaces; only Arguments clears them, after the
  // call.
  std::vector<VARIANT> reversed = arguments.Reversed();
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{};
  params.rgvarg = reversed.empty() ? nullptr : reversed.data();
  params.cArgs = static_cast<uint32_t>(reversed.size());
  // A property put must name its value argument DISPID_PROPERTYPUT.
  if (flags == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  EXCEPINFO exception{};
  uint32_t argumentError = 0;
  const HRESULT hr =
      m_object->Invoke(id, GUID_NULL, 0, flags, &params,
                       result != nullptr ? result->get() : nullptr, &exception, &argumentError);
  if (SUCCEEDED(hr)) return true;
  // With three arguments and argumentError 0, the message blames "argument 3".
  failure = InvokeFailure(m_module, name, hr, exception, arguments.size(), argumentError);
  return false;
}

uint16_t DispatchClient::ReadFlags(DISPID id) {
  LearnMemberKinds();
  const auto found = m_readFlags.find(id);
  // Without type information both are asked for, as scripting hosts do, and the object picks.
  return found != m_readFlags.end() ? found->second : DISPATCH_METHOD | DISPATCH_PROPERTYGET;
}

void DispatchClient::LearnMemberKinds() {
  if (m_kindsKnown) return;
  // Set before the queries, so an object without type information is not asked again; its map
  // stays empty and ReadFlags falls back to both flags.
  m_kindsKnown = true;
  ComPtr<ITypeInfo> info;
  if (FAILED(m_object->GetTypeInfo(0, 0, info.out())) || !info) return;
  TYPEATTR* attributes = nullptr;
  if (FAILED(info->GetTypeAttr(&attributes)) || attributes == nullptr) return;
  // The count is copied before the attributes are released.
  const uint16_t count = attributes->cFuncs;
  info->ReleaseTypeAttr(attributes);
  for (uint32_t i = 0; i < count; ++i) {
    FUNCDESC* function = nullptr;
    if (FAILED(info->GetFuncDesc(i, &function)) || function == nullptr) continue;
    // operator[] inserts 0 on the first sight of a DISPID.
    uint16_t& flags = m_readFlags[function->memid];
    // A property get wins over a method of the same DISPID; a put alone reads as a get, so
    // that reading a write-only property fails as such.
    if (function->invkind == INVOKE_PROPERTYGET || function->invkind == INVOKE_PROPERTYPUT) {
      flags = DISPATCH_PROPERTYGET;
    } else if (function->invkind == INVOKE_FUNC && flags == 0) {
      flags = DISPATCH_METHOD;
    }
    info->ReleaseFuncDesc(function);
  }
}

}  // namespace fw::command
