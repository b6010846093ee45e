// The bounds of the cache options: blocks of 1 KB to 1 MB, up to 65536 of
// them, which keeps a mistyped option from asking for all the memory.
#include "zelidx/cache_options.h"

namespace zelidx {

CacheSize CacheSizeOf(const Arguments& arguments) {
  const CacheSize defaults;
  return {
      static_cast<unsigned>(
          arguments.Number(kCacheKilobytesOption.name, defaults.blockKilobytes, 1, 1024)),
      static_cast<unsigned>(arguments.Number(kCacheBlocksOption.name, defaults.blocks, 1, 65536))};
}

}  // namespace zelidx
