#pragma once
// How the web view draws: with the GPU's compositing where the machine has a GPU, and
// without compositing where GL would only be emulated on the CPU, which costs the first
// screen more than it gains (see bench/startup).

#include <string>

namespace nvt {

// True when a DRI render node is there and software GL was not asked for.
bool gpu_available(const std::string& dri_dir = "/dev/dri");

}  // namespace nvt
