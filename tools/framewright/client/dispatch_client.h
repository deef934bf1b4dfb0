#pragma once

// Statements run through IDispatch by name: GetIDsOfNames for the member, the type information
// for whether a bare name reads a property or calls a method, Invoke for the work.

#include <map>
#include <string>
#include <vector>

#include "module_runtime.h"
#include "statement.h"

namespace fw::command {

// A failed call, printed as "<source>: <description> (0xXXXXXXXX)". Source and description
// are the object's own when it reported an exception; otherwise the member and the code's text.
struct Failure {
  std::string source;
  std::string description;
  HRESULT code = S_OK;
};

std::string FailureMessage(const Failure& failure);

// The failure of an Invoke of member `name` that returned `hr` with `argumentCount` arguments:
// the object's own source and description when it raised an exception (the strings of
// `exception` are freed), else the member (with the argument Invoke blamed) and the code's text.
Failure InvokeFailure(const ModuleRuntime& module, const std::string& name, HRESULT hr,
                      EXCEPINFO& exception, size_t argumentCount, uint32_t argumentError);

class DispatchClient {
 public:
  DispatchClient(IDispatch* object, const ModuleRuntime& module)
      : m_object(object), m_module(module) {}

  const ModuleRuntime& module() const { return m_module; }

  // DISP_E_UNKNOWNNAME when the object has no member of that name.
  HRESULT IdOf(const std::string& name, DISPID& id) const;

  // Whether the member is a method by the type information (a property otherwise).
  bool IsMethod(DISPID id) { return ReadFlags(id) == DISPATCH_METHOD; }

  // Runs one statement. `printed` receives "Name = value" when a value came back (a property
  // read, a method with a result) and is left empty otherwise.
  bool Execute(const Statement& statement, std::string& printed, Failure& failure);

  // Reads a property into `value`.
  bool GetProperty(const std::string& name, ModuleVariant& value, Failure& failure);

  // Calls a method with one interface argument, or none when `argument` is null: the page hooks.
  bool CallMethod(const std::string& name, DISPID id, IUnknown* argument, Failure& failure);

 private:
  class Arguments;

  bool Invoke(const std::string& name, DISPID id, uint16_t flags, Arguments& arguments,
              ModuleVariant* result, Failure& failure);
  uint16_t ReadFlags(DISPID id);
  void LearnMemberKinds();

  IDispatch* m_object;
  const ModuleRuntime& m_module;
  bool m_kindsKnown = false;
  std::map<DISPID, uint16_t> m_readFlags;  // from the type information, once
};

}  // namespace fw::command
