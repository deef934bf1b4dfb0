/*
 * Wraps an IDispatch in a Python object whose attribute reads, attribute writes and calls go
 * through GetIDsOfNames and Invoke. IdOf resolves an attribute name to a DISPID and caches it per
 * object in the ids dictionary. GetAttribute then asks the lazily read MemberTable whether the
 * name is a method, returned as a BoundMethod that calls Invoke later, or a property, read at once
 * through Invoke. Every call into the object goes through OnObject, which releases the interpreter
 * lock and takes the object's mutex. Arguments are converted by ToVariant, results by FromVariant,
 * and failures are raised as ComError.
 */
#include "dispatch_object.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "com_error.h"
#include "dispatch_client.h"
#include "hresult_text.h"
#include "member_table.h"
#include "variant_conversion.h"

namespace fw::python {
namespace {

// Instance layout of framewright.DispatchObject; WrapDispatch fills every field and ObjectDealloc
// releases them.
struct DispatchObject {
  // Holds one reference, taken by WrapDispatch and released by ObjectDealloc.
  PyObject_HEAD IDispatch* object;
  // Not owned: the runtime whose VARIANT and string functions convert this object's arguments and
  // results.
  const command::ModuleRuntime* module;
  PyObject* ids;         // attribute name -> DISPID, filled by GetIDsOfNames
  MemberTable* members;  // from the type information, read on first need
  // Heap-allocated because PyObject_New runs no constructor on the struct; deleted in
  // ObjectDealloc.
  std::mutex* calls;     // one call into the object at a time
};

// A method name looked up on a DispatchObject and callable later; it keeps its owner and its name
// alive with references of its own.
struct BoundMethod {
  PyObject_HEAD DispatchObject* owner;
  PyObject* name;
  DISPID id;
};

// Made once, by the module's initialisation, and kept for the life of the process.
PyTypeObject* g_dispatchType = nullptr;
PyTypeObject* g_methodType = nullptr;

// Runs `work` on the object without the interpreter lock, and with the object's own.
template <typename Work>
auto OnObject(DispatchObject* self, Work work) {
  // Declared outside the locked block so it outlives the lock; decltype makes the work's return
  // type the result type, which must be default-constructible.
  decltype(work()) result;
  // With the interpreter lock released from here on, `work` must not touch Python objects.
  Py_BEGIN_ALLOW_THREADS;
  {
    // The mutex is taken only after the interpreter lock is released, so a thread waiting for this
    // object does not hold up other Python threads.
    std::lock_guard<std::mutex> lock(*self->calls);
    result = work();
  }
  Py_END_ALLOW_THREADS;
  return result;
}

// Gives a name for error messages; a name that cannot be encoded as UTF-8 becomes "?", and its
// error is cleared so that it does not displace the ComError raised next.
std::string Utf8Name(PyObject* name) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name, &size);
  if (text == nullptr) {
    PyErr_Clear();
    return "?";
  }
  return std::string(text, static_cast<size_t>(size));
}

// Reads the table on first use through OnObject, so the object's lock is held as ReadMemberTable
// requires.
const MemberTable& Members(DispatchObject* self) {
  if (self->members == nullptr) {
    MemberTable* read = OnObject(
        self, [&] { return new MemberTable(ReadMemberTable(self->object, *self->module)); });
    // Another thread may have read it meanwhile; one copy is kept.
    if (self->members == nullptr) {
      self->members = read;
    } else {
      delete read;
    }
  }
  return *self->members;
}

// The DISPID of an attribute name; false with ComError (DISP_E_UNKNOWNNAME) or another
// exception set.
bool IdOf(DispatchObject* self, PyObject* name, DISPID& id) {
  // Successful lookups are stored below as Python ints, so a repeated name makes no call into the
  // object.
  if (PyObject* cached = PyDict_GetItemWithError(self->ids, name); cached != nullptr) {
    id = static_cast<DISPID>(PyLong_AsLong(cached));
    return true;
  }
  // PyDict_GetItemWithError returns null both for a missing key and for an error such as an
  // unhashable name; only the error is passed on.
  if (PyErr_Occurred()) return false;
  PyObject* wide = PyUnicode_AsEncodedString(name, "utf-16-le", "surrogatepass");
  if (wide == nullptr) return false;
  // UTF-16-LE gives two bytes per unit, so half the byte count is the unit count; "Quality" gives
  // 14 bytes, 7 units. The std::u16string also keeps the terminating zero that GetIDsOfNames
  // reads.
  std::u16string text(static_cast<size_t>(PyBytes_GET_SIZE(wide) / 2), u'\0');
  std::memcpy(text.data(), PyBytes_AS_STRING(wide), text.size() * 2);
  Py_DECREF(wide);
  OLECHAR* names[] = {text.data()};
  id = DISPID_UNKNOWN;
  const HRESULT hr =
      OnObject(self, [&] { return self->object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id); });
  if (FAILED(hr)) {
    const std::string member = Utf8Name(name);
    // The member name becomes the source and the HRESULT's text the description;
    // DISP_E_UNKNOWNNAME thus raises UnknownNameError.
    RaiseComError({member, command::HResultText(hr), hr});
    return false;
  }
  // Only successful lookups are cached; a failed name is asked for again on the next access.
  PyObject* value = PyLong_FromLong(id);
  if (value == nullptr) return false;
  const int stored = PyDict_SetItem(self->ids, name, value);
  Py_DECREF(value);
  return stored == 0;
}

