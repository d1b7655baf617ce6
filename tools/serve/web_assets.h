// The page of zelt serve: the files of tools/serve/web, embedded at build time
// (tools/serve/web/embed.cmake writes their bytes into web_assets.cpp).
#pragma once

#include <cstddef>

namespace zelt_tool {

struct WebAsset {
  const char *path;  // URL path, "/" for the page itself
  const char *type;  // Content-Type
  const unsigned char *data;
  size_t size;
};

extern const WebAsset kWebAssets[];
extern const size_t kWebAssetCount;

}  // namespace zelt_tool
