// Pieces of the benchmarks that run against an in-process emulator: starting
// it with the client pointed at it, and the set of small files that the
// per-file benchmarks move both ways.
#pragma once

#include "emulator/emulator.h"

#include <cstddef>
#include <string>
#include <vector>

namespace wfbench {

// Starts emu on loopback and points the client's origins at it. Says why on
// standard error and returns false when it cannot start.
bool start_emulator(wfemu::Emulator &emu);

// kSmallFiles files from kSmallMinSize to kSmallMaxSize bytes, evenly spread.
constexpr int kSmallFiles = 100;
constexpr size_t kSmallMinSize = 1024, kSmallMaxSize = 64 * 1024;

// "f-NNN.bin", the name of small file i.
std::string small_file_name(int i);

// Puts the small files on the emulator as /small/f-NNN.bin, and
// /small/warm.bin of kSmallMinSize bytes for warm-ups; writes other
// pseudo-random files of the same sizes into the existing folder src to be
// uploaded, their paths in *up. Returns the bytes of one set, or 0 when a
// local file could not be written.
size_t make_small_files(wfemu::Emulator &emu, const std::string &src, std::vector<std::string> *up);

// Removes warm.bin and the small files from a local folder.
void empty_small_folder(const std::string &dir);

} // namespace wfbench
