// nvt-assetgen <web directory> <output .cpp>
// Embeds every file of the page into the executable as a compressed, constant table.
#include "bundle.h"

#include <exception>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: nvt-assetgen <web directory> <output .cpp>\n";
    return 2;
  }
  try {
    auto bundle = nvt::assetgen::build_bundle(argv[1]);
    std::filesystem::path output = argv[2];
    if (output.has_parent_path()) std::filesystem::create_directories(output.parent_path());
    // Written beside the target and renamed, so an interrupted run never leaves a
    // truncated table that looks up to date.
    std::filesystem::path partial = output;
    partial += ".partial";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("cannot write " + partial.string());
      nvt::assetgen::emit_source(bundle, out);
      out.flush();
      if (!out) throw std::runtime_error("cannot write " + partial.string());
    }
    std::filesystem::rename(partial, output);
    std::size_t stored = 0;
    for (const auto& file : bundle.files) stored += file.compressed.size();
    std::cout << "asset table: " << bundle.files.size() << " files, " << stored << " bytes stored, "
              << bundle.script_hashes.size() << " script hashes\n";
  } catch (const std::exception& e) {
    std::cerr << "nvt-assetgen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
