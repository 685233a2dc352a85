// The vtq command: picture and sound commands over the framework.
#pragma once

#include <string>

// Each side returns the exit status, or -1 when FILE (argv[2]) is not theirs to handle.
// argv[1] is the command name.
int Vtq_PictureCommand(int argc, char** argv);
int Vtq_SoundCommand(int argc, char** argv);
// vtq text TEXT OUT.ppm [options]: the exit status.
int Vtq_TextCommand(int argc, char** argv);

// "cannot be read (reason)" for an errno value: one wording for that cause in every command.
std::string Vtq_CannotRead(int error);
