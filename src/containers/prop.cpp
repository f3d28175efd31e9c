// Properties with association tables kept in dynamic arrays.
#include <zrcore/prop.h>
#include <zrcore/ptr.h>
#include <zrcore/str.h>

#include <cstring>

#include "containers/release_internal.h"

namespace {

// Attaches data to integer keys, with one table of associations per property and the properties
// grouped under an access. The access holds two arrays, the properties in creation order and their
// tables, and a property's id is its index in both. Data calls go through the procedures in the
// access info; the default setter ends in SetDefault, which makes the tables on first use, so the
// default readers accept a missing slot or table.
intptr_t* Elements(const Array* array) {
  return static_cast<intptr_t*>(array->buf);
}

// dataSize counts intptr_t words. From 2 up, a nonzero datum points to an owned copy of that many
// words; below 2 the value itself is stored.
bool CopiesData(const Prop* p) {
  return p->dataSize >= 2;
}

// The property's table, or null when its slot is missing or empty.
Array* TableOf(const Prop* p) {
  const Array* tables = p->access->tables;
  // The list may be shorter than the ids in use: id 2 needs a length of at least 3.
  if (!tables || tables->len < p->id + 1) return nullptr;
  return reinterpret_cast<Array*>(Elements(tables)[p->id]);
}

PropAssoc* Find(const Array* table, intptr_t key) {
  for (int i = 0; i < table->len; i++) {
    PropAssoc* a = reinterpret_cast<PropAssoc*>(Elements(table)[i]);
    if (a->key == key) return a;
  }
  return nullptr;
}

// Frees an association and its copied datum.
void DisposeAssoc(const Prop* p, PropAssoc* a) {
  if (CopiesData(p) && a->datum) PTR_Dispose(reinterpret_cast<void*>(a->datum));
  PTR_Dispose(a);
}

}  // namespace

PropAccess* PROP_NewAccess(const PropAccessInfo* info) {
  PropAccess* access = static_cast<PropAccess*>(PTR_New(sizeof(PropAccess)));
  if (!access) return nullptr;
  access->info = *info;
  PropAccessInfo& i = access->info;
  // Procedures left null fall back to the defaults, so the calls made later through the info need
  // no null test.
  if (!i.setData) i.setData = PROP_DefSetDataProc;
  if (!i.getData) i.getData = PROP_DefGetDataProc;
  if (!i.getNumAssocs) i.getNumAssocs = PROP_DefGetNumAssocsProc;
  if (!i.getNthAssocData) i.getNthAssocData = PROP_DefGetNthAssocDataProc;
  return access;
}

PropAccess* PROP_QueryAccessInfo(PropAccess* access, PropAccessInfo* info) {
  *info = access->info;
  return access;
}

void PROP_DisposeAccess(PropAccess* access) {
  int n = access->props ? access->props->len : 0;
  for (int i = 0; i < n; i++) {
    Prop* p = reinterpret_cast<Prop*>(Elements(access->props)[i]);
    // TableOf reads the access's table list and DisposeAssoc the property's dataSize, so the
    // property is freed after its associations and the list after the loop.
    if (Array* table = TableOf(p)) {
      for (int k = 0; k < table->len; k++)
        DisposeAssoc(p, reinterpret_cast<PropAssoc*>(Elements(table)[k]));
      ARRAY_Dispose(table);
    }
    if (p->name) PTR_Dispose(p->name);
    PTR_Dispose(p);
  }
  if (access->props) ARRAY_Dispose(access->props);
  if (access->tables) ARRAY_Dispose(access->tables);
  PTR_Dispose(access);
}

