/* Portable file names in DOS, Macintosh, Unix and VMS syntax: recognition, parsing,
 * validation, conversion, composition and the special directories.
 *
 * A name is a NUL-terminated byte string of at most FNAME_MAX_LEN characters. Every output
 * argument is a caller's buffer of FNAME_SIZE bytes; every operation that writes a name writes
 * at most FNAME_MAX_LEN characters and a NUL into it, whatever the input. An output may be the
 * same buffer as an input name: results are built apart and copied out at the end.
 *
 * Conversions leave the status word (FNAME_GetStatus): 0 exact, FNAME_STATUS_TRUNCATED when a
 * result was cut to FNAME_MAX_LEN characters, FNAME_STATUS_TOO_MANY when a name had more than
 * FNAME_MAX_COMPS components (the further ones are dropped), FNAME_STATUS_REPLACED when a
 * character illegal in the target became '_', FNAME_STATUS_FOREIGN when a component the target
 * cannot express was written as a variable "$(FNAME_...)". The last condition met wins.
 * Conversions and the operations that compose names reset it first; parsing, evaluation and
 * making valid only add to it.
 *
 * Syntax arguments are FNAME_STX_* codes. Codes outside 1-4 mean "no syntax": such a name has
 * no components, FNAME_IsAbsolute, FNAME_IsTopDir and FNAME_IsDirAsFile give 0, conversions
 * from or to it copy the name, and evaluation and making valid leave it as it is.
 *
 * Only the current-directory, temporary-name and VMS directory-file operations raise; they
 * say so below. Everything else reports only through the status word.
 *
 * The parameters, the status word and the temporary path are process-wide and unguarded:
 * one thread at a time. */
#ifndef ZRCORE_FNAME_H
#define ZRCORE_FNAME_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

#define FNAME_SIZE 256
#define FNAME_MAX_LEN 255
#define FNAME_MAX_COMPS 50

/* Syntax codes; the letters "?DMUV" name them inside variables. */
#define FNAME_STX_NONE 0
#define FNAME_STX_DOS 1
#define FNAME_STX_MAC 2
#define FNAME_STX_UNIX 3
#define FNAME_STX_VMS 4
/* Syntax sets: bit n for syntax n. */
#define FNAME_STX_ALL 0x1E

/* Status word. */
#define FNAME_STATUS_OK 0
#define FNAME_STATUS_TRUNCATED 1
#define FNAME_STATUS_TOO_MANY 2
#define FNAME_STATUS_REPLACED 5
#define FNAME_STATUS_FOREIGN 6

/* Component types; also the bit numbers of FNAME_GetCompSet. */
#define FNAME_COMP_HOST 1     /* VMS 'node::' */
#define FNAME_COMP_VOLUME 2   /* DOS 'C:', Macintosh 'Vol:', VMS 'dev:' */
#define FNAME_COMP_HOME 3     /* Unix '~user'; the text is the user name, possibly empty */
#define FNAME_COMP_ROOT 4     /* leading separator, Macintosh after a volume, VMS '[' */
#define FNAME_COMP_RELATIVE 5 /* DOS without leading '\\', VMS without '[' or '[-', '[.', '[]' */
#define FNAME_COMP_DIR 6
#define FNAME_COMP_CURRENT 7 /* '.' */
#define FNAME_COMP_PARENT 8  /* '..', Macintosh extra ':', VMS '-' */
#define FNAME_COMP_EMPTY 9   /* a separator at the very end: the name is a directory path */
#define FNAME_COMP_BASE 10
#define FNAME_COMP_EXT 11     /* without its '.' */
#define FNAME_COMP_VERSION 12 /* VMS, without its ';' */

/* Component classes of the selecting operations. FNAME_CLASS_DIR covers types 3 to 8; the
 * empty-name component goes with any of BASE, EXT and VERSION. */
#define FNAME_CLASS_HOST 0x01
#define FNAME_CLASS_VOLUME 0x02
#define FNAME_CLASS_DIR 0x04
#define FNAME_CLASS_BASE 0x08
#define FNAME_CLASS_EXT 0x10
#define FNAME_CLASS_VERSION 0x20
#define FNAME_CLASS_ALL 0x3F

/* The process-wide conversion parameters, read and written whole. */
typedef struct FNameParams {
  int syntax;             /* current syntax; initially FNAME_STX_UNIX */
  uint16_t findSyntaxes;  /* syntaxes FNAME_FindSyntax may give; initially FNAME_STX_ALL */
  uint16_t otherSyntaxes; /* kept with the record, read by nothing; initially FNAME_STX_ALL */
  int evaluate;           /* 1: conversions evaluate the variables of their result */
  int makeValid;          /* 1: conversions make their result valid; VMS then refuses '*', '%' */
} FNameParams;

