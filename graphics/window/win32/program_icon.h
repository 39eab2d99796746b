// The resource id of the program's icon, shared by the resource script that embeds it and the
// window class that shows it. A macro, because the resource compiler reads only the preprocessor.
#pragma once

#define HEXSTAR_PROGRAM_ICON 1