// The VARIANTs of one call, last argument first as Invoke takes them, cleared by the module.
class Arguments {
 public:
  explicit Arguments(const command::ModuleRuntime& module) : m_module(module) {}
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;
  // Each VARIANT is cleared by the module's own function, so strings, arrays and interface
  // references made by ToVariant are released even when Set stopped part way.
  ~Arguments() {
    for (VARIANT& value : m_values) m_module.variantClear(&value);
  }

  // `declared`: the member's parameter types, where the type information tells them.
  bool Set(PyObject* const* values, Py_ssize_t count, const std::vector<VARTYPE>& declared) {
    m_values.resize(static_cast<size_t>(count));
    // Every slot is initialised before any conversion, so the destructor can clear all of them,
    // converted or not.
    for (VARIANT& value : m_values) m_module.variantInit(&value);
    for (Py_ssize_t i = 0; i < count; ++i) {
      // Arguments past the declared list, or with no type information at all, get VT_EMPTY, and
      // ToVariant then goes by the Python value alone.
      const VARTYPE type = size_t(i) < declared.size() ? declared[size_t(i)] : VARTYPE{VT_EMPTY};
      // Python argument i goes to slot count-1-i: with three arguments, the first lands in slot 2
      // and the last in slot 0.
      if (!ToVariant(values[i], m_module, m_values[static_cast<size_t>(count - 1 - i)], type)) {
        return false;
      }
    }
    return true;
  }
  // rgvarg is null when there are no arguments.
  VARIANT* data() { return m_values.empty() ? nullptr : m_values.data(); }
  size_t size() const { return m_values.size(); }

 private:
  const command::ModuleRuntime& m_module;
  std::vector<VARIANT> m_values;
};

PyObject* Invoke(DispatchObject* self, PyObject* name, DISPID id, uint16_t flags,
                 PyObject* const* values, Py_ssize_t count) {
  const command::ModuleRuntime& module = *self->module;
  Arguments arguments(module);
  // The declared types come from the put accessor for a property put and from the method
  // otherwise.
  if (!arguments.Set(values, count, Members(self).ParameterTypes(id, flags))) return nullptr;
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{};
  params.rgvarg = arguments.data();
  params.cArgs = static_cast<uint32_t>(arguments.size());
  // Only an exact DISPATCH_PROPERTYPUT gets the named DISPID_PROPERTYPUT argument, which
  // IDispatch::Invoke requires for a put.
  const bool put = flags == DISPATCH_PROPERTYPUT;
  if (put) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  command::ModuleVariant result(module);
  EXCEPINFO exception{};
  uint32_t argumentError = 0;
  const HRESULT hr = OnObject(self, [&] {
    // A put passes no result pointer; every other call receives its return value in `result`.
    return self->object->Invoke(id, GUID_NULL, 0, flags, &params, put ? nullptr : result.get(),
                                &exception, &argumentError);
  });
  if (FAILED(hr)) {
    // InvokeFailure also receives the EXCEPINFO, the argument count and the argument index that
    // Invoke reported in argumentError.
    return RaiseComError(command::InvokeFailure(module, Utf8Name(name), hr, exception,
                                                arguments.size(), argumentError));
  }
  return FromVariant(*result, module);
}

// Names that are not str, are empty or start with an underscore go to Python's generic lookup
// instead of the object.
bool IsPrivateName(PyObject* name) {
  return !PyUnicode_Check(name) || PyUnicode_GET_LENGTH(name) == 0 ||
         PyUnicode_READ_CHAR(name, 0) == '_';
}

// The references taken here to the owner and the name are released by MethodDealloc.
PyObject* NewBoundMethod(DispatchObject* owner, PyObject* name, DISPID id) {
  BoundMethod* method = PyObject_New(BoundMethod, g_methodType);
  if (method == nullptr) return nullptr;
  Py_INCREF(owner);
  Py_INCREF(name);
  method->owner = owner;
  method->name = name;
  method->id = id;
  return reinterpret_cast<PyObject*>(method);
}