/* One component: its text is `length` bytes at `start`, inside the parsed name, not
 * NUL-terminated. */
typedef struct FNameComp {
  int type;
  const char* start;
  int length;
} FNameComp;

/* A parsed name. It points into the text it was parsed from and owns nothing. */
typedef struct FNameParsed {
  const char* text;
  int length;
  int syntax;
  int position; /* read position of the parser */
  int count;
  FNameComp comps[FNAME_MAX_COMPS];
} FNameParsed;

/* ---- Syntaxes, parameters and status ---- */

/* Always FNAME_STX_UNIX, the syntax of this host. */
ZR_API int FNAME_GetSysSyntax(void);
ZR_API int FNAME_GetCurSyntax(void);
/* Returns its argument. */
ZR_API int FNAME_SetCurSyntax(int syntax);
/* Both copy the whole record and return their argument. */
ZR_API FNameParams* FNAME_QueryCurParams(FNameParams* params);
ZR_API FNameParams* FNAME_SetCurParams(FNameParams* params);
/* Restores the initial parameters; returns its argument. */
ZR_API int FNAME_ResetCurParams(int unused);
ZR_API int FNAME_GetStatus(void);
ZR_API int FNAME_SetStatus(int status);
/* Entry `status` of the list "StatusMsgs" of module "FName", through the string-resource
 * handlers; null when no handler serves it. The string belongs to the handler. */
ZR_API const char* FNAME_StatusGetMsg(int status);
/* "?", "DOS", "MAC", "UNIX" or "VMS"; "?" for codes outside 0-4. A static string. */
ZR_API const char* FNAME_StxGetName(int syntax);
/* The syntax a name is written in, among the recognised syntaxes; 0 when none is recognised.
 * An empty name gets the first recognised syntax. */
ZR_API int FNAME_FindSyntax(const char* name);

/* ---- Parsing and validation ---- */

/* Parses the name (its first FNAME_MAX_LEN characters) in the syntax into *parsed and
 * returns parsed; more than FNAME_MAX_COMPS components set FNAME_STATUS_TOO_MANY. */
ZR_API FNameParsed* FNAME_Parse(const char* name, int syntax, FNameParsed* parsed);
/* The class bit (FNAME_CLASS_*) of a component type; 0 for the empty name and unknown types. */
ZR_API unsigned int FNAME_CompClass(int type);
/* Bit n set when the name, parsed in the current syntax, has a component of type n. */
ZR_API uint16_t FNAME_GetCompSet(const char* name);
/* Rewrites the name in place into a form valid in the syntax: DOS 8.3 segments, Macintosh
 * segment lengths; Unix and VMS names are left as they are. Returns the name. */
ZR_API char* FNAME_MakeValidIn(char* name, int syntax);
/* 1 for Unix; otherwise 1 exactly when FNAME_MakeValidIn would leave the name unchanged. */
ZR_API int FNAME_IsValidIn(const char* name, int syntax);
/* -1, 0 or 1: exact in Unix current syntax, case-insensitive in the others. */
ZR_API int FNAME_Cmp(const char* a, const char* b);

/* ---- Conversion ---- */

/* Renders the name parsed in `from` into `to`, then evaluates and makes valid as the
 * parameters say. Equal syntaxes copy (and still evaluate and make valid), status 0. */
ZR_API void FNAME_ConvertFromTo(const char* name, char* output, int from, int to);
/* From the recognised syntax of the name to the current syntax. */
ZR_API void FNAME_Convert(const char* name, char* output);
/* FNAME_Convert in place; returns the name. */
ZR_API char* FNAME_ConvertInPlace(char* name);
/* 1 when FNAME_Convert of the name leaves status 0. */
ZR_API int FNAME_IsConvertible(const char* name);
/* 1 when the name renders validly in each of the four syntaxes. Leaves the status word of the
 * last rendering. */
ZR_API int FNAME_IsPortable(const char* name);
/* Replaces the variable references of the name in place: '$(V)', '${V}', Unix '$V' and '~',
 * Macintosh '{V}'. Unix variables go through SYS_Translate first; "FNAME_..." variables give
 * names in the syntax; any other variable gives its bare name. '~user' gives that user's home
 * directory, an unknown user leaves the name as it is. Returns the name. */
ZR_API char* FNAME_EvaluateIn(char* name, int syntax);

/* ---- Components ---- */

/* The components of the name (current syntax) whose class is in the mask, rendered in the
 * current syntax into output. Returns the name. */
ZR_API const char* FNAME_QueryComps(const char* name, unsigned int mask, char* output);
/* FNAME_QueryComps in place; returns the name. */
ZR_API char* FNAME_ReduceComps(char* name, unsigned int mask);
/* Directory part (host, volume, directories) as a path, and file part (base, extension,
 * version); either output may be null. A name without directories gives an empty directory.
 * Raises as FNAME_CvtDirFileToPath. Returns the name. */
