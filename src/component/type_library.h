#pragma once

#include "automation/type_description.h"

// The module's type library: both classes, their interfaces with every member, and the three
// enumerations.
const fw::TypeLibraryDesc& FramewrightTypeLibrary();
const fw::InterfaceDesc& FramewrightInterface();
// IFramewright's members followed by the newer ones; the Framewright object's default interface.
const fw::InterfaceDesc& Framewright2Interface();
const fw::InterfaceDesc& InfoRetrieverInterface();

// Dispatch by name needs the registered type library: S_OK once it has been found registered
// (the answer is kept for the life of the module), TYPE_E_LIBNOTREGISTERED until then.
HRESULT LoadRegisteredTypeLibrary();
