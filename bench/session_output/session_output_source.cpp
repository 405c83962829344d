// Prints the given number of mebibytes (default 50) to standard output as
// lines of mixed length (1 to 199 characters and a line end), the same bytes
// on every run; with a second number above 0, every that many lines one is a
// compiler's error message instead.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    long mebibytes = argc > 1 ? std::atol(argv[1]) : 50;
    long every = argc > 2 ? std::atol(argv[2]) : 0;
    long count = 0;
    unsigned long long left = static_cast<unsigned long long>(mebibytes) << 20;
    std::string line;
    unsigned state = 12345;
    while (left > 0) {
        state = state * 1103515245u + 12345u;
        unsigned long long length = 1 + (state >> 16) % 199;
        if (length + 1 > left) {
            length = left - 1;
        }
        line.assign(length, static_cast<char>('a' + (state >> 8) % 26));
        if (every > 0 && ++count % every == 0) {
            line = "src/module.c:" + std::to_string(count % 1000) + ":7: error: " + line;
            line.resize(length);
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
        left -= line.size();
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
