/* The whole zrcore interface. */
#ifndef ZRCORE_ZRCORE_H
#define ZRCORE_ZRCORE_H

#include <zrcore/defs.h>
#include <zrcore/err.h>
#include <zrcore/core.h>
#include <zrcore/quit.h>
#include <zrcore/ptr.h>
#include <zrcore/pool.h>
#include <zrcore/hash.h>
#include <zrcore/array.h>
#include <zrcore/vstr.h>
#include <zrcore/nfier.h>
#include <zrcore/prod.h>
#include <zrcore/str.h>
#include <zrcore/sys.h>
#include <zrcore/base.h>
#include <zrcore/math.h>
#include <zrcore/avl.h>
#include <zrcore/btree.h>
#include <zrcore/bname.h>
#include <zrcore/dlist.h>
#include <zrcore/dtree.h>
#include <zrcore/set.h>
#include <zrcore/iset.h>
#include <zrcore/cell2.h>
#include <zrcore/latt2.h>
#include <zrcore/prop.h>
#include <zrcore/crypt.h>
#include <zrcore/pack.h>
#include <zrcore/strtrans.h>
#include <zrcore/fname.h>
#include <zrcore/nfile.h>
#include <zrcore/args.h>
#include <zrcore/fmgr.h>
#include <zrcore/file.h>
#include <zrcore/fileansi.h>
#include <zrcore/fileunx.h>
#include <zrcore/fbuf.h>
#include <zrcore/bbuf.h>
#include <zrcore/dict.h>

#endif
