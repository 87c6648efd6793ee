// Sending messages (Apple's "Objective-C Runtime" reference). objc_msgSend is declared without
// parameters: callers cast it to the exact type of the method they call.
#pragma once

#include <objc/objc.h>

#ifdef __cplusplus
extern "C" {
#endif

void objc_msgSend(void);

#ifdef __cplusplus
}
#endif
