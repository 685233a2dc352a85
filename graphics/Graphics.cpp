#include "graphics/graphics.h"

void Graphics_Destroy() {}
