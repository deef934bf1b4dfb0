#pragma once

// What the type information of an object says of its members: read once per object, for the
// kind of a name (method or property), dir() and help().

#include <string>
#include <vector>

#include "member_description.h"

namespace fw::python {

struct MemberTable {
  bool known = false;  // false when the object gave no type information
  std::string interfaceName;
  std::string interfaceHelp;
  std::vector<command::MemberLine> lines;  // in the order of the type information
  std::string enumerations;

  // DISPATCH_PROPERTYGET for a property (also a write-only one, so that reading it fails as
  // such), DISPATCH_METHOD for a method, 0 when the type information does not name `id`.
  uint16_t ReadFlags(DISPID id) const;

  // The types of the [in] parameters of member `id` as called with `flags` (the put accessor's for
  // DISPATCH_PROPERTYPUT); empty when the type information does not say.
  std::vector<VARTYPE> ParameterTypes(DISPID id, uint16_t flags) const;

  // Each member's name once, in order.
  std::vector<std::string> Names() const;

  // The documentation of one member ("void Resize(long Width, long Height)" and its help), or of
  // all of them when `id` is DISPID_UNKNOWN.
  std::string Documentation(DISPID id) const;
};

// Reads the table of `object`; calls into the object, so its caller holds the object's lock.
MemberTable ReadMemberTable(IDispatch* object, const command::ModuleRuntime& module);

}  // namespace fw::python
