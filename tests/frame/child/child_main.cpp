// A stand-in sibling program: writes its arguments, one a line, to the file named by
// $FRAME_CHILD_ARGS (when set), then ends as its first argument asks:
// "exit:N" with code N, "crash" by abort, "sleep:MS" after a pause, then code 0.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
    if (const char* out = std::getenv("FRAME_CHILD_ARGS")) {
        if (std::FILE* f = std::fopen(out, "w")) {
            for (int i = 1; i < argc; ++i)
                std::fprintf(f, "%s\n", argv[i]);
            std::fclose(f);
        }
    }
    // The caller's window handle comes first; the order rides on the remaining arguments.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "exit:", 5) == 0)
            return std::atoi(argv[i] + 5);
        if (std::strcmp(argv[i], "crash") == 0)
            std::abort();
        if (std::strncmp(argv[i], "sleep:", 6) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[i] + 6)));
    }
    return 0;
}
