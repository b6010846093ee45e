// The limits of the block cache: blocks of 1 to 63 KB, 1 to 5460 of them.
#include "zelidx/cache_options.h"

namespace zelidx {

CacheSize CacheSizeOf(const Arguments& arguments) {
  const CacheSize defaults;
  return {
      static_cast<unsigned>(
          arguments.Number(kCacheKilobytesOption.name, defaults.blockKilobytes, 1, 63)),
      static_cast<unsigned>(arguments.Number(kCacheBlocksOption.name, defaults.blocks, 1, 5460))};
}

}  // namespace zelidx
