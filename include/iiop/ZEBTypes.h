/*
 * ZEBTypes.h - result types shared by the application interfaces and the naming
 * library (ZEBBool, ZEBReturnType). Their home is the procedural interface header
 * ULMiiop.h; headers that need only these types include this one.
 */
#ifndef IIOP_ZEBTYPES_H
#define IIOP_ZEBTYPES_H

#include "iiop/ULMiiop.h"

#endif /* IIOP_ZEBTYPES_H */