// --- DispatchObject

PyObject* GetAttribute(PyObject* object, PyObject* name) {
  // Python's own attributes (__class__, __doc__, _ipython_...) never reach the object.
  if (IsPrivateName(name)) return PyObject_GenericGetAttr(object, name);
  auto* self = reinterpret_cast<DispatchObject*>(object);
  DISPID id = DISPID_UNKNOWN;
  if (!IdOf(self, name, id)) return nullptr;
  // ReadFlags gives 0 for a DISPID the type information does not list, which is every DISPID when
  // there is none.
  const uint16_t flags = Members(self).ReadFlags(id);
  // A method is not called on attribute read; the BoundMethod calls it when Python calls the
  // result.
  if (flags == DISPATCH_METHOD) return NewBoundMethod(self, name, id);
  // Without type information both are asked for, as scripting hosts do, and the object picks.
  return Invoke(self, name, id, flags != 0 ? flags : DISPATCH_PROPERTYGET | DISPATCH_METHOD,
                nullptr, 0);
}

int SetAttribute(PyObject* object, PyObject* name, PyObject* value) {
  // Private names set Python-side attributes, never properties of the object.
  if (IsPrivateName(name)) return PyObject_GenericSetAttr(object, name, value);
  // `value` is null for `del obj.name`.
  if (value == nullptr) {
    PyErr_Format(PyExc_AttributeError, "the property %U cannot be deleted", name);
    return -1;
  }
  auto* self = reinterpret_cast<DispatchObject*>(object);
  DISPID id = DISPID_UNKNOWN;
  if (!IdOf(self, name, id)) return -1;
  // The one argument is sent with the named DISPID_PROPERTYPUT; the converted result is only
  // released.
  PyObject* done = Invoke(self, name, id, DISPATCH_PROPERTYPUT, &value, 1);
  if (done == nullptr) return -1;
  Py_DECREF(done);
  return 0;
}

PyObject* ListFromNames(const std::vector<std::string>& names) {
  PyObject* list = PyList_New(0);
  if (list == nullptr) return nullptr;
  for (const std::string& name : names) {
    PyObject* text = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    if (text == nullptr || PyList_Append(list, text) != 0) {
      Py_XDECREF(text);
      Py_DECREF(list);
      return nullptr;
    }
    Py_DECREF(text);
  }
  return list;
}

// Names come from the type information alone, so an object without it lists nothing even when it
// answers GetIDsOfNames.
PyObject* Dir(PyObject* object, PyObject*) {
  return ListFromNames(Members(reinterpret_cast<DispatchObject*>(object)).Names());
}

