#include "bench/bench_emulator.h"

#include "bench/bench_support.h"
#include "client/dbx_testing.h"

#include <cstdint>
#include <cstdio>

namespace wfbench {

bool start_emulator(wfemu::Emulator &emu) {
    std::string error;
    if (!emu.start(&error)) {
        std::fprintf(stderr, "emulator: %s\n", error.c_str());
        return false;
    }
    dbx_test_set_origins(emu.api_origin().c_str(), emu.content_origin().c_str(),
                         emu.auth_origin().c_str());
    return true;
}

std::string small_file_name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "f-%03d.bin", i);
    return name;
}

size_t make_small_files(wfemu::Emulator &emu, const std::string &src,
                        std::vector<std::string> *up) {
    size_t total = 0;
    for (int i = 0; i < kSmallFiles; i++) {
        const size_t size =
            kSmallMinSize + (kSmallMaxSize - kSmallMinSize) * size_t(i) / (kSmallFiles - 1);
        std::string bytes(size, '\0');
        uint32_t x = uint32_t(i) * 2654435761u + 1;
        for (char &c : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        emu.put_file("/small/" + small_file_name(i), bytes);
        up->push_back(src + "/" + small_file_name(i));
        if (!write_random_file(up->back(), size, uint32_t(i + 1)))
            return 0;
        total += size;
    }
    emu.put_file("/small/warm.bin", std::string(kSmallMinSize, 'w'));
    return total;
}

void empty_small_folder(const std::string &dir) {
    discard(dir + "/warm.bin");
    for (int i = 0; i < kSmallFiles; i++)
        discard(dir + "/" + small_file_name(i));
}

} // namespace wfbench
