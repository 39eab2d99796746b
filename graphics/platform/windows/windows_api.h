// <windows.h> as the layer and its Windows tools use it: the W forms of the resource macros
// (IDI_APPLICATION, IDC_ARROW), without the rarely used APIs, and without the min and max macros
// that would break std::min and std::max.
#pragma once

#ifndef UNICODE
#define UNICODE
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