// The list and its room come first: they belong to the access whatever follows. Then only
// the name copy is held when the record cannot be had, and the append cannot fail.
Prop* PROP_New(PropAccess* access, const char* name, const PropInfo* info) {
  if (!access->props && !(access->props = ARRAY_New())) return nullptr;
  Array* props = access->props;
  ArrayGrow(props, props->len + 1, sizeof(intptr_t));
  if (props->alloc <= props->len) return nullptr;
  char* copy = name ? STR_Clone(name) : nullptr;
  if (name && !copy) return nullptr;
  Prop* p = zrrelease::OrRelease(
      "Prop", [] { return static_cast<Prop*>(PTR_New(sizeof(Prop))); },
      [&] {
        if (copy) PTR_Dispose(copy);
      });
  if (!p) {
    if (copy) PTR_Dispose(copy);
    return nullptr;
  }
  p->name = copy;
  p->access = access;
  // The id is the index the append below gives the property, so it is read before the length
  // grows: the first property gets 0. The access must be set before PROP_SetInfo, which takes its
  // defaults from there when info is null.
  p->id = props->len;
  PROP_SetInfo(p, info);
  ARRAY_AddElt(props, reinterpret_cast<intptr_t>(p));
  return p;
}

Prop* PROP_SetName(Prop* property, const char* name) {
  // The copy is made before the old name goes, so a failed clone keeps that name and the caller
  // may pass the current name itself.
  char* copy = name ? STR_Clone(name) : nullptr;
  if (name && !copy) return nullptr;
  if (property->name) PTR_Dispose(property->name);
  property->name = copy;
  return property;
}

const char* PROP_GetName(const Prop* property) {
  return property->name;
}

Prop* PROP_SetInfo(Prop* property, const PropInfo* info) {
  if (info) {
    property->dataSize = info->dataSize;
    property->info2 = info->info2;
  } else {
    property->dataSize = property->access->info.dataSize;
    property->info2 = property->access->info.info2;
  }
  return property;
}

Prop* PROP_QueryInfo(Prop* property, PropInfo* info) {
  info->dataSize = property->dataSize;
  info->info2 = property->info2;
  return property;
}

int PROP_GetId(const Prop* property) {
  return property->id;
}

Prop* PROP_FindPropByName(PropAccess* access, const char* name) {
  int n = access->props ? access->props->len : 0;
  for (int i = 0; i < n; i++) {
    Prop* p = reinterpret_cast<Prop*>(Elements(access->props)[i]);
    // A null name matches the first unnamed property; otherwise unnamed properties are passed
    // over.
    if (name ? p->name && STR_Cmp(p->name, name) == 0 : !p->name) return p;
  }
  return nullptr;
}

int PROP_IsNameUnique(PropAccess* access, const char* name) {
  return PROP_FindPropByName(access, name) == nullptr;
}

namespace {
bool SetDefault(Prop* property, intptr_t key, intptr_t data);
}

Prop* PROP_SetData(Prop* property, intptr_t key, intptr_t data) {
  PropSetDataProc set = property->access->info.setData;
  // The default procedure returns nothing, so SetDefault is called directly to learn of a failure.
  // With a custom procedure the property is returned whatever happened.
  if (set == PROP_DefSetDataProc) return SetDefault(property, key, data) ? property : nullptr;
  set(property, key, data);
  return property;
}

intptr_t PROP_GetData(Prop* property, intptr_t key) {
  return property->access->info.getData(property, key);
}

int PROP_GetNumAssocs(Prop* property) {
  return static_cast<int16_t>(property->access->info.getNumAssocs(property));
}

intptr_t PROP_GetNthAssocData(Prop* property, int index) {
  return property->access->info.getNthAssocData(property, static_cast<int16_t>(index));
}

// The walk goes on whatever proc returns; the result is that of the last call, or 1 when there was
// none.
int PROP_PerfDS(Prop* property, PropPerfProc proc, intptr_t clientData) {
  int result = 1;
  if (Array* table = TableOf(property))
    for (int i = 0; i < table->len; i++)
      result = proc(reinterpret_cast<PropAssoc*>(Elements(table)[i])->datum, clientData);
  return result;
}

Prop* PROP_SetPersDataEditFuncDS(Prop* property, PropEditProc proc, intptr_t unused) {
  property->edit = proc;
  return property;
}

