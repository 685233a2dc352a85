// vtq picture commands (placeholder until the picture module lands).
#include "tools/vtq/vtq.h"

int Vtq_PictureCommand(int, char**) { return -1; }
