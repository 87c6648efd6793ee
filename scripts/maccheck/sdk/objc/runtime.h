// Working with classes and selectors at run time (Apple's "Objective-C Runtime" reference).
#pragma once

#include <objc/objc.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

Class objc_getClass(const char* name);
Class objc_lookUpClass(const char* name);
Class object_getClass(id obj);
Class objc_allocateClassPair(Class superclass, const char* name, size_t extraBytes);
void objc_registerClassPair(Class cls);
BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types);
BOOL class_respondsToSelector(Class cls, SEL sel);

#ifdef __cplusplus
}
#endif
