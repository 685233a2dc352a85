// vtq: inspect, decode, convert, show and play files with the framework's own decoders.
#include "vtq.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

std::string Vtq_CannotRead(int error) { return std::string("cannot be read (") + std::strerror(error) + ")"; }

namespace {

void Usage() {
    std::fputs(
        "usage: vtq info FILE\n"
        "       vtq decode [--frame N] FILE OUT(.pam|.ppm|.wav)\n"
        "       vtq decode --thumbnail FILE OUT(.pam|.ppm)\n"
        "       vtq convert IN OUT(.ham6|.ham8) [--rle]\n"
        "       vtq show FILE\n"
        "       vtq play FILE [--loop N]\n"
        "       vtq text TEXT OUT.ppm [--font N] [--scale X Y] [--colour R,G,B]\n",
        stderr);
}

// Why FILE cannot be handed to any command, or an empty text when it can: it must open and
// yield at least one byte. Every command reads it more than once (detection, then loading, and
// playback reopens it at each refill), so pipes are refused before anything waits on them.
std::string Unusable(const char* path) {
    struct stat info {};
    if (stat(path, &info) != 0) return Vtq_CannotRead(errno);
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return "cannot be read (not a file but a pipe or socket)";
    FILE* file = std::fopen(path, "rb");
    if (!file) return Vtq_CannotRead(errno);
    errno = 0;
    const int first = std::fgetc(file);
    const int error = std::ferror(file) ? (errno ? errno : EIO) : 0;
    std::fclose(file);
    if (first != EOF) return {};
    return error ? Vtq_CannotRead(error) : "empty file";
}

}  // namespace

int main(int argc, char** argv) {
    // "decode --frame N FILE OUT": the option goes behind the file names, where the commands
    // read their options.
    if (argc >= 6 && !std::strcmp(argv[1], "decode") && !std::strcmp(argv[2], "--frame")) {
        char* option = argv[2];
        char* number = argv[3];
        std::memmove(argv + 2, argv + 4, 2 * sizeof(char*));
        argv[4] = option;
        argv[5] = number;
    }
    // "decode --thumbnail FILE OUT" likewise.
    if (argc >= 5 && !std::strcmp(argv[1], "decode") && !std::strcmp(argv[2], "--thumbnail")) {
        char* option = argv[2];
        std::memmove(argv + 2, argv + 3, 2 * sizeof(char*));
        argv[4] = option;
    }
    if (argc < 3) {
        Usage();
        return 2;
    }
    const char* command = argv[1];
    // TEXT is no file: it goes straight to its command.
    if (!std::strcmp(command, "text")) return Vtq_TextCommand(argc, argv);
    const bool pictureOnly = !std::strcmp(command, "convert") || !std::strcmp(command, "show");
    const bool soundOnly = !std::strcmp(command, "play");
    const bool either = !std::strcmp(command, "info") || !std::strcmp(command, "decode");
    if (!pictureOnly && !soundOnly && !either) {
        Usage();
        return 2;
    }
    if (const std::string why = Unusable(argv[2]); !why.empty()) {
        std::fprintf(stderr, "vtq: %s: %s\n", argv[2], why.c_str());
        return 1;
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
