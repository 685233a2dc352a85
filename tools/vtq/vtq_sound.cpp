// vtq sound commands (placeholder until the sound module lands).
#include "tools/vtq/vtq.h"

int Vtq_SoundCommand(int, char**) { return -1; }
