/*
 * Keeps the playback's handle table: Put fills a named slot, Add fills the lowest free one, Remove
 * empties a slot, Get looks one up. Add and Remove share the m_firstFree cursor so that freed
 * slots are reused first.
 */
#include "render/metafile_objects.h"

namespace fw {

SharedSurface MakeSharedSurface(cairo_surface_t* surface) {
  // A null surface yields an empty pointer, so no deleter runs on it.
  if (surface == nullptr) return nullptr;
  return SharedSurface(surface, cairo_surface_destroy);
}

bool MetafileObjectTable::Put(size_t index, MetafileObject object) {
  if (index >= m_slots.size()) return false;
  m_slots[index] = std::move(object);
  return true;
}

// Add scans upwards from m_firstFree past occupied slots, including ones Put filled.
bool MetafileObjectTable::Add(MetafileObject object) {
  while (m_firstFree < m_slots.size() && m_slots[m_firstFree]) ++m_firstFree;
  if (m_firstFree == m_slots.size()) return false;
  m_slots[m_firstFree] = std::move(object);
  return true;
}

void MetafileObjectTable::Remove(size_t index) {
  if (index >= m_slots.size()) return;
  m_slots[index].reset();
  // Only lowers the cursor, so every slot below it stays occupied.
  if (index < m_firstFree) m_firstFree = index;
}

const MetafileObject* MetafileObjectTable::Get(size_t index) const {
  if (index >= m_slots.size() || !m_slots[index]) return nullptr;
  return &*m_slots[index];
}

}  // namespace fw
