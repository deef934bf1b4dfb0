#pragma once

#include <string>

// The module's lifetime count: live objects plus LockServer locks.
void ModuleLock();
void ModuleUnlock();
long ModuleLockCount();

// The full path of the module file.
std::string ModulePath();
