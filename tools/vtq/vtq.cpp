// vtq: inspect, decode, convert, show and play files with the framework's own decoders.
#include "vtq.h"

#include <cstdio>
#include <cstring>

namespace {

void Usage() {
    std::fputs(
        "usage: vtq info FILE\n"
        "       vtq decode FILE OUT(.pam|.ppm|.wav)\n"
        "       vtq convert IN OUT(.ham6|.ham8) [--rle]\n"
        "       vtq show FILE\n"
        "       vtq play FILE [--loop N]\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        Usage();
        return 2;
    }
    const char* command = argv[1];
    const bool pictureOnly = !std::strcmp(command, "convert") || !std::strcmp(command, "show");
    const bool soundOnly = !std::strcmp(command, "play");
    const bool either = !std::strcmp(command, "info") || !std::strcmp(command, "decode");
    if (!pictureOnly && !soundOnly && !either) {
        Usage();
        return 2;
    }
    if (!soundOnly) {
        const int status = Vtq_PictureCommand(argc, argv);
        if (status >= 0) return status;
    }
    if (!pictureOnly) {
        const int status = Vtq_SoundCommand(argc, argv);
        if (status >= 0) return status;
    }
    std::fprintf(stderr, "vtq: %s: not a recognised %s file\n", argv[2],
                 pictureOnly ? "picture"
                 : soundOnly ? "sound"
                             : "picture or sound");
    return 1;
}
