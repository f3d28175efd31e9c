/* Bit counting, powers of two and a modulo with a non-negative result.
 * Include as <zrcore/math.h>; never put include/zrcore itself on the include path. */
#ifndef ZRCORE_MATH_H
#define ZRCORE_MATH_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

ZR_API int MATH_Int2NumBitsOn(unsigned int value);
ZR_API int MATH_Int2NumBitsOff(unsigned int value);
ZR_API unsigned int MATH_Int2PrevPow2(unsigned int value);
ZR_API unsigned int MATH_Int2NextPow2(unsigned int value);
ZR_API double MATH_FMod(double a, double b);

ZR_END_DECLS

#endif
