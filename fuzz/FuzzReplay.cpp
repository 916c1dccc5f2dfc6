// Without libFuzzer: feeds each file named on the command line to the fuzzer's entry point once,
// as libFuzzer does when given files, so the seeds run as an ordinary test.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {
// libFuzzer's -max_len in scripts/fuzz: no input is longer.
constexpr off_t maximumInputBytes = 65536;
} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <input file>...\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        struct stat info {};
        if (::stat(argv[i], &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maximumInputBytes) {
            std::fprintf(stderr, "%s: not a readable input of at most %lld bytes\n", argv[i],
                         static_cast<long long>(maximumInputBytes));
            return 2;
        }
        std::ifstream file(argv[i], std::ios::binary);
        std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
        if (!file.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()))) {
            std::fprintf(stderr, "%s: cannot read\n", argv[i]);
            return 2;
        }
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        std::printf("replayed %s (%zu bytes)\n", argv[i], bytes.size());
    }
    return 0;
}
