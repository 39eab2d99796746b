// What other programs may know of the Win32 backend: the name it registers its window class
// under. The end-to-end tests register it first to make the layer's registration fail.
#pragma once

namespace bgi::backend::win32 {

inline constexpr wchar_t window_class_name[] = L"hexstar BGI window";

}  // namespace bgi::backend::win32