int PROP_EditPersData(Prop* property, intptr_t argument) {
  return property->edit ? property->edit(property, argument) : 0;
}

namespace {

// The table list, its slots and the property's table become part of the access as they are
// made; the datum's copy and the association are taken last, with room for the append already
// there. False, with the association as it was, when a block cannot be had.
bool SetDefault(Prop* property, intptr_t key, intptr_t data) {
  PropAccess* access = property->access;
  if (!access->tables && !(access->tables = ARRAY_New())) return false;
  // Adds empty slots up to the property's own: for id 3 and a length of 1, zeros go in at 1, 2 and
  // 3.
  while (access->tables->len < property->id + 1)
    if (!ARRAY_AddElt(access->tables, 0)) return false;
  Array* table = TableOf(property);
  if (!table) {
    if (!(table = ARRAY_New())) return false;
    Elements(access->tables)[property->id] = reinterpret_cast<intptr_t>(table);
  }
  PropAssoc* a = Find(table, key);
  if (!a) {
    ArrayGrow(table, table->len + 1, sizeof(intptr_t));
    if (table->alloc <= table->len) return false;
  }
  intptr_t datum = data;
  if (CopiesData(property) && data) {
    size_t size = static_cast<size_t>(property->dataSize) * sizeof(intptr_t);
    void* copy = PTR_New(static_cast<unsigned>(size));
    if (!copy) return false;
    std::memcpy(copy, reinterpret_cast<const void*>(data), size);
    datum = reinterpret_cast<intptr_t>(copy);
  }
  auto dropCopy = [&] {
    // The two differ only when a copy was made, so the caller's own data is not freed here.
    if (datum != data) PTR_Dispose(reinterpret_cast<void*>(datum));
  };
  if (!a) {
    // dropCopy runs here if the allocator raises; the test below covers a plain null return.
    a = zrrelease::OrRelease(
        "Prop", [] { return static_cast<PropAssoc*>(PTR_New(sizeof(PropAssoc))); }, dropCopy);
    if (!a) {
      dropCopy();
      return false;
    }
    ARRAY_AddElt(table, reinterpret_cast<intptr_t>(a));
  } else if (CopiesData(property) && a->datum) {
    // The new copy is made first: the caller may pass the old copy itself.
    PTR_Dispose(reinterpret_cast<void*>(a->datum));
  }
  a->key = key;
  a->datum = datum;
  return true;
}

}  // namespace

void PROP_DefSetDataProc(Prop* property, intptr_t key, intptr_t data) {
  SetDefault(property, key, data);
}

// An unset key gives 0, the same as a stored 0. With copied data the result points into the
// property's own block, which setting or removing that key by the default procedures frees.
intptr_t PROP_DefGetDataProc(Prop* property, intptr_t key) {
  Array* table = TableOf(property);
  PropAssoc* a = table ? Find(table, key) : nullptr;
  return a ? a->datum : 0;
}

// Removing the last association leaves the empty table in its slot, so the default count is then
// 0, not -1.
Prop* PROP_DefRemoveDataProc(Prop* property, intptr_t key) {
  Array* table = TableOf(property);
  if (!table) return property;
  PropAssoc* a = Find(table, key);
  // An absent key raises the array's failure for an absent element.
  ARRAY_RemoveElt(table, reinterpret_cast<intptr_t>(a));
  DisposeAssoc(property, a);
  return property;
}

// A result of -1 means the table list does not reach this id, and 0 means an empty slot or table.
// If only property 1 was ever set, property 0 gives 0 and property 2 gives -1.
int PROP_DefGetNumAssocsProc(Prop* property) {
  const Array* tables = property->access->tables;
  if (!tables || tables->len < property->id + 1) return -1;
  Array* table = TableOf(property);
  return table ? table->len : 0;
}

intptr_t PROP_DefGetNthAssocDataProc(Prop* property, int16_t index) {
  Array* table = TableOf(property);
  if (!table || index < 0 || index >= table->len) return 0;
  return reinterpret_cast<PropAssoc*>(Elements(table)[index])->datum;
}
