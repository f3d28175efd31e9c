/* Properties: named properties under an access record, each with a table of associations
 * from key words to data.
 *
 * The access record holds four procedures that store, fetch, count and enumerate
 * associations; the defaults keep one dynamic array of associations per property. A property
 * whose data size is 2 or more stores a private copy of data size words read from the data
 * pointer given to PROP_SetData (a null pointer stores a null datum); smaller data sizes store
 * the data word itself. Change a property's data size only while it has no associations.
 *
 * The default nth procedure gives 0 for an index outside the table or a property without a
 * table. The default remove procedure raises the "Array" failure for an absent key.
 *
 * Allocation failures are the checked allocator's (by default a raise of "Ptr" 0); an
 * operation that fails gives back the blocks it had taken, and the property or association
 * stays as it was. Under a failure procedure that returns null, PROP_NewAccess, PROP_New,
 * PROP_SetName and PROP_SetData (with the default set-data procedure) give null. */
#ifndef ZRCORE_PROP_H
#define ZRCORE_PROP_H

#include <zrcore/array.h>

ZR_BEGIN_DECLS

typedef struct Prop Prop;

typedef void (*PropSetDataProc)(Prop* property, intptr_t key, intptr_t data);
typedef intptr_t (*PropGetDataProc)(Prop* property, intptr_t key);
typedef int (*PropGetNumAssocsProc)(Prop* property);
typedef intptr_t (*PropGetNthAssocDataProc)(Prop* property, int16_t index);
typedef int (*PropPerfProc)(intptr_t datum, intptr_t clientData);
typedef int (*PropEditProc)(Prop* property, intptr_t argument);

/* The information record of PROP_NewAccess: null procedures take the defaults. */
typedef struct PropAccessInfo {
  intptr_t dataSize; /* words per datum for properties made without their own information */
  intptr_t info2;    /* second information word for them, kept and reported only */
  PropSetDataProc setData;
  PropGetDataProc getData;
  PropGetNumAssocsProc getNumAssocs;
  PropGetNthAssocDataProc getNthAssocData;
} PropAccessInfo;

typedef struct PropAccess {
  PropAccessInfo info;
  Array* props;  /* the properties; a property's id is its index here */
  Array* tables; /* per property id: null or an array of PropAssoc pointers */
} PropAccess;

/* The two-word information of a property. */
typedef struct PropInfo {
  intptr_t dataSize;
  intptr_t info2;
} PropInfo;

struct Prop {
  char* name; /* own copy, or null */
  intptr_t dataSize;
  intptr_t info2;
  int id;
  PropAccess* access;
  PropEditProc edit; /* or null */
};

/* An association of the default tables. */
typedef struct PropAssoc {
  intptr_t key;
  intptr_t datum; /* the data word, or the private copy when the data size is 2 or more */
} PropAssoc;

ZR_API PropAccess* PROP_NewAccess(const PropAccessInfo* info);
ZR_API PropAccess* PROP_QueryAccessInfo(PropAccess* access, PropAccessInfo* info);
/* Frees every property with its name and default tables (copied data included), then the
 * access. */
ZR_API void PROP_DisposeAccess(PropAccess* access);

/* Information from the argument or, when null, the access's defaults. */
ZR_API Prop* PROP_New(PropAccess* access, const char* name, const PropInfo* info);
ZR_API Prop* PROP_SetName(Prop* property, const char* name);
ZR_API const char* PROP_GetName(const Prop* property);
ZR_API Prop* PROP_SetInfo(Prop* property, const PropInfo* info);
ZR_API Prop* PROP_QueryInfo(Prop* property, PropInfo* info);
ZR_API int PROP_GetId(const Prop* property);
/* A null name finds only a property without a name. */
ZR_API Prop* PROP_FindPropByName(PropAccess* access, const char* name);
ZR_API int PROP_IsNameUnique(PropAccess* access, const char* name);

ZR_API Prop* PROP_SetData(Prop* property, intptr_t key, intptr_t data);
ZR_API intptr_t PROP_GetData(Prop* property, intptr_t key);
ZR_API int PROP_GetNumAssocs(Prop* property);
ZR_API intptr_t PROP_GetNthAssocData(Prop* property, int index);
/* Calls the procedure on every datum of the property's default table in order; returns the
 * last result, 1 when there is none. */
ZR_API int PROP_PerfDS(Prop* property, PropPerfProc proc, intptr_t clientData);
ZR_API Prop* PROP_SetPersDataEditFuncDS(Prop* property, PropEditProc proc, intptr_t unused);
/* The edit procedure's result, 0 without one. */
ZR_API int PROP_EditPersData(Prop* property, intptr_t argument);

/* The default association tables. Setting a key again replaces its datum (a replaced copy is
 * freed); removing frees the association and its copy. */
ZR_API void PROP_DefSetDataProc(Prop* property, intptr_t key, intptr_t data);
ZR_API intptr_t PROP_DefGetDataProc(Prop* property, intptr_t key);
ZR_API Prop* PROP_DefRemoveDataProc(Prop* property, intptr_t key);
/* -1 while the table list does not reach the property, 0 without a table. */
ZR_API int PROP_DefGetNumAssocsProc(Prop* property);
ZR_API intptr_t PROP_DefGetNthAssocDataProc(Prop* property, int16_t index);

ZR_END_DECLS

#endif