ZR_API const char* FNAME_SplitFile(const char* name, char* directory, char* file);
/* For a directory path (ending with a directory and the empty name): the parent path and the
 * last directory's name (VMS: with ".DIR" or ".dir"); either output may be null. 0, and
 * nothing written, for any other name. */
ZR_API int FNAME_SplitPath(const char* path, char* parent, char* last);
/* The file f taken relative to the directory d, '.' and '..' folded away where a directory
 * or the root allows. Raises as FNAME_CvtDirFileToPath on d. */
ZR_API void FNAME_MergeFile(const char* directory, const char* file, char* output);
/* FNAME_MergeFile, the result then written as a path. */
ZR_API void FNAME_MergePath(const char* directory, const char* subPath, char* output);

/* ---- Directories as files and as paths ---- */

/* 1 when the name does not end with a directory terminator of the current syntax; 0 for an
 * empty name and for syntax 0. */
ZR_API int FNAME_IsDirAsFile(const char* name);
/* A directory written as a file ('/a/b', '[A.B]C.DIR;1') as a path ('/a/b/', '[A.B.C]'). Top
 * directories and paths are copied. VMS: raises "FName" error 11 with the name when its type
 * is not DIR (output then holds a partial copy). */
ZR_API void FNAME_CvtDirFileToPath(const char* name, char* output);
/* The inverse: '/a/b/' gives '/a/b', '[A.B.C]' gives '[A.B]C.DIR;1'. Returns the path. */
ZR_API const char* FNAME_CvtDirPathToFile(const char* path, char* output);
ZR_API int FNAME_IsTopDir(const char* name);

/* ---- Special directories ---- */

/* Constant strings of the current syntax; null for syntax 0. */
ZR_API const char* FNAME_TopDirStr(void);
ZR_API const char* FNAME_HomeDirStr(void);
ZR_API const char* FNAME_CurDirStr(void);
ZR_API const char* FNAME_ParentDirStr(void);
/* Copies FNAME_TopDirStr (empty for syntax 0); returns the output. */
ZR_API char* FNAME_QueryTopDir(char* output);
/* The user's home directory, host form; returns the output. */
ZR_API char* FNAME_QueryHomeDir(char* output);
/* The process's current directory in the host's form, whatever the current syntax. Raises
 * the "Sys" failure of SYS_FailSysCall("getcwd"), for example when it passes FNAME_MAX_LEN
 * characters. Returns the output. */
ZR_API char* FNAME_QueryCurDir(char* output);
/* Raises through SYS_FailSysCall("chdir"). Returns the directory. */
ZR_API const char* FNAME_SetCurDir(const char* directory);
/* The parent of the current directory, in the current syntax. Raises as FNAME_QueryCurDir. */
ZR_API void FNAME_QueryParentDir(char* output);
/* Always the empty string; returns the output. */
ZR_API char* FNAME_QueryCurVolume(char* output);
/* FNAME_QueryCurDir and FNAME_SetCurDir; the volume is ignored and returned. */
ZR_API const char* FNAME_VolumeQueryCurDir(const char* volume, char* output);
ZR_API const char* FNAME_VolumeSetCurDir(const char* volume, const char* directory);

/* ---- Absolute names ---- */

/* In the current syntax; 0 for syntax 0. */
ZR_API int FNAME_IsAbsolute(const char* name);
/* Absolute names are copied; others are merged with the current directory, converted into the
 * current syntax first. Raises as FNAME_QueryCurDir. */
ZR_API void FNAME_CvtToAbsolute(const char* name, char* output);
/* Copies the name; for an absolute name it queries the current directory first (and raises as
 * FNAME_QueryCurDir). Returns the name. */
ZR_API const char* FNAME_CvtToRelative(const char* name, char* output);

/* ---- Temporary and backup names ---- */

/* "/tmp". */
ZR_API const char* FNAME_SysTmpPath(void);
/* The path last given to FNAME_SetTmpPath, else "/tmp". Owned by the module. */
ZR_API const char* FNAME_GetTmpPath(void);
/* Keeps a copy of the path (null goes back to "/tmp"); returns the path. */
ZR_API const char* FNAME_SetTmpPath(const char* path);
/* A fresh name in the temporary directory starting with the prefix. Raises through
 * SYS_FailSysCall("tempnam"). Returns the prefix. */
ZR_API const char* FNAME_MakeTmpFileName(const char* prefix, char* output);
/* DOS 'DATA.TX$', Macintosh 'CopyOfname', Unix 'name~', VMS '[a]f.txt_BCK;3'; syntax 0 leaves
 * the output untouched. Returns the name. */
ZR_API const char* FNAME_MakeBackupName(const char* name, char* output);

ZR_END_DECLS

#endif
