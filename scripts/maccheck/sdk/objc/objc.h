// The basic types of the Objective-C runtime, as Apple's "Objective-C Runtime" reference gives them.
#pragma once

typedef struct objc_class* Class;
typedef struct objc_object* id;
typedef struct objc_selector* SEL;
typedef void (*IMP)(void);

// BOOL is a signed char on Intel Macs and a bool on Apple silicon; the compiler says which.
#if defined(__OBJC_BOOL_IS_BOOL) && __OBJC_BOOL_IS_BOOL
typedef bool BOOL;
#else
typedef signed char BOOL;
#endif
#define YES ((BOOL)1)
#define NO ((BOOL)0)

#ifdef __cplusplus
#define nil nullptr
#define Nil nullptr
#else
#define nil ((void*)0)
#define Nil ((void*)0)
#endif

#ifdef __cplusplus
extern "C" {
#endif

SEL sel_registerName(const char* str);
const char* sel_getName(SEL sel);

#ifdef __cplusplus
}
#endif