PyObject* TextOrNone(const std::string& text) {
  // Empty documentation becomes None rather than an empty str.
  if (text.empty()) Py_RETURN_NONE;
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

// DISPID_UNKNOWN asks the table for the documentation of the whole interface.
PyObject* ObjectDoc(PyObject* object, void*) {
  const MemberTable& members = Members(reinterpret_cast<DispatchObject*>(object));
  return TextOrNone(members.Documentation(DISPID_UNKNOWN));
}

PyObject* ObjectRepr(PyObject* object) {
  const MemberTable& members = Members(reinterpret_cast<DispatchObject*>(object));
  // An object without type information shows as IDispatch.
  const std::string name = members.interfaceName.empty() ? "IDispatch" : members.interfaceName;
  return PyUnicode_FromFormat("<framewright.DispatchObject %s at %p>", name.c_str(), object);
}

void ObjectDealloc(PyObject* object) {
  auto* self = reinterpret_cast<DispatchObject*>(object);
  // `object` is null when WrapDispatch failed before taking its reference, and `members` is null
  // when the table was never read.
  if (self->object != nullptr) self->object->Release();
  delete self->members;
  delete self->calls;
  Py_XDECREF(self->ids);
  PyTypeObject* type = Py_TYPE(object);
  PyObject_Free(object);
  Py_DECREF(type);  // instances of a heap type hold a reference to it
}

PyMethodDef g_objectMethods[] = {
    {"__dir__", Dir, METH_NOARGS, "The members the object's type information names."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef g_objectGetSet[] = {
    {"__doc__", ObjectDoc, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- BoundMethod

PyObject* CallMethod(PyObject* object, PyObject* arguments, PyObject* keywords) {
  auto* self = reinterpret_cast<BoundMethod*>(object);
  // Keyword arguments are refused because nothing maps them to DISPIDs; an empty keyword dict is
  // accepted.
  if (keywords != nullptr && PyDict_GET_SIZE(keywords) != 0) {
    PyErr_Format(PyExc_TypeError, "%U takes positional arguments only", self->name);
    return nullptr;
  }
  // The tuple's item array is passed as the values in Python order; with an empty tuple the count
  // is 0 and the pointer is not read.
  return Invoke(self->owner, self->name, self->id, DISPATCH_METHOD, &PyTuple_GET_ITEM(arguments, 0),
                PyTuple_GET_SIZE(arguments));
}

PyObject* MethodDoc(PyObject* object, void*) {
  auto* self = reinterpret_cast<BoundMethod*>(object);
  return TextOrNone(Members(self->owner).Documentation(self->id));
}

PyObject* MethodName(PyObject* object, void*) {
  auto* self = reinterpret_cast<BoundMethod*>(object);
  Py_INCREF(self->name);
  return self->name;
}

PyObject* MethodRepr(PyObject* object) {
  auto* self = reinterpret_cast<BoundMethod*>(object);
  // %R calls the owner's repr, which may read its member table.
  return PyUnicode_FromFormat("<framewright method %U of %R>", self->name, self->owner);
}

// Drops the references taken in NewBoundMethod, then the type reference every heap-type instance
// holds.
void MethodDealloc(PyObject* object) {
  auto* self = reinterpret_cast<BoundMethod*>(object);
  Py_DECREF(self->owner);
  Py_DECREF(self->name);
  PyTypeObject* type = Py_TYPE(object);
  PyObject_Free(object);
  Py_DECREF(type);
}

PyGetSetDef g_methodGetSet[] = {
    {"__doc__", MethodDoc, nullptr, nullptr, nullptr},
    {"__name__", MethodName, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot g_objectSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(ObjectDealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(ObjectRepr)},
    {Py_tp_getattro, reinterpret_cast<void*>(GetAttribute)},
    {Py_tp_setattro, reinterpret_cast<void*>(SetAttribute)},
    {Py_tp_methods, g_objectMethods},
    {Py_tp_getset, g_objectGetSet},
    {0, nullptr},
};

PyType_Slot g_methodSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(MethodDealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(MethodRepr)},
    {Py_tp_call, reinterpret_cast<void*>(CallMethod)},
    {Py_tp_getset, g_methodGetSet},
    {0, nullptr},
};

// Neither can be made from Python: objects come from Dispatch and from results.
PyType_Spec g_objectDescription = {"framewright.DispatchObject", sizeof(DispatchObject), 0,
                                   Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                                   g_objectSlots};
PyType_Spec g_methodDescription = {"framewright.BoundMethod", sizeof(BoundMethod), 0,
                                   Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                                   g_methodSlots};

// A heap type made from its description, owned by the module and named in it.
bool AddType(PyObject* module, PyType_Spec& description, PyTypeObject*& type) {
  // The new reference returned here is kept in the global; PyModule_AddType adds the module's own
  // and names the type by the part of the spec name after the last dot.
  type = reinterpret_cast<PyTypeObject*>(PyType_FromModuleAndSpec(module, &description, nullptr));
  return type != nullptr && PyModule_AddType(module, type) == 0;
}

}  // namespace

bool AddDispatchTypes(PyObject* module) {
  // Stops at the first type that cannot be made, leaving its error set.
  return AddType(module, g_objectDescription, g_dispatchType) &&
         AddType(module, g_methodDescription, g_methodType);
}

PyObject* WrapDispatch(IDispatch* object, const command::ModuleRuntime& module) {
  // g_dispatchType must already have been set by AddDispatchTypes.
  DispatchObject* self = PyObject_New(DispatchObject, g_dispatchType);
  if (self == nullptr) return nullptr;
  // Every pointer is nulled before anything can fail, so ObjectDealloc, run by the Py_DECREF
  // below, frees only what exists.
  self->object = nullptr;
  self->module = &module;
  self->members = nullptr;
  self->calls = nullptr;
  self->ids = PyDict_New();
  self->calls = new (std::nothrow) std::mutex;
  if (self->ids == nullptr || self->calls == nullptr) {
    // Py_DECREF runs ObjectDealloc, which skips the null interface and frees what was made;
    // PyErr_NoMemory then sets MemoryError and returns null.
    Py_DECREF(self);
    return PyErr_NoMemory();
  }
  // The wrapper takes a reference of its own, so the caller keeps and releases the one it has.
  object->AddRef();
  self->object = object;
  return reinterpret_cast<PyObject*>(self);
}

IDispatch* DispatchOf(PyObject* value) {
  // Also null before the module has made the type; the interface returned is borrowed from the
  // wrapper.
  if (g_dispatchType == nullptr || !PyObject_TypeCheck(value, g_dispatchType)) return nullptr;
  return reinterpret_cast<DispatchObject*>(value)->object;
}

}  // namespace fw::python
