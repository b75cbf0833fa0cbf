/*
 * ZEBTypes.h - result types shared by the application interfaces and the naming
 * library (ZEBBool, ZEBReturnType). Their home is the procedural interface header
 * ULMiiop.h; this header takes them from there, or declares the same types when it
 * is not part of the build.
 */
#ifndef IIOP_ZEBTYPES_H
#define IIOP_ZEBTYPES_H

#if defined(__has_include)
#if __has_include("iiop/ULMiiop.h")
#include "iiop/ULMiiop.h"
#define IIOP_ZEBTYPES_FROM_ULMIIOP 1
#endif
#endif

#ifndef IIOP_ZEBTYPES_FROM_ULMIIOP
#ifdef __cplusplus
extern "C" {
#endif
typedef enum ZEBBool { ZEB_FALSE = 0, ZEB_TRUE = 1 } ZEBBool;
typedef enum ZEBReturnType {
    ZEBSPISuccess = 0,
    ZEBSPIFailure = 1,
    ZEBSPIBadparam = 2,
    ZEBSPINonameservice = 3
} ZEBReturnType;
#ifdef __cplusplus
}
#endif
#endif

#endif /* IIOP_ZEBTYPES_H */
