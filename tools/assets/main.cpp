// quillmere-assets: writes "quilmere.dat" and the data files beside it from the generators.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <sys/stat.h>

#include "tools/assets/icon.h"
#include "tools/assets/registry.h"

namespace {

bool WriteFile(const std::string& path, const Bytes& data) {
  // Written beside the target and renamed, so a failed build never leaves half a file.
  std::string temporary = path + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

void Usage() {
  std::fprintf(stderr, "usage: quillmere-assets [--assets DIR] [--out DIR] | --icons DIR\n");
}

// The icon in every size of the hicolor theme: DIR/NxN/apps/quillmere.png.
int WriteIcons(const std::string& dir) {
  for (int size : IconSizes) {
    std::string path = dir;
    for (const std::string& part : {"/" + std::to_string(size) + "x" + std::to_string(size), std::string("/apps")}) {
      path += part;
      if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "quillmere-assets: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
      }
    }
    path += "/quillmere.png";
    if (!WriteIconPng(path, DrawIcon(size))) {
      std::fprintf(stderr, "quillmere-assets: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  AssetContext context{"assets"};
  std::string out = ".";
  if (argc == 3 && !std::strcmp(argv[1], "--icons")) return WriteIcons(argv[2]);
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--assets") && i + 1 < argc) {
      context.assetsDir = argv[++i];
    } else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
      out = argv[++i];
    } else {
      Usage();
      return 2;
    }
  }
  try {
    std::vector<std::pair<std::string, Bytes>> entries;
    for (const RegisteredAsset& asset : ArchiveEntries())
      entries.emplace_back(asset.name, asset.make(context));
    std::string archive = out + "/quilmere.dat";
    if (!WriteFile(archive, BuildArchive(entries))) {
      std::fprintf(stderr, "quillmere-assets: cannot write %s\n", archive.c_str());
      return 1;
    }
    std::printf("quillmere-assets: %s with %zu entries\n", archive.c_str(), entries.size());
    for (const RegisteredAsset& asset : DataFiles()) {
      std::string path = out + "/" + asset.name;
      if (!WriteFile(path, asset.make(context))) {
        std::fprintf(stderr, "quillmere-assets: cannot write %s\n", path.c_str());
        return 1;
      }
      std::printf("quillmere-assets: %s\n", path.c_str());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillmere-assets: %s\n", error.what());
    return 1;
  }
  return 0;
}
