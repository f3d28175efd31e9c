// Product identification: the current product record and the registry of elements.
#include <zrcore/prod.h>
#include <zrcore/str.h>

namespace {

// Keeps two separate pieces of global state: a pointer to the current product record, which the
// getters and setters work through, and an array of element pointers searched by name. PROD_Init
// creates the array, so it must run before any element is registered or looked up. Records and
// elements are held by pointer, not copied, and must outlive their use here.
ProdRec defaultProduct = {"Zorvex Product", "", "", 0, 0};
ProdRec* current = &defaultProduct;
Array* registry = nullptr;

ProdElt* EltAt(int i) {
  return reinterpret_cast<ProdElt*>(static_cast<intptr_t*>(registry->buf)[i]);
}

int IndexOfName(const char* name) {
  for (int i = 0; i < registry->len; i++)
    if (STR_Cmp(EltAt(i)->name, name) == 0) return i;
  return -1;
}

}  // namespace

void PROD_Init(void) {
  if (registry == nullptr) registry = ARRAY_New();
  // A repeated call keeps the registered elements but drops a record installed by PROD_Set.
  current = &defaultProduct;
}

void PROD_Set(ProdRec* product) {
  current = product;
}
ProdRec* PROD_Get(void) {
  return current;
}

const char* PROD_GetName(void) {
  return current->name;
}
void PROD_SetName(const char* name) {
  current->name = name;
}
const char* PROD_GetVersion(void) {
  return current->version;
}
void PROD_SetVersion(const char* version) {
  current->version = version;
}
const char* PROD_GetLegalTag(void) {
  return current->legalTag;
}
void PROD_SetLegalTag(const char* legalTag) {
  current->legalTag = legalTag;
}

void PROD_EltRegister(ProdElt* element) {
  if (IndexOfName(element->name) < 0) ARRAY_AddElt(registry, reinterpret_cast<intptr_t>(element));
}

// The match is by name, so this removes the entry bearing that name even if it is another object.
void PROD_EltUnregister(ProdElt* element) {
  int index = IndexOfName(element->name);
  if (index >= 0) ARRAY_RemoveIndex(registry, index);
}

int PROD_EltIsRegistered(const ProdElt* element) {
  return IndexOfName(element->name) >= 0;
}

ProdElt* PROD_NameGetElt(const char* name) {
  int index = IndexOfName(name);
  return index < 0 ? nullptr : EltAt(index);
}

void PROD_EltDialog(const ProdElt* element) {
  if (element->dialog != nullptr) element->dialog();
}

Array* PROD_EltGetArray(void) {
  return registry;
}
